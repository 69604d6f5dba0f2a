#include "cli/CommandRun.h"
#include "support/CatalogueReply.h"
#include "support/HubLog.h"
#include "support/LocalServer.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

// Outside text reaches the log and the support file through the command line's failure
// lines, the flow's own lines and the report's catalogue note. Whatever the service says
// and whatever address the catalogue gives, what lands there is masked: a run of the
// command line whose service message and download page carry every kind of secret, then
// the bytes of the log and of the zip searched for each.
namespace
{
    // A download page with a signed query, an e-mail in it, and a key as its fragment.
    const juce::String page ("https://shop.example/glaze-tune?sig=SIG0F3A9C&for=buyer%40studio.example#VGLZ-AAAA-BBBB-4321");
    const std::string heldMessage = R"({"ok": false, "message": "ORDER #4321 OF BUYER@STUDIO.EXAMPLE (KEY VGLZ-AAAA-BBBB-4321) IS ON HOLD"})";

    // Case does not matter: the Hub shows service messages in sentence case.
    const char* const secrets[] { "SIG0F3A9C", "sig=", "buyer@", "buyer%40", "#4321", "AAAA-BBBB" };

    class AccountService
    {
    public:
        AccountService()
        {
            server.routes.Post ("/v1/account/login", [] (const httplib::Request&, httplib::Response& response)
                                {
                                    response.set_content (R"({"ok": true, "email": "buyer@studio.example", "session": "0123456789abcdef0123456789abcdef"})",
                                                          "application/json");
                                });
            server.routes.Get ("/v1/account/licenses", [this] (const httplib::Request&, httplib::Response& response)
                               {
                                   const std::scoped_lock guard (lock);
                                   if (onHold)
                                   {
                                       response.status = 500;
                                       response.set_content (heldMessage, "application/json");
                                       return;
                                   }

                                   const auto product = catalogueReply::product ("glaze-tune", "GLAZE TUNE", "1.0", page, {});
                                   response.set_content (catalogueReply::textOf (catalogueReply::of ({ product })).toStdString(), "application/json");
                               });
        }

        void putOnHold()
        {
            const std::scoped_lock guard (lock);
            onHold = true;
        }

        LocalServer server;

    private:
        std::mutex lock;
        bool onHold = false;
    };

    int runCommand (const juce::StringArray& args)
    {
        juce::String problem;
        const auto command = cli::parse (args, problem);
        EXPECT_TRUE (command.has_value()) << problem;
        if (! command.has_value())
            return -1;

        int exitCode = -1;
        CommandRun run (*command, [&exitCode] (int code) { exitCode = code; });
        run.start();
        EXPECT_TRUE (pumpUntil ([&] { return exitCode >= 0; }, 20000)) << args.joinIntoString (" ");
        return exitCode;
    }

    juce::String entriesOf (const juce::File& zipFile)
    {
        juce::ZipFile zip (zipFile);
        juce::String text;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (i)); entry != nullptr)
                text << zip.getEntry (i)->filename << ":\n" << entry->readEntireStreamAsString() << "\n";
        return text;
    }

    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString();
    }

    // The zip's own bytes, compressed and binary as they are.
    bool holds (const juce::File& file, const char* text)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* begin = static_cast<const char*> (block.getData());
        const auto* end = begin + block.getSize();
        const auto length = std::strlen (text);
        const auto same = [] (char a, char b) { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); };
        return std::search (begin, end, text, text + length, same) != end;
    }
} // namespace

// Before, the command line wrote the page's query into the log, and the report kept the
// service's message as it came, order, e-mail and key included.
TEST (Masking, NothingSecretFromTheServiceOrAnAddressReachesTheLogOrTheSupportFile)
{
    ScratchHome home;
    AccountService service;
    ScratchHome::setVariable ("GV_HUB_API", service.server.url());

    ASSERT_EQ (runCommand ({ "--sign-in", "buyer@studio.example", "VGLZ-AAAA-BBBB-4321" }), cli::done);
    EXPECT_EQ (runCommand ({ "--install", "glaze-tune" }), cli::failed) << "a page, not an installer";

    service.putOnHold();
    const auto zip = home.home().getChildFile ("support.zip");
    ASSERT_EQ (runCommand ({ "--support-file", zip.getFullPathName() }), cli::done);

    const auto log = bytesOf (hubLog::currentFile());
    const auto entries = entriesOf (zip);
    ASSERT_TRUE (log.contains ("download it from https://shop.example/glaze-tune")) << "the page's address, without its query:\n" << log;
    ASSERT_TRUE (entries.contains ("report.txt:") && entries.contains ("is on hold")) << "the service's words are in the report:\n" << entries;

    for (const auto* secret : secrets)
    {
        EXPECT_FALSE (log.containsIgnoreCase (secret)) << secret << " is in hub.log:\n" << log;
        EXPECT_FALSE (entries.containsIgnoreCase (secret)) << secret << " is in the zip:\n" << entries;
        EXPECT_FALSE (holds (zip, secret)) << secret << " is in the zip's bytes";
    }
}
