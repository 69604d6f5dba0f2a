#include "FuzzSupport.h"

#include "account/BearerToken.h"
#include "account/HubClient.h"
#include "account/ReplyOutcome.h"

// Any status with any body, judged as a sign-in's and as a refresh's answer, then applied
// the way their completions apply it. The first two bytes are the status (0 = no answer).
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::scratchHome();
    static auto& client = *new HubClient(); // outlives the run: its thread is never stopped at exit

    if (size < 2)
        return 0;

    const auto status = (int) ((data[0] | (data[1] << 8)) % 600);
    juce::MemoryInputStream body (data + 2, size - 2, false);
    const auto reply = readReplyBody (body);
    const auto input = juce::String (status) + " " + fuzz::textOf (data + 2, size - 2);
    const auto ok = status == 200 && (bool) reply.getProperty ("ok", false);
    // A token that could not travel in a header is never taken, however the reply is worded.
    const auto token = reply.getProperty ("session", {}).toString();
    const auto tokenFits = token.isEmpty() || isBearerToken (token);

    const auto signIn = signInOutcome (status, reply);
    FUZZ_CHECK (signIn.accepted == (ok && tokenFits), input);
    FUZZ_CHECK (signIn.accepted || signIn.failure.isNotEmpty(), input);
    FUZZ_CHECK (signIn.accepted || signIn.failure == signIn.failure.toUpperCase(), input);
    FUZZ_CHECK (status != 0 || signIn.failure == "NO CONNECTION. CHECK YOUR INTERNET.", input);

    const auto refresh = refreshOutcome (status, reply, false);
    using Step = RefreshOutcome::Step;
    FUZZ_CHECK ((refresh.step == Step::replaceCatalogue) == ok, input);
    FUZZ_CHECK ((refresh.step == Step::signOut) == (status == 401), input);
    FUZZ_CHECK (refresh.step == Step::replaceCatalogue || refresh.failure.isNotEmpty(), input);
    FUZZ_CHECK (refresh.step == Step::replaceCatalogue || refresh.failure == refresh.failure.toUpperCase(), input);

    if (refresh.step == Step::replaceCatalogue)
        client.applyAccount (reply);

    return 0;
}
