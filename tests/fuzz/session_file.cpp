#include "FuzzSupport.h"

#include "account/BearerToken.h"
#include "account/BoundedJson.h"
#include "account/HubClient.h"

// Whatever lies in the session file, a new client starts from it: signed in exactly when
// the file holds an object whose "session" is a bearer token, and never otherwise.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = fuzz::scratchHome().getChildFile (".config/VocalGlaze/hub.json");
    static const bool folderMade = file.getParentDirectory().createDirectory().wasOk();
    juce::ignoreUnused (folderMade);

    file.replaceWithData (data, size);

    HubClient client;
    FUZZ_CHECK (client.isSignedIn() == client.getSession().isNotEmpty(), fuzz::textOf (data, size));
    FUZZ_CHECK (client.getProducts().empty(), fuzz::textOf (data, size));

    const auto stored = parseBoundedJson (file.loadFileAsString());
    if (stored.isObject())
    {
        // Only a bearer token's characters are taken from the file; anything else is no session.
        const auto token = stored["session"].toString();
        FUZZ_CHECK (client.getSession() == (isBearerToken (token) ? token : juce::String()), fuzz::textOf (data, size));
    }
    else
        FUZZ_CHECK (! client.isSignedIn() && client.getEmail().isEmpty(), fuzz::textOf (data, size));

    return 0;
}
