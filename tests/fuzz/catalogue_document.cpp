#include "FuzzSupport.h"

#include "account/SignedCatalogue.h"
#include "support/DemoCatalogueKey.h"

// A signed catalogue's bytes, read only once the signature over them holds: signed here with
// the demo key, so whatever the input, the reading of the document itself is what runs. A
// document is taken whole or refused as not a catalogue; what is taken has the shape the
// Hub relies on.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::scratchHome();

    const juce::MemoryBlock document (data, size);
    const SignedCatalogue catalogue { document, signWithDemoCatalogueKey (document), demoCatalogueKeyId() };
    const auto check = checkCatalogue (catalogue, "http://127.0.0.1:9", 0);

    FUZZ_CHECK (check.isAccepted() || check.verdict == CatalogueCheck::Verdict::notShaped, fuzz::textOf (data, size));

    if (check.isAccepted())
    {
        FUZZ_CHECK (check.document.serial >= 1, fuzz::textOf (data, size));
        for (const auto& pin : check.document.signers)
            FUZZ_CHECK (pin.length() == 64 && pin.containsOnly ("0123456789abcdef"), fuzz::textOf (data, size));
    }

    return 0;
}
