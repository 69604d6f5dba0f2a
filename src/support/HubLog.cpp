/*
 * Masks secrets in free text and appends timestamped lines to a log kept as two rotating files.
 * write flattens each entry to one line and masks it. Then, under one process-wide lock, it moves
 * the current file aside if the line would push it past maxFileBytes, and appends. maskSecrets
 * chains four copy-and-replace passes: web addresses, e-mail addresses, license keys, then order
 * numbers. Addresses go first, so their password, query and fragment are gone before the later
 * passes look at the text.
 */
#include "support/HubLog.h"

#include "account/HubClient.h"

#include <mutex>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    std::mutex& logLock()
    {
        // A function-local static is built on first use, so writers on any thread share one lock
        // without relying on the order in which globals are initialised.
        static std::mutex lock;
        return lock;
    }

    bool isEmailLocalChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    }

    bool isDomainChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '-';
    }

    // The mask's own stars count as part of a key, so a key masked once stays as it is.
    bool isKeyChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '*';
    }

    // Replaces each run that starts where `startsHere` says and extends while `inside`
    // holds, by what `mask` makes of it.
    template <typename Starts, typename Inside, typename Mask>
    juce::String maskRuns (const juce::String& text, Starts startsHere, Inside inside, Mask mask)
    {
        juce::String out;
        const auto length = text.length();
        int i = 0;

        // A run always spans at least its first character, so i moves forward on every pass and
        // the loop ends.
        while (i < length)
        {
            if (! startsHere (text, i))
            {
                out << juce::String::charToString (text[i]);
                ++i;
                continue;
            }

            auto end = i + 1;
            while (end < length && inside (text[end]))
                ++end;

            out << mask (text.substring (i, end));
            i = end;
        }

        return out;
    }

    juce::String maskEmails (const juce::String& text)
    {
        juce::String out;
        const auto length = text.length();
        int copied = 0;

        // After a match the search resumes past the masked address, so each '@' is handled at most
        // once.
        for (int at = text.indexOfChar ('@'); at >= 0; at = text.indexOfChar (at + 1, '@'))
        {
            auto start = at;
            // The walk back stops at copied, so the local part never reaches into text already
            // written to out.
            while (start > copied && isEmailLocalChar (text[start - 1]))
                --start;

            auto end = at + 1;
            while (end < length && isDomainChar (text[end]))
                ++end;

            const auto domain = text.substring (at + 1, end);
            if (start == at || ! domain.containsChar ('.'))
                continue;

            out << text.substring (copied, start) << maskEmail (text.substring (start, end));
            copied = end;
            at = end - 1;
        }

        return out + text.substring (copied);
    }

    juce::String maskKeys (const juce::String& text)
    {
        return maskRuns (
            text,
            [] (const juce::String& t, int i)
            {
                // The prefix matches in any case, but only where it does not continue a longer
                // key-like word, so "XVGLZ-1" is left alone.
                return t.substring (i, i + 5).equalsIgnoreCase ("VGLZ-") && (i == 0 || ! isKeyChar (t[i - 1]));
            },
            isKeyChar,
            [] (const juce::String& key) { return maskKey (key); });
    }

    // Order numbers are written "#1001"; what follows the sign is the secret.
    juce::String maskOrders (const juce::String& text)
    {
        // "#1001-A" becomes "#****". A bare "#" is left, and so is an existing "#****", since a
        // star is not a letter or digit.
        return maskRuns (
            text,
            [] (const juce::String& t, int i) { return t[i] == '#' && juce::CharacterFunctions::isLetterOrDigit (t[i + 1]); },
            [] (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '-'; },
            [] (const juce::String&) { return juce::String ("#****"); });
    }

    bool isSchemeChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.';
    }

    bool endsAddress (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isWhitespace (c) || c == '"' || c == '\'' || c == '<' || c == '>';
    }

    // What says where without saying how: a query or fragment may carry a signature or an
    // account's own token, and user:password@ is a password.
    juce::String whereOnly (const juce::String& address)
    {
        const auto afterScheme = address.indexOf ("://") + 3;
        auto rest = address.substring (afterScheme).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

        const auto authority = rest.upToFirstOccurrenceOf ("/", false, false);
        if (authority.containsChar ('@'))
            rest = authority.fromLastOccurrenceOf ("@", false, false) + rest.substring (authority.length());

        return address.substring (0, afterScheme) + rest;
    }

    juce::String maskAddresses (const juce::String& text)
    {
        juce::String out;
        const auto length = text.length();
        int copied = 0;

        for (int mark = text.indexOf ("://"); mark > 0; mark = text.indexOf (mark + 3, "://"))
        {
            auto start = mark;
            // With no scheme letters before it, the "://" is copied as plain text.
            while (start > copied && isSchemeChar (text[start - 1]))
                --start;

            if (start == mark)
                continue;

            auto end = mark + 3;
            while (end < length && ! endsAddress (text[end]))
                ++end;

            // A sentence's own full stop or comma after the address stays outside it.
            auto addressEnd = end;
            while (addressEnd > mark + 3 && juce::String (".,;:!)").containsChar (text[addressEnd - 1]))
                --addressEnd;

            out << text.substring (copied, start) << whereOnly (text.substring (start, addressEnd));
            copied = addressEnd;
            // The next search starts at end, and the trimmed punctuation is copied as plain text
            // with the next chunk.
            mark = end - 3;
        }

        return out + text.substring (copied);
    }

    void append (const juce::File& file, const juce::String& line)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // Masked or not, what the Hub did is nobody else's business on a shared computer.
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() && folder.createDirectory())
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

        // The 0600 mode applies only when the file is created. O_APPEND puts every write at the
        // end, and O_CLOEXEC keeps the descriptor out of child processes.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;

        const auto* bytes = line.toRawUTF8();
        auto remaining = line.getNumBytesAsUTF8();
        // write may take fewer bytes than asked, so the loop resumes at the first unwritten byte.
        // An error or zero-byte write drops the rest of the line.
        while (remaining > 0)
        {
            const auto written = ::write (fd, bytes, remaining);
            if (written <= 0)
                break;
            bytes += written;
            remaining -= (size_t) written;
        }

        ::close (fd);
       #else
        file.getParentDirectory().createDirectory();
        // A juce FileOutputStream opened on an existing file starts at its end, so this appends,
        // as the POSIX branch does.
        juce::FileOutputStream out (file);
        if (out.openedOk())
            out.writeText (line, false, false, nullptr);
       #endif
    }
} // namespace

namespace hubLog
{
    juce::File currentFile()
    {
        return appDataFolder().getChildFile ("hub.log");
    }

    juce::File previousFile()
    {
        return appDataFolder().getChildFile ("hub.log.1");
    }

    void write (const juce::String& text)
    {
        // Each CR and LF becomes a space and trailing whitespace goes, so one call gives one line.
        // Masking is done before the lock is taken.
        const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ")
                          + maskSecrets (text.replaceCharacters ("\r\n", "  ").trimEnd()) + "\n";

        const std::scoped_lock guard (logLock());
        const auto file = currentFile();

        // A missing file counts as size 0. Because rotation and append share the lock, two threads
        // cannot both rotate. The old previous file is deleted first so the move has a free name.
        if (file.getSize() + (juce::int64) line.getNumBytesAsUTF8() > maxFileBytes)
        {
            previousFile().deleteFile();
            file.moveFileTo (previousFile());
        }

        append (file, line);
    }
} // namespace hubLog

juce::String maskEmail (const juce::String& email)
{
    const auto at = email.lastIndexOfChar ('@');
    if (at < 0)
        return "***";

    return email.substring (0, juce::jmin (at, 1)) + "***" + email.substring (at);
}

juce::String maskKey (const juce::String& key)
{
    auto groups = juce::StringArray::fromTokens (key, "-", "");
    // With fewer than three groups there is no middle: "VGLZ-AB12" gives "VGLZ-****".
    if (groups.size() < 3)
        return groups[0] + "-****";

    for (int i = 1; i < groups.size() - 1; ++i)
        groups.set (i, "****");

    return groups.joinIntoString ("-");
}

juce::String maskSecrets (const juce::String& text)
{
    return maskOrders (maskKeys (maskEmails (maskAddresses (text))));
}
