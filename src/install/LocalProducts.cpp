#include "install/LocalProducts.h"

#include "platform/Platform.h"

namespace
{
    const juce::String machineSoftware ("HKEY_LOCAL_MACHINE\\Software\\");
    const juce::String uninstallKey ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
} // namespace

juce::String& demoInstalledVersion()
{
    static juce::String version;
    return version;
}

juce::String displayName (const juce::String& productId, const juce::String& productName)
{
    if (productId == "vocalglaze" || productName.equalsIgnoreCase ("VOCALGLAZE"))
        return "Glaze";

    if (productId == "hub" || productName.equalsIgnoreCase ("VOCALGLAZE Hub"))
        return "Glaze Hub";

    return productName;
}

juce::String installedVersion (const juce::String& productName)
{
    if (demoInstalledVersion().isNotEmpty())
        return productName.equalsIgnoreCase ("VOCALGLAZE") ? demoInstalledVersion() : juce::String();

    for (auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
    {
        for (const auto& path : { machineSoftware + productName + "\\Version",
                                  uninstallKey + productName.toUpperCase() + "\\DisplayVersion" })
        {
            const auto value = platform::readRegistryString (path, view);
            if (value.isNotEmpty())
                return value;
        }
    }

    return {};
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto ta = juce::StringArray::fromTokens (a, ".", "");
    const auto tb = juce::StringArray::fromTokens (b, ".", "");

    for (int i = 0; i < juce::jmax (ta.size(), tb.size()); ++i)
    {
        const auto va = ta[i].getIntValue(), vb = tb[i].getIntValue();
        if (va != vb)
            return va < vb ? -1 : 1;
    }

    return 0;
}

bool hasUpdate (const juce::String& installed, const juce::String& latest)
{
    return installed.isNotEmpty() && compareVersions (installed, latest) < 0;
}

juce::StringArray registryNames (const juce::String& productName)
{
    const auto upper = productName.toUpperCase();
    if (upper == "VOCALGLAZE" || upper == "GLAZE")
        return { "GLAZE", "VOCALGLAZE" };

    return { upper };
}

juce::File pluginLocation (const juce::String& productName)
{
    auto folderPath = platform::readRegistryString (machineSoftware + productName + "\\VST3Dir", platform::RegistryView::bits64);
    const auto folder = juce::File::isAbsolutePath (folderPath) ? juce::File (folderPath) : platform::defaultVst3Folder();
    const auto names = registryNames (productName);

    for (const auto& name : names)
    {
        const auto bundle = folder.getChildFile (name + ".vst3");
        if (bundle.exists())
            return bundle;
    }

    return folder.getChildFile (names[0] + ".vst3");
}

void showInFolder (const juce::String& productName)
{
    const auto bundle = pluginLocation (productName);
    if (bundle.exists())
        platform::revealInFileBrowser (bundle);
}
