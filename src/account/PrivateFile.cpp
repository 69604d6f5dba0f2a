#include "account/PrivateFile.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cstdio>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
// A session file holds a bearer token, so it must never exist, even for a moment, with
// rights for other users: a sibling is created private (mkstemp gives 0600), filled,
// and renamed over the old file, which also keeps a crash from leaving half a file.
bool replacePrivately (const juce::File& file, const juce::String& text)
{
    auto pattern = (file.getParentDirectory().getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName()).toStdString();
    const auto fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return false;

    const auto* bytes = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();
    auto ok = true;

    while (ok && remaining > 0)
    {
        const auto written = ::write (fd, bytes, remaining);
        ok = written > 0;
        if (ok)
        {
            bytes += written;
            remaining -= (size_t) written;
        }
    }

    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;
    ok = ok && std::rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (pattern.c_str());

    return ok;
}

void createPrivateFolder (const juce::File& folder)
{
    if (! folder.isDirectory() && folder.createDirectory())
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}
#else
// The roaming profile folder is already private to the user.
bool replacePrivately (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, nullptr);
}

void createPrivateFolder (const juce::File& folder)
{
    folder.createDirectory();
}
#endif
