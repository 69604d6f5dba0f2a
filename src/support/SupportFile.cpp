/*
 * Builds a support zip holding a plain-text report and the Hub's log files. report appends the
 * system, account and catalogue, registry, policy and plug-in sections to one string, and masks
 * the whole at the end. write puts that report and each existing log, masked again line by line,
 * into a zip held in memory. Only then does it create the destination as a new private file. A
 * failure comes back as text in Written, and a success is logged by file name alone.
 */
#include "support/SupportFile.h"

#include "install/HubFlow.h"
#include "install/LocalProducts.h"
#include "platform/Platform.h"
#include "support/HubLog.h"
#include "support/StudioPolicy.h"

#include <cstring>

namespace
{
    juce::String orNone (const juce::String& text)
    {
        // Shows an empty value in the report rather than a blank after its label.
        return text.isNotEmpty() ? text : juce::String ("(none)");
    }

    juce::String fileState (const juce::File& file)
    {
        if (! file.existsAsFile())
            return file.getFullPathName() + ": absent";

        return file.getFullPathName() + ": " + juce::String (file.getSize()) + " bytes";
    }

    void addSystem (juce::String& out, const juce::String& display)
    {
        out << "Glaze Hub " << hubVersion << "\n"
            << "System: " << juce::SystemStats::getOperatingSystemName() << (juce::SystemStats::isOperatingSystem64Bit() ? ", 64-bit" : ", 32-bit") << "\n"
            << "Display: " << display << "\n"
            << "Written: " << juce::Time::getCurrentTime().toISO8601 (true) << "\n\n";
    }

    void addAccount (juce::String& out, const HubClient& client, const juce::String& catalogueNote)
    {
        out << "Account: " << (client.isSignedIn() ? "signed in as " + maskEmail (client.getEmail()) : juce::String ("not signed in")) << "\n";
        if (catalogueNote.isNotEmpty())
            out << "Catalogue: " << catalogueNote << "\n";

        out << "\nCatalogue (id, version, status):\n";
        // The section header is always written; "(empty)" marks a catalogue with no products.
        if (client.getProducts().empty())
            out << "  (empty)\n";

        for (const auto& product : client.getProducts())
            out << "  " << product.id << "  " << orNone (product.version) << "  " << (product.isAnnounced() ? "coming soon" : "released")
                << (product.hidden ? ", hidden" : "") << (product.windowsSha256.isNotEmpty() ? "" : ", no installer digest") << "\n";
    }

    // The very values the Hub reads, in both views, so a wrong view or key shows at once.
    void addRegistry (juce::String& out, const HubClient& client)
    {
        juce::StringArray names;
        // Announced-only products are left out. "VOCALGLAZE" is added once whether or not the
        // catalogue names it, and repeated names appear once.
        for (const auto& product : client.getProducts())
            if (! product.isAnnounced())
                names.addIfNotAlreadyThere (product.name);
        names.addIfNotAlreadyThere ("VOCALGLAZE");

        out << "\nInstalled versions found (registry view, value, content):\n";
        for (const auto& name : names)
        {
            // Every name is read under both views and every path versionValuePaths gives. A value
            // written under one view alone shows "(none)" in the other.
            for (auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
            {
                for (const auto& path : versionValuePaths (name))
                    out << "  " << (view == platform::RegistryView::bits64 ? "64" : "32") << "  " << path << "  "
                        << orNone (platform::readRegistryString (path, view)) << "\n";
            }
        }
    }

    void addPolicies (juce::String& out)
    {
        // The policies are read afresh here; a malformed value is logged by the policy reader at
        // most once a run.
        const auto inForce = StudioPolicy::read().describe();
        out << "\nPolicies (" << StudioPolicy::key << "):\n";
        for (const auto& line : inForce)
            out << "  " << line << "\n";
        if (inForce.isEmpty())
            out << "  none\n";
    }

    void addPlugIn (juce::String& out)
    {
        const auto bundle = pluginLocation ("VOCALGLAZE");
        // The folder and the bundle are reported separately, so a missing folder can be told from
        // a folder without the bundle.
        out << "\nVST3 folder: " << bundle.getParentDirectory().getFullPathName()
            << (bundle.getParentDirectory().isDirectory() ? "" : " (absent)") << "\n"
            << "Plug-in bundle: " << bundle.getFullPathName() << (bundle.exists() ? " (present)" : " (absent)") << "\n";

        out << "\nVoice model (" << (HubFlow::isVoiceModelPresent() ? "present" : "not present") << "):\n"
            << "  " << fileState (HubFlow::voiceModelDestination()) << "\n"
            << "  " << fileState (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("VocalGlaze/models/ggml-base.en.bin")) << "\n";
    }

    void addText (juce::ZipFile::Builder& zip, const juce::String& name, const juce::String& text)
    {
        // The stream copies the bytes, so the temporary string may go before the zip is written. 9
        // is the strongest compression.
        zip.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name, juce::Time::getCurrentTime());
    }

    // Masked line by line as it was written; masked again here, as a log an earlier
    // version wrote may hold what is masked only now.
    juce::String maskedLog (const juce::File& log)
    {
        juce::MemoryBlock data;
        log.loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());
        const auto size = data.getSize();

        juce::String out;
        out.preallocateBytes (size + 16);

        // Each piece runs up to and including its '\n', and the last may lack one. Each is decoded
        // from UTF-8 and masked on its own. A file that loads no data yields an empty string.
        for (size_t start = 0; start < size;)
        {
            const auto* lineEnd = static_cast<const char*> (std::memchr (bytes + start, '\n', size - start));
            const auto end = lineEnd != nullptr ? (size_t) (lineEnd - bytes) + 1 : size;
            out << maskSecrets (juce::String::fromUTF8 (bytes + start, (int) (end - start)));
            start = end;
        }

        return out;
    }
} // namespace

namespace supportFile
{
    juce::File defaultLocation()
    {
        // Seconds keep two files made in the same minute apart. If the name is still taken,
        // getNonexistentChildFile adds a bracketed number.
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getNonexistentChildFile ("Glaze Hub support " + stamp, ".zip", true);
    }

    // The service's words (in the catalogue note) and the paths are outside text: the
    // whole report goes through the log's own mask.
    juce::String report (const HubClient& client, const juce::String& display, const juce::String& catalogueNote)
    {
        juce::String out;
        addSystem (out, display);
        addAccount (out, client, catalogueNote);
        addRegistry (out, client);
        addPolicies (out);
        addPlugIn (out);
        return maskSecrets (out);
    }

    Written write (const juce::File& destination, const HubClient& client, const juce::String& display, const juce::String& catalogueNote)
    {
        // An existing file is never replaced; the caller gets the path back with the reason.
        if (destination.exists())
            return { destination, destination.getFullPathName() + " already exists." };

        juce::ZipFile::Builder zip;
        addText (zip, "report.txt", report (client, display, catalogueNote));

        // The older log goes first, so entries read in time order across the two files. A log that
        // is not there is left out.
        for (const auto& log : { hubLog::previousFile(), hubLog::currentFile() })
            if (log.existsAsFile())
                addText (zip, log.getFileName(), maskedLog (log));

        juce::MemoryOutputStream bytes;
        destination.getParentDirectory().createDirectory();

        // The destination may be in a folder others can write to: nothing of theirs is
        // opened, appended to or followed, and the zip is readable by the user alone.
        if (! zip.writeToStream (bytes, nullptr) || ! platform::writeNewPrivateFile (destination, bytes.getMemoryBlock()))
            return { destination, "Could not write " + destination.getFullPathName() };

        // The log gets only the file name, never the full path.
        hubLog::write ("support file written: " + destination.getFileName());
        // An empty failure is what marks success.
        return { destination, {} };
    }
} // namespace supportFile
