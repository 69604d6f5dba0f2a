#include "FuzzSupport.h"

#include "account/HubClient.h"
#include "account/ReplyOutcome.h"

// The catalogue refresh's reply body, read and parsed as the client does, then turned into
// the catalogue. Without a signed catalogue every element of "products" becomes one entry,
// in order, whatever it holds; with one, no input made up here carries a signature the
// Hub trusts, so it is refused and the catalogue stays as it was.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::scratchHome();
    static auto& client = *new HubClient(); // outlives the run: its thread is never stopped at exit

    juce::MemoryInputStream body (data, size, false);
    const auto reply = readReplyBody (body);
    const auto before = client.getProducts().size();
    const auto refusal = client.applyAccount (reply);

    if (reply["catalogue"].isVoid() || reply["catalogue"].isUndefined())
    {
        const auto* entries = reply["products"].getArray();
        const auto expected = entries != nullptr ? (size_t) entries->size() : 0u;
        FUZZ_CHECK (refusal.isEmpty() && client.getProducts().size() == expected, fuzz::textOf (data, size));
    }
    else
    {
        FUZZ_CHECK (refusal.isNotEmpty() && client.getProducts().size() == before, fuzz::textOf (data, size));
    }

    for (const auto& product : client.getProducts())
    {
        FUZZ_CHECK (client.indexOf (product) >= 0, fuzz::textOf (data, size));
        if (product.id.isNotEmpty())
            FUZZ_CHECK (client.findProduct (product.id) != nullptr, fuzz::textOf (data, size));
    }

    return 0;
}
