#include "FuzzSupport.h"

#include "account/BoundedJson.h"
#include "platform/Platform.h"

// The registry stand-in's file, whatever it holds, read the way every lookup reads it:
// a value comes back only when the file has a string at that path in that view.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = []
    {
        const auto f = fuzz::scratchHome().getChildFile ("registry.json");
        ::setenv ("GV_HUB_REGISTRY", f.getFullPathName().toRawUTF8(), 1);
        return f;
    }();

    file.replaceWithData (data, size);

    const auto input = fuzz::textOf (data, size);
    const auto parsed = parseBoundedJson (input);
    static const juce::String paths[] = { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version",
                                          "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\GLAZE\\DisplayVersion",
                                          "a" };

    for (const auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
    {
        for (const auto& path : paths)
        {
            const auto value = platform::readRegistryString (path, view);
            if (value.isNotEmpty())
                FUZZ_CHECK (parsed[view == platform::RegistryView::bits64 ? "64" : "32"][juce::Identifier (path)].isString(), input);
        }
    }

    return 0;
}
