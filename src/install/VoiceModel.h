#pragma once

// The plug-in's speech-recognition model, fetched after the plug-in itself: the public
// whisper.cpp base English model and the digest of that exact file.
namespace voiceModel
{
    inline constexpr const char* url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin";
    inline constexpr const char* sha256 = "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002";
    inline constexpr long long bytes = 147964211;
} // namespace voiceModel
