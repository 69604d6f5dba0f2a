#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/ScratchHome.h"

#include "install/KeptInstallers.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    constexpr size_t fileBytes = 2000000;

    struct NumbersCase
    {
        const char* what;
        int page;
        bool announced;   // the reply says how long the file is
        const char* shown; // the start of the numbers row; null where the panel has no room
    };

    const NumbersCase numbersCases[] {
        { "Home, length known", HubView::home, true, "1.0 of 2.0 MB" },
        { "Updates, length known", HubView::updates, true, "1.0 of 2.0 MB" },
        { "Home, no length", HubView::home, false, "1.0 MB" },
        { "My products has no room", HubView::myProducts, true, nullptr },
    };

    // Sends half the file in slices, then holds the rest back until the test ends.
    void serveHalf (LocalServer& server, bool announced)
    {
        const auto provide = [&server] (size_t offset, httplib::DataSink& sink)
        {
            if (offset >= fileBytes / 2)
            {
                server.waitForRelease (std::chrono::seconds (20));
                return false;
            }

            const std::string slice (fileBytes / 20, 'x');
            return sink.write (slice.data(), slice.size());
        };

        server.routes.Get ("/glaze.exe", [provide, announced] (const httplib::Request&, httplib::Response& response)
                           {
                               if (announced)
                                   response.set_content_provider (fileBytes, "application/octet-stream",
                                                                  [provide] (size_t offset, size_t, httplib::DataSink& sink) { return provide (offset, sink); });
                               else
                                   response.set_chunked_content_provider ("application/octet-stream", provide);
                           });
    }

    juce::var catalogueWithInstaller (const juce::String& url, const juce::String& sha256 = juce::String::repeatedString ("ab", 32))
    {
        return catalogueReply::of ({ catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", url, sha256) });
    }
} // namespace

// A live view installing from a server that stops half way, so the numbers hold still.
// The product is installed at an older version, so that the Updates page shows its row.
TEST (InstallPanelNumbers, ShowWhereThePanelHasRoom)
{
    for (const auto& c : numbersCases)
    {
        SCOPED_TRACE (c.what);
        ScratchHome scratch;
        const auto registry = scratch.home().getChildFile ("registry.json");
        registry.replaceWithText (R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.4.1"}})");
        ScratchHome::setVariable ("GV_HUB_REGISTRY", registry.getFullPathName());

        LocalServer server;
        serveHalf (server, c.announced);

        HubView view;
        A::stopTimer (view);
        A::showCatalogue (view, catalogueWithInstaller (server.url ("/glaze.exe")), c.page);
        view.run ({ {}, Action::install, -1, "vocalglaze" });

        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    A::tick (view);
                                    return A::installer (view).getBytesReceived() >= (juce::int64) fileBytes / 2;
                                }));

        // Half a second of frames, so the rate has something to go by.
        for (int frame = 0; frame < 15; ++frame)
        {
            pumpFor (33);
            A::tick (view);
        }

        A::paint (view);
        juce::StringArray numbers;
        for (const auto& text : A::liveTexts (view))
            if (text.endsWith ("/s") || text.endsWith ("B"))
                numbers.add (text);

        if (c.shown == nullptr)
        {
            EXPECT_TRUE (numbers.isEmpty()) << numbers.joinIntoString (" | ");
            continue;
        }

        ASSERT_EQ (numbers.size(), 1) << A::liveTexts (view).joinIntoString (" | ");
        EXPECT_TRUE (numbers[0].startsWith (c.shown)) << numbers[0];
        EXPECT_TRUE (numbers[0].contains ("/s")) << "after a second of ticks the rate is known: " << numbers[0];
    }
}

// While a reinstall runs from the kept installer, the row where the bytes would count says
// there is no download, and none is made.
TEST (InstallPanelNumbers, AReinstallFromTheKeptInstallerSaysNoDownload)
{
    ScratchHome scratch;
    KeptInstallers::removeAll();
    LocalServer server;

    const std::string script = "#!/bin/sh\nfor i in $(seq 200); do [ -e \"$HOME/release\" ] && exit 0; sleep 0.05; done\nexit 0\n";
    const auto sha256 = sha256Of (script);
    const auto kept = scratch.temp().getChildFile ("setup.exe");
    ASSERT_TRUE (kept.replaceWithData (script.data(), script.size()));
    ASSERT_TRUE (KeptInstallers::keep ("vocalglaze", sha256, "0.4.2", kept));

    HubView view;
    A::stopTimer (view);
    A::showCatalogue (view, catalogueWithInstaller (server.url ("/glaze.exe"), sha256), HubView::home);
    view.setVoiceModelSource (server.url ("/model.bin"), sha256); // should the model's turn come, it stays on this machine
    view.run ({ {}, Action::install, -1, "vocalglaze" });

    ASSERT_TRUE (pumpUntil ([&] { return A::installer (view).getPhase() == HubInstaller::installing; }));
    A::paint (view);
    EXPECT_TRUE (A::liveTexts (view).contains (juce::CharPointer_UTF8 ("Kept installer \xc2\xb7 no download"))) << A::liveTexts (view).joinIntoString (" | ");

    scratch.home().getChildFile ("release").create();
    ASSERT_TRUE (pumpUntil ([&] { return ! A::installer (view).isThreadRunning(); }));
    EXPECT_EQ (server.requestCount(), 0u);
    KeptInstallers::removeAll();
}
