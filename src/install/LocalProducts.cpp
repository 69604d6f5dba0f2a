#include "install/LocalProducts.h"

#include "platform/Platform.h"

#include <cstring>

namespace
{
    const juce::String machineSoftware ("HKEY_LOCAL_MACHINE\\Software\\");
    const juce::String uninstallKey ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

    // A version token's leading number, read as juce::String::getIntValue reads it (blanks,
    // an optional minus, digits, the rest ignored) but at any length: getIntValue wraps past
    // 32 bits, so 1.4294967297 would equal 1.1 and an update could go unseen.
    struct LeadingNumber
    {
        bool negative = false;
        const char* digits = nullptr; // inside the token, without leading zeros
        size_t length = 0;            // 0 for zero
    };

    LeadingNumber leadingNumber (juce::String::CharPointerType token)
    {
        auto p = token.findEndOfWhitespace();
        LeadingNumber number;
        number.negative = *p == '-';
        if (number.negative)
            ++p;

        while (*p == '0')
            ++p;

        number.digits = p.getAddress();
        while (*p >= '0' && *p <= '9')
            ++p;

        // Digits are one byte each in UTF-8.
        number.length = (size_t) (p.getAddress() - number.digits);
        number.negative = number.negative && number.length > 0;
        return number;
    }

    int compareNumbers (const LeadingNumber& a, const LeadingNumber& b)
    {
        if (a.negative != b.negative)
            return a.negative ? -1 : 1;

        auto magnitude = a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
        if (magnitude == 0 && a.length > 0)
            magnitude = juce::jlimit (-1, 1, std::memcmp (a.digits, b.digits, a.length));

        return a.negative ? -magnitude : magnitude;
    }
} // namespace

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
    return uninstallKey + productName.toUpperCase() + "\\" + valueName;
}

// Token by token along both strings in place: a long catalogue compares versions for every
// product on every frame, where splitting them into arrays would allocate each time. A
// side with fewer tokens reads as empty tokens, which count as 0.
int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto nextToken = [] (juce::String::CharPointerType& p)
    {
        while (! p.isEmpty() && *p != '.')
            ++p;
        if (! p.isEmpty())
            ++p;
    };

    for (auto pa = a.getCharPointer(), pb = b.getCharPointer(); ! (pa.isEmpty() && pb.isEmpty()); nextToken (pa), nextToken (pb))
        if (const auto order = compareNumbers (leadingNumber (pa), leadingNumber (pb)); order != 0)
            return order;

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
