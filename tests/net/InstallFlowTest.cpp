/*
 * Drives HubView's install path end to end against a loopback LocalServer. Catalogue entries point
 * at routes the fixture serves, an install action starts a job, and each test pumps the message
 * loop until toasts, the server's request log or painted zones show the outcome. InstallFlow
 * registers its routes and points the voice model source at the same server before any test acts.
 * InstallQueue adds a held route and an announcement log to check that later installs wait their
 * turn. Further tests cover Cancel during a download or a busy wait, which catalogue and link
 * addresses may be opened or launched, and the countdowns drawn for Retry-After replies.
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LaunchRecorder.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include "install/LocalProducts.h"
#include "view/ZoneElement.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    const std::string quickInstaller = StandInInstaller {}.bytes();
    // 4096 bytes of 'm'. SetUp hands their digest to the view as the voice model's checksum, and
    // the tests compare the installed model's size with 4096.
    const std::string modelBytes (4096, 'm');

    // Wraps catalogueReply::product with a fixed version "0.4.2" and adds a buy_url, so an entry
    // always has a page to fall back to when its address is not an installer.
    // CatalogueAddressesOpenOnlyAsWebPages overwrites buy_url for each case.
    juce::var product (const juce::String& id, const juce::String& name, const juce::String& url, const juce::String& sha256)
    {
        auto entry = catalogueReply::product (id, name, "0.4.2", url, sha256);
        entry.getDynamicObject()->setProperty ("buy_url", "https://example.invalid/buy");
        return entry;
    }

    // A signed-in view whose catalogue points at this test's own server.
    struct InstallFlow : ::testing::Test
    {
        // Routes are registered before the view can ask for anything. /GlazeSetup.exe and
        // /model.bin answer at once; /SlowSetup.exe holds its answer.
        void SetUp() override
        {
            server.routes.Get ("/GlazeSetup.exe", [] (const httplib::Request&, httplib::Response& r) { r.set_content (quickInstaller, "application/octet-stream"); });
            server.routes.Get ("/model.bin", [] (const httplib::Request&, httplib::Response& r) { r.set_content (modelBytes, "application/octet-stream"); });
            server.routes.Get ("/SlowSetup.exe", [this] (const httplib::Request&, httplib::Response& r)
                               {
                                   // Holds for up to 1500 ms, or less if the server is released
                                   // sooner, and then serves the installer anyway.
                                   server.waitForRelease (std::chrono::milliseconds (1500));
                                   r.set_content (quickInstaller, "application/octet-stream");
                               });

            A::stopTimer (view);
            view.applyShotState ("demo", HubView::home);
            // The model fetch that follows the main plug-in's install goes to this server's
            // /model.bin and is checked against modelBytes' digest. A wrong digest here would make
            // every test that waits for the model toast time out.
            view.setVoiceModelSource (server.url ("/model.bin"), sha256Of (modelBytes));
        }

        // Applied as an account reply. The loop tests call it again and then install index 0, so
        // they rely on index 0 being the entry just given.
        void setCatalogue (std::initializer_list<juce::var> entries)
        {
            A::client (view).applyAccount (catalogueReply::of (entries));
        }

        // Builds a zone by hand with the install action and the product's id as its parameter. The
        // index is cast unchecked, so it must lie within getProducts().
        void install (int index) { view.run ({ {}, Action::install, -1, A::client (view).getProducts()[(size_t) index].id }); }

        // Compares the exact path of every logged request; std::string == is case-sensitive, which
        // matters in the upper-case ".EXE" test.
        bool sawRequestFor (const std::string& path) const
        {
            for (const auto& seen : server.requests())
                if (seen.path == path)
                    return true;
            return false;
        }

        // Painted now, a text that counts down a wait of `seconds` from `who` (a second may have passed).
        bool showsCountdown (const char* who, int seconds)
        {
            // Painting first makes the live texts reflect the state at this moment, not at the
            // last paint.
            A::paint (view);
            const auto shown = A::liveTexts (view).joinIntoString (" | ");
            // Accepts either count, since painting may fall a second after the wait began. For
            // example, showsCountdown ("Host busy", 31) passes on "retrying in 31 s" or "retrying
            // in 30 s", each after the separator.
            for (const auto left : { seconds, seconds - 1 })
                if (shown.contains (juce::String (who) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 retrying in ")) + juce::String (left) + " s"))
                    return true;
            return false;
        }

        // The zones of the view as painted now: the Cancel link comes and goes with the job's phase.
        std::vector<HubView::Zone> cancelZones()
        {
            A::paint (view);
            return A::zonesFor (view, Action::cancelInstall);
        }

        // Where the model must end up, under the scratch home's documents folder, so each test
        // starts without a model from elsewhere.
        juce::File documentsModel() const { return home.documentsFolder().getChildFile ("VocalGlaze/models/ggml-base.en.bin"); }

        // Members are built in declaration order: home first, since registry takes it. Destruction
        // runs in reverse, so the view goes before the server.
        ScratchHome home;
        RegistryStandIn registry { home };
        LocalServer server;
        HubView view;
    };
} // namespace

TEST_F (InstallFlow, MainPlugInInstallThenFetchesTheVoiceModel)
{
    setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/GlazeSetup.exe"), sha256Of (quickInstaller)) });
    install (0);
    EXPECT_TRUE (view.isInstalling ("vocalglaze"));

    // The first toast to appear is the install's own result; the model toast replaces it later.
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }));
    EXPECT_EQ (A::toast (view), "Ready to pour. Rescan plug-ins in your DAW.");
    EXPECT_TRUE (A::toastGood (view));

    // The model download runs after the install has finished, so this wait gets a longer limit.
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view) == "Voice model installed: TALK is ready."; }, 15000))
        << "last toast: " << A::toast (view);
    EXPECT_EQ (documentsModel().getSize(), (juce::int64) modelBytes.size());
    // The job's copy in the download folder must be gone once the model is in the documents
    // folder.
    EXPECT_FALSE (home.downloadFolder().getChildFile ("model.bin").exists()) << "the download must not stay behind";
}

// Installers that end with "installed, restart to finish" once counted as failures, and the
// voice model never came.
TEST_F (InstallFlow, RestartNeededIsASuccessAndTheModelStillFollows)
{
    for (const auto* code : { "3010", "1641" })
    {
        const auto installer = StandInInstaller { std::atoi (code) }.bytes();
        const auto path = "/RestartSetup-" + std::string (code) + ".exe";
        server.routes.Get (path, [installer] (const httplib::Request&, httplib::Response& r) { r.set_content (installer, "application/octet-stream"); });
        // Deleting the model forces a fresh fetch. With the model's own bytes in place no fetch
        // happens (see ModelAlreadyThere), so the second iteration would never see a new model
        // toast.
        documentsModel().deleteFile();
        const auto modelToast = juce::String ("Voice model installed: TALK is ready.");

        setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url (path), sha256Of (installer)) });
        install (0);

        // On the second iteration the toast still shows the model text from the first, so this
        // waits for a non-empty toast other than that one: the new install's result.
        ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty() && A::toast (view) != modelToast; })) << code;
        EXPECT_EQ (A::toast (view), "Ready to pour. Windows must restart to finish the install.") << code;
        EXPECT_TRUE (A::toastGood (view)) << code;

        ASSERT_TRUE (pumpUntil ([&] { return A::toast (view) == modelToast; }, 15000))
            << code << ": last toast: " << A::toast (view);
        // The installer thread must have stopped before the next iteration starts another install.
        ASSERT_TRUE (pumpUntil ([&] { return ! A::installer (view).isThreadRunning(); })) << code;
    }
}

// Any file over 100 MB once counted as the model, so whoever could put one there stopped
// the download while the plug-in loaded what they put. Only the model's own bytes count.
namespace
{
    // One row of the table: a file left where the model goes, and whether the install must still
    // fetch the model.
    struct ModelInPlace
    {
        const char* name;
        std::string bytes;
        juce::int64 sparseSize; // > 0: an empty file of this size instead
        bool fetched;
    };

    // gtest prints each parameter by its name, so a failing row is easy to identify in the output.
    void PrintTo (const ModelInPlace& c, std::ostream* out) { *out << c.name; }
} // namespace

class ModelAlreadyThere : public InstallFlow, public ::testing::WithParamInterface<ModelInPlace> {};

TEST_P (ModelAlreadyThere, IsFetchedUnlessItIsTheModel)
{
    const auto& c = GetParam();
    // The stream cannot create missing folders, so the model's parent directory is made first.
    documentsModel().getParentDirectory().createDirectory();
    {
        // The inner scope closes the stream, so the file is complete on disk before the install
        // looks at it.
        juce::FileOutputStream out (documentsModel());
        if (c.sparseSize > 0)
        {
            // Moving to sparseSize - 1 and writing one byte gives a file of exactly sparseSize
            // bytes, e.g. 100000001, without writing them all.
            out.setPosition (c.sparseSize - 1);
            out.writeByte (0);
        }
        else
        {
            out.write (c.bytes.data(), c.bytes.size());
        }
    }

    setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/GlazeSetup.exe"), sha256Of (quickInstaller)) });
    install (0);
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }));
    // When a fetch is expected the test waits up to 15 s for the model toast. Otherwise it waits
    // only 1.5 s, and pumpUntil must return false. The EXPECT compares that result with c.fetched.
    EXPECT_EQ (pumpUntil ([&] { return A::toast (view) == "Voice model installed: TALK is ready."; }, c.fetched ? 15000 : 1500), c.fetched)
        << c.name << ": last toast " << A::toast (view);

    EXPECT_EQ (sawRequestFor ("/model.bin"), c.fetched) << c.name;
    // Every row ends with a 4096-byte model: either the file left in place or the one fetched to
    // replace it.
    EXPECT_EQ (documentsModel().getSize(), (juce::int64) modelBytes.size()) << c.name;
}

// Own bytes mean no fetch. The same size with other bytes, or any file over 100 MB, is fetched and
// replaced.
INSTANTIATE_TEST_SUITE_P (Table, ModelAlreadyThere, ::testing::Values (
    ModelInPlace { "the model's own bytes", modelBytes, 0, false },
    ModelInPlace { "the model's size, other bytes", std::string (modelBytes.size(), 'x'), 0, true },
    ModelInPlace { "a file of more than 100 MB", {}, 100000001, true }));

// A digest of 64 zeros never matches the served bytes, so the job reports a checksum mismatch.
// After 1.5 s more there must still be no request for the model.
TEST_F (InstallFlow, FailedInstallShowsTheWorkersWordsAndFetchesNoModel)
{
    setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/GlazeSetup.exe"), juce::String::repeatedString ("0", 64)) });
    install (0);
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }));
    EXPECT_EQ (A::toast (view), "The download is damaged (checksum mismatch). Try again.");
    EXPECT_FALSE (A::toastGood (view));

    pumpFor (1500);
    EXPECT_FALSE (sawRequestFor ("/model.bin"));
}

// Only the main plug-in's id is followed by the model, so a successful install of another product
// must leave /model.bin unrequested.
TEST_F (InstallFlow, OtherProductsFetchNoModel)
{
    setCatalogue ({ product ("glaze-tune", "GLAZE TUNE", server.url ("/GlazeSetup.exe"), sha256Of (quickInstaller)) });
    install (0);
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }));
    pumpFor (1500);
    EXPECT_FALSE (sawRequestFor ("/model.bin"));
}

//==============================================================================
// Installs asked for while another runs wait their turn; they were once refused.
namespace
{
    // Queues a second install behind a first one that the server holds back until the test sets
    // released.
    struct InstallQueue : InstallFlow
    {
        void SetUp() override
        {
            InstallFlow::SetUp();
            // Records every announcement in order; the tests compare this list with the expected
            // sequence of results.
            view.onAnnouncement = [this] (const juce::String& text) { toasts.add (text); };

            // Answers only once the test lets it go, so the first job is still running while others are asked for.
            // The handler's thread can outlive this part of the fixture: it holds what it reads.
            server.routes.Get ("/HeldSetup.exe", [letGo = released, &held = server] (const httplib::Request&, httplib::Response& r)
                               {
                                   // Checks the shared flag every 10 ms, so setting it in a test
                                   // or in TearDown ends the wait without a server release.
                                   while (! *letGo && ! held.waitForRelease (std::chrono::milliseconds (10))) {}
                                   r.set_content (quickInstaller, "application/octet-stream");
                               });
            server.routes.Get ("/TuneSetup.exe", [] (const httplib::Request&, httplib::Response& r) { r.set_content (quickInstaller, "application/octet-stream"); });

            // Index 0 is the held main plug-in and index 1 the product that answers at once.
            setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/HeldSetup.exe"), sha256Of (quickInstaller)),
                            product ("glaze-tune", "GLAZE TUNE", server.url ("/TuneSetup.exe"), sha256Of (quickInstaller)) });
        }

        // The view outlives this part of the fixture; what it announces while it closes must
        // not reach the toasts gone before it.
        void TearDown() override
        {
            *released = true;
            view.onAnnouncement = nullptr;
        }

        // Paths in the order the server logged them, which shows the order in which jobs ran.
        std::vector<std::string> downloads() const
        {
            std::vector<std::string> paths;
            for (const auto& seen : server.requests())
                paths.push_back (seen.path);
            return paths;
        }

        // Both are needed: the flow can be empty while the installer thread is still finishing,
        // and the reverse.
        bool allEnded() { return ! A::flow (view).hasJobs() && ! A::installer (view).isThreadRunning(); }

        // Switches the view to the myProducts page as a side effect, because the install buttons
        // are read from that page's painted zones.
        std::vector<HubView::Zone> installZonesFor (const juce::String& id)
        {
            view.run ({ {}, Action::showPage, HubView::myProducts });
            A::paint (view);
            return A::zonesFor (view, Action::install, id);
        }

        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
        juce::StringArray toasts;
    };

    const juce::String readyText ("Ready to pour. Rescan plug-ins in your DAW.");
    const juce::String modelText ("Voice model installed: TALK is ready.");
} // namespace

TEST_F (InstallQueue, ASecondInstallWaitsAndTheVoiceModelGoesBetween)
{
    install (0);
    install (1);

    // An empty log means the second install was not refused, since a refusal would have been
    // announced.
    EXPECT_TRUE (toasts.isEmpty()) << "nothing is refused: " << toasts.joinIntoString (" | ");
    EXPECT_EQ (A::installer (view).getProductId(), "vocalglaze") << "the running job is not disturbed";
    EXPECT_TRUE (A::flow (view).isQueued ("glaze-tune"));

    // A waiting product shows one install zone labelled "Queued".
    const auto queued = installZonesFor ("glaze-tune");
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0].label, "Queued");

    // Pressed again, the waiting job's button does nothing more: one run, not two.
    view.run (queued[0]);
    // Pressing the queued zone and installing again must not add a run: /TuneSetup.exe appears
    // only once in downloads().
    install (1);

    *released = true;
    ASSERT_TRUE (pumpUntil ([&] { return toasts.size() >= 3 && allEnded(); }, 20000)) << toasts.joinIntoString (" | ");
    // The model fetch runs between the two jobs, so its toast comes between the two ready toasts.
    EXPECT_EQ (toasts, juce::StringArray (readyText, modelText, readyText));
    EXPECT_EQ (downloads(), (std::vector<std::string> { "/HeldSetup.exe", "/model.bin", "/TuneSetup.exe" }));
    EXPECT_TRUE (installZonesFor ("glaze-tune").at (0).label != "Queued");
}

TEST_F (InstallQueue, CancelEndsTheRunningJobAndTheNextStarts)
{
    install (0);
    install (1);
    // Waits until the held request reaches the server, so the first job is mid-download when it is
    // cancelled.
    ASSERT_TRUE (pumpUntil ([&] { return ! server.requests().empty(); }));

    ASSERT_TRUE (A::flow (view).canCancelInstall());
    view.run ({ {}, Action::cancelInstall, -1, "vocalglaze" });

    ASSERT_TRUE (pumpUntil ([&] { return toasts.size() >= 2 && allEnded(); }, 10000)) << toasts.joinIntoString (" | ");
    // The cancelled job announces "Cancelled.", and the queued one then runs to its ready toast
    // with no model fetched.
    EXPECT_EQ (toasts, juce::StringArray ("Cancelled.", readyText));
    EXPECT_EQ (downloads(), (std::vector<std::string> { "/HeldSetup.exe", "/TuneSetup.exe" })) << "no voice model after a cancelled install";
}

TEST_F (InstallQueue, SignOutDropsWhatWaits)
{
    install (0);
    install (1);
    // Signing out while the first job is held must empty the queue behind it.
    view.run ({ {}, Action::signOut, -1, {} });
    EXPECT_FALSE (A::flow (view).isQueued ("glaze-tune"));

    *released = true;
    // After the first job ends, 1.2 s more pumping gives a dropped job time to show up had it
    // started.
    ASSERT_TRUE (pumpUntil ([&] { return ! toasts.isEmpty() && allEnded(); }, 20000));
    pumpFor (1200);
    const auto paths = downloads();
    EXPECT_EQ (std::count (paths.begin(), paths.end(), "/TuneSetup.exe"), 0) << "nothing installs after signing out";
}

TEST_F (InstallFlow, CancelEndsADownloadWithinASecondAndStartsNothing)
{
    // Half the installer, then silence: the job would wait for the rest until it timed out.
    const auto installer = std::make_shared<const std::string> (quickInstaller + std::string (400000, '#'));
    // The declared length is the full installer, so the client keeps waiting for the rest after
    // the first half arrives.
    server.routes.Get ("/StalledSetup.exe", [this, installer] (const httplib::Request&, httplib::Response& r)
                       {
                           r.set_content_provider (installer->size(), "application/octet-stream",
                                                   [this, installer] (size_t offset, size_t, httplib::DataSink& sink)
                                                   {
                                                       // Any call past offset 0 comes after the first half
                                                       // was written. It holds for up to 20 s and then
                                                       // returns false, which ends the response.
                                                       if (offset > 0)
                                                       {
                                                           server.waitForRelease (std::chrono::seconds (20));
                                                           return false;
                                                       }
                                                       return sink.write (installer->data(), installer->size() / 2);
                                                   });
                       });

    // The digest covers the full padded installer, so only a complete download could pass the
    // check.
    setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/StalledSetup.exe"), sha256Of (*installer)) });
    install (0);
    // Progress above zero means bytes have arrived and the job is in its download phase.
    ASSERT_TRUE (pumpUntil ([&] { return A::installer (view).getProgress() > 0.0f; }));

    const auto zones = cancelZones();
    ASSERT_EQ (zones.size(), 1u) << "one Cancel link while the download runs";
    EXPECT_EQ (zones[0].label, "Cancel");
    EXPECT_EQ (zones[0].param, "vocalglaze");
    EXPECT_TRUE (zones[0].link);

    // Pressed the way a screen reader or the keyboard presses it.
    ZoneElement* cancel = nullptr;
    // Searches the tab order for the Cancel element by its title; the last match wins.
    for (auto* c : A::tabOrder (view))
        if (auto* e = dynamic_cast<ZoneElement*> (c); e != nullptr && e->getTitle() == "Cancel installing Glaze")
            cancel = e;
    // The titles are gathered only for the failure message.
    juce::StringArray titles;
    for (auto* c : A::tabOrder (view))
        titles.add (c->getTitle());
    ASSERT_NE (cancel, nullptr) << "the link needs an element titled with the product it acts on; saw " << titles.joinIntoString (" | ");

    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    // Invokes the press action through the accessibility handler, the same path a screen reader or
    // the keyboard takes.
    cancel->createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }, 5000));
    // The server holds the stream for up to 20 s, so ending within 1000 ms shows the Cancel did
    // not wait for it.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pressed, 1000.0);
    EXPECT_EQ (A::toast (view), "Cancelled.");

    ASSERT_TRUE (pumpUntil ([&] { return ! A::installer (view).isThreadRunning(); }));
    // The zone is read again after the thread has stopped; the link must be gone with the job.
    EXPECT_TRUE (cancelZones().empty()) << "the link goes with the job";
    pumpFor (1500);
    EXPECT_FALSE (sawRequestFor ("/model.bin")) << "a cancelled install is no success for the model to follow";
    EXPECT_FALSE (A::installer (view).isThreadRunning());
}

TEST_F (InstallFlow, NoCancelWhileTheInstallerRuns)
{
    const std::string slowInstaller = StandInInstaller { 0, 2000 }.bytes();
    server.routes.Get ("/SlowRun.exe", [slowInstaller] (const httplib::Request&, httplib::Response& r) { r.set_content (slowInstaller, "application/octet-stream"); });

    setCatalogue ({ product ("glaze-tune", "GLAZE TUNE", server.url ("/SlowRun.exe"), sha256Of (slowInstaller)) });
    install (0);
    // Waits for the installing phase, after the download and check.
    ASSERT_TRUE (pumpUntil ([&] { return A::installer (view).getPhase() == HubInstaller::installing; }));

    EXPECT_TRUE (cancelZones().empty());
    // No link is offered, so the flow's cancelInstall is called directly. The installer still
    // finishes with the ready toast.
    A::flow (view).cancelInstall();

    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }, 10000));
    EXPECT_EQ (A::toast (view), "Ready to pour. Rescan plug-ins in your DAW.") << "a running installer is not interrupted";
}

TEST_F (InstallFlow, AddressesThatAreNotInstallersOpenTheBrowser)
{
    // A non-installer address and an empty one both fall back to the buy page. The toast is
    // checked without pumping, so the fallback happens during install().
    for (const auto* url : { "https://example.invalid/glaze.zip", "" })
    {
        setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", url, {}) });
        install (0);
        EXPECT_EQ (A::toast (view), "Opened the download page in your browser.") << "url '" << url << "'";
        EXPECT_TRUE (A::toastGood (view));
        EXPECT_FALSE (A::installer (view).isThreadRunning());
    }

    // No case may reach the download server.
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (InstallFlow, InstallerAddressesAreRecognisedWhateverTheirCase)
{
    setCatalogue ({ product ("glaze-tune", "GLAZE TUNE", server.url ("/GlazeSetup.EXE"), sha256Of (quickInstaller)) });
    install (0);
    // Either check is enough, because the job may already have made its request or even finished.
    EXPECT_TRUE (A::installer (view).isThreadRunning() || sawRequestFor ("/GlazeSetup.EXE"));
    EXPECT_NE (A::toast (view), "Opened the download page in your browser.");
    // Lets the job end before the fixture is torn down.
    pumpUntil ([&] { return A::toast (view).isNotEmpty(); });
}

// A catalogue address is outside input: what is not an installer named by its path opens
// as a web page, and what is not a plain web page opens nothing at all.
TEST_F (InstallFlow, CatalogueAddressesOpenOnlyAsWebPages)
{
    // opened is empty to mean the catalogue url itself, or null to mean nothing may be launched.
    struct Case
    {
        juce::String url, buyUrl;
        const char* opened; // null: nothing may be launched
        const char* toast;
    };

    // ".exe" after '?' or '#' is not the path's ending, so those open as pages. File, share,
    // search and other non-web schemes are refused, as is an address with characters a shell would
    // read. An empty url falls back to buy_url, which must be a plain web page too.
    const Case cases[] {
        { server.url ("/a.bat?.exe"), {}, "", "Opened the download page in your browser." },
        { server.url ("/page#.exe"), {}, "", "Opened the download page in your browser." },
        { "file:///C:/Windows/System32/calc.exe", {}, nullptr, "That link can't be opened here." },
        { "\\\\host\\share\\x.js", {}, nullptr, "That link can't be opened here." },
        { "search-ms:query=x", {}, nullptr, "That link can't be opened here." },
        { "https://glaze.example/$(touch /tmp/p)", {}, nullptr, "That link can't be opened here." },
        { {}, "ms-settings:privacy", nullptr, "That link can't be opened here." },
        { {}, "https://glaze.example/buy", "https://glaze.example/buy", "Opened the download page in your browser." },
    };

    for (const auto& c : cases)
    {
        // A fresh recorder for each case, so launches are counted per case.
        LaunchRecorder recorder { view };
        auto entry = product ("glaze-tune", "GLAZE TUNE", c.url, sha256Of (quickInstaller));
        entry.getDynamicObject()->setProperty ("buy_url", c.buyUrl);
        setCatalogue ({ entry });
        install (0);

        // For example, the first case expects exactly the server's "/a.bat?.exe" address, the last
        // expects the buy URL, and the refused cases expect an empty list.
        const auto expected = c.opened == nullptr ? juce::StringArray() : juce::StringArray (juce::String (c.opened).isEmpty() ? c.url : juce::String (c.opened));
        EXPECT_EQ (recorder.launched, expected) << c.url << c.buyUrl;
        EXPECT_EQ (A::toast (view), juce::String (c.toast)) << c.url << c.buyUrl;
        // No case starts a download thread.
        EXPECT_FALSE (A::installer (view).isThreadRunning()) << c.url;
    }

    EXPECT_EQ (server.requestCount(), 0u) << "nothing was downloaded";
}

TEST_F (InstallFlow, HostileLinksLaunchNothing)
{
    LaunchRecorder recorder { view };

    // Each address goes through openLink; each must be refused with a toast that is not marked
    // good.
    for (const auto* url : { "file:///etc/passwd", "javascript:alert(1)", "C:\\Windows\\System32\\cmd.exe", "https://x/\" && calc \"" })
    {
        view.run ({ {}, Action::openLink, -1, url });
        EXPECT_EQ (A::toast (view), "That link can't be opened here.") << url;
        EXPECT_FALSE (A::toastGood (view)) << url;
    }

    EXPECT_TRUE (recorder.launched.isEmpty()) << recorder.launched.joinIntoString (" ");

    // A plain https address is launched exactly as given, which shows the recorder does catch
    // launches.
    view.run ({ {}, Action::openLink, -1, "https://glaze.example/support" });
    EXPECT_EQ (recorder.launched, juce::StringArray ("https://glaze.example/support"));
}

// A download host that says it is busy for half a minute: the panel says why it waits and
// for how long, and Cancel during the wait ends the job at once.
TEST_F (InstallFlow, ABusyHostsWaitIsShownAndCancelEndsIt)
{
    // Every request is answered 503 and asked to retry after 30 seconds.
    server.routes.Get ("/BusySetup.exe", [] (const httplib::Request&, httplib::Response& r)
                       {
                           r.status = 503;
                           r.set_header ("Retry-After", "30");
                       });

    setCatalogue ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/BusySetup.exe"), sha256Of (quickInstaller)) });
    install (0);
    // A positive wait means the job has read Retry-After and is waiting instead of failing.
    ASSERT_TRUE (pumpUntil ([&] { return A::installer (view).getBusyHostWaitSeconds() > 0; }));

    // Thirty seconds asked for, and a drawn pause of up to one more.
    EXPECT_TRUE (showsCountdown ("Host busy", 31)) << A::liveTexts (view).joinIntoString (" | ");

    // A screen reader hears the wait from the panel's readout.
    juce::StringArray values;
    // The spec value of each ZoneElement is what a screen reader reads for it.
    for (auto* child : view.getChildren())
        if (auto* element = dynamic_cast<ZoneElement*> (child))
            values.add (element->getSpec().value);
    EXPECT_TRUE (values.joinIntoString (" | ").contains ("the host is busy, trying again in ")) << values.joinIntoString (" | ");

    const auto zones = cancelZones();
    ASSERT_EQ (zones.size(), 1u) << "Cancel stays while the download waits";
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    // Runs the Cancel zone as painted. The job must end in under a second although the host asked
    // for 30.
    view.run (zones[0]);
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty(); }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pressed, 1000.0);
    EXPECT_EQ (A::toast (view), "Cancelled.");
}

// A refresh that waits out a busy service says so where the account's state is shown and
// counts down; the catalogue then comes as usual.
TEST_F (InstallFlow, ABusyServicesWaitIsCountedDownInTheAccountBlock)
{
    // Counts requests. Because the handler runs on a server thread, the counter is atomic.
    std::atomic<int> asked { 0 };
    const auto catalogue = catalogueReply::textOf (catalogueReply::of ({ product ("vocalglaze", "VOCALGLAZE", server.url ("/GlazeSetup.exe"), sha256Of (quickInstaller)) })).toStdString();
    server.routes.Get ("/v1/account/licenses", [&asked, catalogue] (const httplib::Request&, httplib::Response& r)
                       {
                           // The post-increment gives 0 on the first call, which falls through to
                           // the 429 reply; every later call gets the catalogue.
                           if (asked++ > 0)
                               return r.set_content (catalogue, "application/json");

                           r.status = 429;
                           r.set_header ("Retry-After", "2");
                           r.set_content (R"({"ok": false, "message": "Too many requests"})", "application/json");
                       });
    // Points the account service address at this server, so the refresh's requests land on the
    // handler above.
    ScratchHome::setVariable ("GV_HUB_API", server.url());

    view.run ({ {}, Action::refresh, -1, {} });
    ASSERT_TRUE (pumpUntil ([&] { return A::client (view).getBusyServiceWaitSeconds() > 0; }));

    // Two seconds asked for, and up to one more drawn at random.
    EXPECT_TRUE (showsCountdown ("Service busy", 3)) << A::liveTexts (view).joinIntoString (" | ");

    // Waits until no request is in flight. By then exactly two requests were made, the toast says
    // "Up to date." and the countdown is gone.
    ASSERT_TRUE (pumpUntil ([&] { return ! A::requestInFlight (view); }, 10000));
    EXPECT_EQ (asked.load(), 2);
    EXPECT_EQ (A::toast (view), "Up to date.");
    A::paint (view);
    EXPECT_FALSE (A::liveTexts (view).joinIntoString (" | ").contains ("Service busy"));
}
