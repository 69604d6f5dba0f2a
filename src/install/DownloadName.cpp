#include "install/DownloadName.h"

namespace
{
    bool isWindowsDeviceName (const juce::String& name)
    {
        const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };

        if (devices.contains (stem))
            return true;

        return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
            && juce::String ("0123456789").containsChar (stem.getLastCharacter());
    }
} // namespace

bool isOrdinaryFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.length() > 200)
        return false;

    for (auto c : name)
        if (c < 32 || c == 127 || juce::String ("/\\:*?\"<>|").containsChar (c))
            return false;

    // Windows silently drops trailing dots and spaces, which would rename the file under us.
    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return false;

    // juce::File reads a leading tilde as a home folder ("~" or "~user") wherever the name
    // is joined on, so getChildFile would leave the download folder.
    if (name.startsWithChar ('~'))
        return false;

    return ! isWindowsDeviceName (name);
}

namespace
{
    // The last segment of the path alone: juce::URL::getFileName falls back to the host
    // for an address without a path, and a host is not a file name. The address is first
    // decoded and written again: an overlong UTF-8 sequence decodes to a NUL inside the
    // bytes, and juce::URL's parsing then copies past the end of what it allocated.
    juce::String lastPathSegment (const juce::String& url)
    {
        const juce::String canonical (url.toUTF32());
        return juce::URL (canonical).getSubPath (false).fromLastOccurrenceOf ("/", false, false);
    }
} // namespace

juce::String downloadFileName (const juce::String& url)
{
    const auto name = lastPathSegment (url);
    return isOrdinaryFileName (name) ? name : juce::String ("vocalglaze_setup");
}

bool isInstallerAddress (const juce::String& url)
{
    // Only what the worker can fetch; a "file:" or share path to a program is no download.
    const auto lower = url.toLowerCase();
    if (! lower.startsWith ("https://") && ! lower.startsWith ("http://"))
        return false;

    const auto name = lastPathSegment (url);
    return isOrdinaryFileName (name) && (name.endsWithIgnoreCase (".exe") || name.endsWithIgnoreCase (".pkg"));
}
