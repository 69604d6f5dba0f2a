#include "FuzzSupport.h"

#include "install/DownloadName.h"

// A catalogue address names a file the Hub writes, then runs with administrator rights.
// Whatever the address, the name stays one ordinary entry inside the download folder.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File folder ("/tmp/VocalGlazeHub");
    const auto input = fuzz::textOf (data, size);

    for (const auto& url : { input, "https://cdn.glaze.example/files/" + input })
    {
        const auto name = downloadFileName (url);

        FUZZ_CHECK (name.isNotEmpty(), url);
        FUZZ_CHECK (name != "." && name != "..", url);
        FUZZ_CHECK (! name.containsAnyOf ("/\\"), url);
        FUZZ_CHECK (isOrdinaryFileName (name), url);
        FUZZ_CHECK (folder.getChildFile (name).getParentDirectory() == folder, url);
    }

    if (isOrdinaryFileName (input))
    {
        FUZZ_CHECK (input != "." && input != "..", input);
        FUZZ_CHECK (! input.containsAnyOf ("/\\"), input);
        FUZZ_CHECK (folder.getChildFile (input).getParentDirectory() == folder, input);
    }

    return 0;
}
