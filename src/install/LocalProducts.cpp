/*
 * Reads a product's installed state afresh from the registry and the file system. installedVersion
 * tries each path from versionValuePaths in the 64-bit view, then in the 32-bit one, and returns
 * the first non-empty value. pluginLocation finds the VST3 bundle by trying each of registryNames
 * in the folder the registry names, and showInFolder reveals that bundle only when it exists.
 */
#include "install/LocalProducts.h"

#include "platform/Platform.h"

namespace
{
    const juce::String machineSoftware ("HKEY_LOCAL_MACHINE\\Software\\");
    const juce::String uninstallKey ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
} // namespace

// Either the catalogue id or the name (case ignored) is enough, so each of the two products the
// Hub treats apart gets its short label from either one; any other product keeps its catalogue
// name.
juce::String displayName (const juce::String& productId, const juce::String& productName)
{
    if (productId == mainProductId || productName.equalsIgnoreCase ("VOCALGLAZE"))
        return "Glaze";

    if (productId == hubProductId || productName.equalsIgnoreCase ("VOCALGLAZE Hub"))
        return "Glaze Hub";

    return productName;
}

juce::String installedVersion (const juce::String& productName)
{
    // Both paths are read in the 64-bit view before the 32-bit view is tried, so any 64-bit value
    // wins, even one that comes only from the uninstall entry.
    for (auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
    {
        for (const auto& path : versionValuePaths (productName))
        {
            const auto value = platform::readRegistryString (path, view);
            if (value.isNotEmpty())
                return value;
        }
    }

    return {};
}

juce::StringArray versionValuePaths (const juce::String& productName)
{
    return { machineSoftware + productName + "\\Version", uninstallValuePath (productName, "DisplayVersion") };
}

juce::String uninstallValuePath (const juce::String& productName, const juce::String& valueName)
{
    // Only the product's part of the key is upper-cased, so a name gives the same key whatever its
    // case.
    return uninstallKey + productName.toUpperCase() + "\\" + valueName;
}

juce::StringArray registryNames (const juce::String& productName)
{
    const auto upper = productName.toUpperCase();
    // Both names of the main product give the same pair in the same order, so a bundle under
    // either name is found.
    if (upper == "VOCALGLAZE" || upper == "GLAZE")
        return { "GLAZE", "VOCALGLAZE" };

    return { upper };
}

juce::File pluginLocation (const juce::String& productName)
{
    // Only an absolute registry path is used; an empty or relative value falls back to the
    // platform's default VST3 folder.
    auto folderPath = platform::readRegistryString (machineSoftware + productName + "\\VST3Dir", platform::RegistryView::bits64);
    const auto folder = juce::File::isAbsolutePath (folderPath) ? juce::File (folderPath) : platform::defaultVst3Folder();
    const auto names = registryNames (productName);

    for (const auto& name : names)
    {
        const auto bundle = folder.getChildFile (name + ".vst3");
        if (bundle.exists())
            return bundle;
    }

    // When no bundle exists, the first name's path is still returned, so a caller always gets a
    // location; showInFolder checks that it exists before revealing it.
    return folder.getChildFile (names[0] + ".vst3");
}

void showInFolder (const juce::String& productName)
{
    const auto bundle = pluginLocation (productName);
    if (bundle.exists())
        platform::revealInFileBrowser (bundle);
}
