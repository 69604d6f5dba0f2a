/*
 * Drives HubInstaller against loopback HTTP servers and checks each outcome of a download job:
 * progress reporting, redirects, the name and place of the temporary file, digest checks, refusals
 * before any request, cancellation on destruction, the installer's exit codes, placing a voice
 * model, and free-space limits. Every test builds routes on an InstallerNet fixture's LocalServer,
 * then calls run, which starts the job and pumps the message loop until the result callback
 * arrives. Parameterised suites feed tables of cases through the same body. Most tests end by
 * checking that the download folder is left empty.
 */
#include "install/HubInstaller.h"
#include "install/JobFolder.h"
#include "install/VoiceModel.h"
#include "support/CatalogueReply.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/QuickDownloadRules.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#ifndef _WIN32
 #include <fcntl.h>
 #include <linux/fs.h>
 #include <sys/ioctl.h>
 #include <unistd.h>
#endif

#include <cstdlib>

namespace
{
    // The stand-in installers are signed as the demo maker (Windows checks; elsewhere nothing to check).
    const juce::StringArray demoSigner { catalogueReply::demoSignerPin };

    // Serves `bytes` in slices with a pause between them, so a test can watch the download
    // run; with `announce` false the length is left out (chunked transfer).
    void serveSlowly (httplib::Server& routes, const std::string& path, std::string bytes, bool announce, size_t slice = 16384)
    {
        // The bytes live in a shared_ptr so that the route handler and each content provider copy
        // can reach them for as long as the server keeps a reply open, after this function has
        // returned.
        auto shared = std::make_shared<std::string> (std::move (bytes));
        routes.Get (path, [shared, announce, slice] (const httplib::Request&, httplib::Response& response)
                    {
                        // Called repeatedly by the server with the offset already sent. It writes
                        // at most one slice per call, so 600000 bytes in 16384-byte slices take 37
                        // calls and at least about 74 ms of pauses.
                        const auto provide = [shared, slice] (size_t offset, httplib::DataSink& sink)
                        {
                            // Reaching or passing the end closes the body normally. Returning true
                            // keeps the connection good.
                            if (offset >= shared->size())
                            {
                                sink.done();
                                return true;
                            }

                            std::this_thread::sleep_for (std::chrono::milliseconds (2));
                            // The final slice is clipped to what remains. A false from write, such
                            // as when the client has gone, ends the reply.
                            return sink.write (shared->data() + offset, std::min (slice, shared->size() - offset));
                        };

                        // A content provider with a size sends Content-Length. The chunked
                        // provider sends none, so the client cannot turn the bytes received into a
                        // fraction.
                        if (announce)
                            response.set_content_provider (shared->size(), "application/octet-stream",
                                                           [provide] (size_t offset, size_t, httplib::DataSink& sink) { return provide (offset, sink); });
                        else
                            response.set_chunked_content_provider ("application/octet-stream", provide);
                    });
    }

    // Sets or clears the Linux append-only attribute on a folder and reports whether both ioctls
    // succeeded. It returns false on Windows, or when the folder cannot be opened or the flag
    // cannot be read or written, for example without the privilege to change it.
    bool setAppendOnly (const juce::File& folder, bool on)
    {
#ifdef _WIN32
        juce::ignoreUnused (folder, on);
        return false;
#else
        // O_DIRECTORY makes the open fail unless the path is a directory, so a stray file gets
        // false here rather than a flag change.
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;

        int flags = 0;
        auto ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        // The attribute word is read first and only the append bit is changed, which leaves any
        // other flags already on the folder as they were.
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        ok = ok && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return ok;
#endif
    }
} // namespace

// The download host, played by a loopback server; the temp folder (and with it the
// download folder) and HOME are private to each test.
class InstallerNet : public ::testing::Test
{
protected:
    // Registers a route that sends the whole body at once with a known length, for tests that do
    // not need to watch the transfer.
    void serve (const std::string& path, const std::string& bytes)
    {
        cdn.routes.Get (path, [bytes] (const httplib::Request&, httplib::Response& response)
                        { response.set_content (bytes, "application/octet-stream"); });
    }

    // Starts the job, then runs the message loop until its result arrives, noting the
    // progress the view would have painted meanwhile.
    Outcome run (HubInstaller& installer, const juce::String& url, const juce::String& digest, const juce::File& model = {})
    {
        // A fresh Outcome per call, so a result from an earlier job on the same fixture cannot
        // count as this one's.
        Outcome outcome;
        progressSeen.clear();
        // quickDownloadRules replaces the installer's download rules before start. Set here, it
        // applies to every job the fixture runs.
        installer.setDownloadRules (quickDownloadRules());
        // With no model file, the job is an installer job, and demoSigner is the signer it
        // accepts.
        EXPECT_TRUE (installer.start ("vocalglaze", url, digest, outcome.callback(), model, demoSigner));
        pumpUntil ([&]
                   {
                       // Sampled once per pump of the loop, so progressSeen holds what a view
                       // repainting at that rate would show, in order.
                       progressSeen.push_back (installer.getProgress());
                       return outcome.arrived();
                   });
        return outcome;
    }

    // The voice model's place under the scratch HOME. It is passed as the model file to make a job
    // a model job.
    juce::File model() const { return scratch.home().getChildFile ("Documents/VocalGlaze/models/ggml-base.en.bin"); }

    juce::Array<juce::File> leftInDownloadFolder() const
    {
        // Lists only the download folder's direct children, files and folders alike, without
        // following symlinks. An empty result means the job left nothing behind, not even its own
        // subfolder.
        return scratch.downloadFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    }

    // Gives each test its own HOME and download folder, which later checks on HOME files such as
    // installer-ran rely on.
    ScratchHome scratch;
    LocalServer cdn;
    std::vector<float> progressSeen;
};

// The bool parameter says whether the slow server announces the body's length.
class DownloadProgress : public InstallerNet, public ::testing::WithParamInterface<bool> {};

TEST_P (DownloadProgress, MovesOnlyWhenTheLengthIsKnown)
{
    // True sends Content-Length and false sends a chunked reply.
    const auto announced = GetParam();
    const auto bytes = payload (600000);
    // 600000 bytes in 16 KiB slices with pauses, so the loop has time to sample progress while
    // bytes arrive.
    serveSlowly (cdn.routes, "/models/ggml-base.en.bin", bytes, announced);

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/models/ggml-base.en.bin"), sha256Of (bytes), model());

    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_EQ (outcome.text, "Voice model installed: TALK is ready.");
    EXPECT_EQ (installer.getPhase(), HubInstaller::done);
    EXPECT_TRUE (contentsOf (model()) == bytes);
    EXPECT_TRUE (leftInDownloadFolder().isEmpty());

    // Counts samples strictly between empty and full. The first and last samples, 0 and 1, do not
    // show the bar moving.
    const auto between = std::count_if (progressSeen.begin(), progressSeen.end(), [] (float p) { return p > 0.0f && p < 1.0f; });
    if (announced)
    {
        EXPECT_FLOAT_EQ (installer.getProgress(), 1.0f);
        EXPECT_GT (between, 0) << "the bar moves while the bytes arrive";
        // Progress must never step back between two samples.
        EXPECT_TRUE (std::is_sorted (progressSeen.begin(), progressSeen.end()));
    }
    else
    {
        // Without a length, progress stays at exactly zero, even after success.
        EXPECT_EQ (installer.getProgress(), 0.0f);
        EXPECT_EQ (*std::max_element (progressSeen.begin(), progressSeen.end()), 0.0f) << "no length, no fraction to show";
    }
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutLength, DownloadProgress, ::testing::Bool());

// One row of the failure table: a label for messages, what the server does, and the exact result
// text expected.
struct FailureCase
{
    const char* what;
    enum
    {
        notFound,
        serverError,
        nothingListening,
        cutShort
    } server;
    const char* expected;
};

// Each case makes the same 200000-byte model download fail in a different way and expects the same
// cleanup.
class FailedDownload : public InstallerNet, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (FailedDownload, ReportsAndKeepsNothing)
{
    const auto& c = GetParam();
    const auto bytes = payload (200000);
    auto url = cdn.url ("/files/model.bin");

    switch (c.server)
    {
        // No route is registered, so the loopback server answers 404 itself.
        case FailureCase::notFound:
            break;
        case FailureCase::serverError:
            cdn.routes.Get ("/files/model.bin", [] (const httplib::Request&, httplib::Response& response) { response.status = 500; });
            break;
        case FailureCase::nothingListening:
            // The port is one LocalServer reports as unused, so the connection is refused. The
            // expected text shows such a failure as code 0.
            url = "http://127.0.0.1:" + std::to_string (LocalServer::unusedPort()) + "/files/model.bin";
            break;
        case FailureCase::cutShort:
            // Announces every byte, sends half, and hangs up.
            cdn.routes.Get ("/files/model.bin", [bytes] (const httplib::Request&, httplib::Response& response)
                            {
                                response.set_content_provider (bytes.size(), "application/octet-stream",
                                                               [bytes] (size_t offset, size_t, httplib::DataSink& sink)
                                                               {
                                                                   // The first call writes the first half. The next
                                                                   // call comes at offset half or later and returns
                                                                   // false, so the server drops the connection while
                                                                   // the announced length is still owed.
                                                                   if (offset >= bytes.size() / 2)
                                                                       return false;
                                                                   return sink.write (bytes.data() + offset, bytes.size() / 2);
                                                               });
                            });
            break;
    }

    HubInstaller installer;
    const auto outcome = run (installer, url, sha256Of (bytes), model());

    // c.what labels each failing expectation with its table row.
    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.expected)) << c.what;
    EXPECT_EQ (installer.getPhase(), HubInstaller::failed) << c.what;
    // Indexing an empty juce::Array gives a default File, so the extra message is only meaningful
    // when something was left.
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << c.what << ": " << leftInDownloadFolder()[0].getFullPathName();
    EXPECT_FALSE (model().exists()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, FailedDownload, ::testing::Values (
    FailureCase { "404", FailureCase::notFound, "Download failed (404). Check your internet." },
    FailureCase { "500", FailureCase::serverError, "Download failed (500). Check your internet." },
    FailureCase { "nothing listening", FailureCase::nothingListening, "Download failed (0). Check your internet." },
    FailureCase { "body cut short", FailureCase::cutShort, "Download interrupted. Try again." }));

// Three hops, two relative and one to another host, with the codes 302, 301 and 307, before the
// file is served.
TEST_F (InstallerNet, FollowsARedirectChainAcrossHosts)
{
    LocalServer mirror;
    const auto bytes = payload (300000);
    cdn.routes.Get ("/latest", [] (const httplib::Request&, httplib::Response& response)
                    {
                        response.set_redirect ("/hop", 302);
                        response.set_content ("moved", "text/plain"); // a redirect's own length must not be taken for the file's
                    });
    // Captures mirror by reference. The handler only runs during run below, while mirror is still
    // alive.
    cdn.routes.Get ("/hop", [&] (const httplib::Request&, httplib::Response& response) { response.set_redirect (mirror.url ("/stable"), 301); });
    mirror.routes.Get ("/stable", [] (const httplib::Request&, httplib::Response& response) { response.set_redirect ("/files/ggml-base.en.bin", 307); });
    mirror.routes.Get ("/files/ggml-base.en.bin", [bytes] (const httplib::Request&, httplib::Response& response)
                       { response.set_content (bytes, "application/octet-stream"); });

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/latest"), sha256Of (bytes), model());

    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_TRUE (contentsOf (model()) == bytes);
    // Full progress shows that the length used came from the final reply, not from the five-byte
    // body of the first redirect.
    EXPECT_FLOAT_EQ (installer.getProgress(), 1.0f);
}

// A route to serve, the path requested (which may carry a query), and the file name the download
// is expected to take on disk.
struct FileNameCase
{
    const char* route;
    const char* requested;
    const char* fileName;
};

// The body checks the file's name and place from the server's thread while the download is half
// done.
class DownloadFileNaming : public InstallerNet, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P (DownloadFileNaming, WritesIntoTheDownloadFolderUnderTheUrlsName)
{
    const auto& c = GetParam();
    const auto bytes = payload (100000);
    // Written on the server's thread and read after run returns, hence atomic.
    std::atomic<bool> seen { false };
    juce::File found;

    // The download sits in a folder of its job's own, inside the user's private cache.
    const auto lookForIt = [&]
    {
        // Searches recursively for files with the expected name. Only a match whose grandparent is
        // the download folder counts, that is, one inside a job's own subfolder.
        for (const auto& file : scratch.downloadFolder().findChildFiles (juce::File::findFiles, true, c.fileName))
            if (file.getParentDirectory().getParentDirectory() == scratch.downloadFolder())
                found = file;

        return found.existsAsFile();
    };

    // Half the file, then a look into the download folder from the server's side, then the rest.
    cdn.routes.Get (c.route, [&] (const httplib::Request&, httplib::Response& response)
                    {
                        response.set_content_provider (bytes.size(), "application/octet-stream",
                                                       [&] (size_t offset, size_t, httplib::DataSink& sink)
                                                       {
                                                           // The first call sends the first half. The next call
                                                           // happens only once the client has taken that half,
                                                           // so the file exists with a partial body when it is
                                                           // looked for.
                                                           const auto half = bytes.size() / 2;
                                                           if (offset == 0)
                                                               return sink.write (bytes.data(), half);

                                                           // Polls up to 300 times, 5 ms apart, so about 1.5 s
                                                           // in all, before sending the rest whether or not the
                                                           // file was seen.
                                                           for (int i = 0; i < 300 && ! seen; ++i)
                                                           {
                                                               seen = lookForIt();
                                                               std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                                           }

                                                           return sink.write (bytes.data() + half, bytes.size() - half);
                                                       });
                    });

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url (c.requested), sha256Of (bytes), model());

    EXPECT_TRUE (outcome.ok) << c.requested << ": " << outcome.text;
    EXPECT_TRUE (seen) << c.requested << " should download to " << c.fileName;
    // The File found mid-download must be gone after the job, and so must its job folder.
    EXPECT_FALSE (found.exists()) << "deleted once the job is over";
    EXPECT_FALSE (found.getParentDirectory().exists()) << "and its folder with it";
    EXPECT_TRUE (leftInDownloadFolder().isEmpty());
}

// In order: the URL's last segment kept as given; an empty segment, falling back to the product id
// plus _setup; a query string with encoded characters dropped from the name; and COM1, a reserved
// Windows device name, also falling back.
INSTANTIATE_TEST_SUITE_P (Table, DownloadFileNaming, ::testing::Values (
    FileNameCase { "/dl/GlazeSetup-0.4.2.bin", "/dl/GlazeSetup-0.4.2.bin", "GlazeSetup-0.4.2.bin" },
    FileNameCase { "/dl/", "/dl/", "vocalglaze_setup" },
    FileNameCase { "/dl/setup.bin", "/dl/setup.bin?sig=ab%2Fcd&expires=1", "setup.bin" },
    FileNameCase { "/dl/com1.bin", "/dl/com1.bin", "vocalglaze_setup" }));

// catalogueDigest turns the payload's real digest into the one the catalogue claims. ok and text
// are the expected result.
struct DigestCase
{
    const char* what;
    juce::String (*catalogueDigest) (const juce::String& real);
    bool ok;
    const char* text;
};

// Each case serves the same 150000-byte model and varies only the digest handed to start.
class DigestCheck : public InstallerNet, public ::testing::WithParamInterface<DigestCase> {};

TEST_P (DigestCheck, ComparesTheFileOnDiskWithTheCatalogue)
{
    const auto& c = GetParam();
    const auto bytes = payload (150000);
    serve ("/files/ggml-base.en.bin", bytes);

    HubInstaller installer;
    // The digest passes through the case's function before start, so each row tests one way the
    // catalogue's value may differ from the truth.
    const auto outcome = run (installer, cdn.url ("/files/ggml-base.en.bin"), c.catalogueDigest (sha256Of (bytes)), model());

    EXPECT_EQ (outcome.ok, c.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.text)) << c.what;
    // The model exists exactly when the job succeeded, so a mismatch never leaves a file in place.
    EXPECT_EQ (model().existsAsFile(), c.ok) << c.what;
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << c.what;
}

// Rows: unchanged; upper case with surrounding blanks, still accepted; a well-formed digest of
// other bytes, rejected after download; one character short, rejected as invalid; empty for a
// model job, accepted without a check.
INSTANTIATE_TEST_SUITE_P (Table, DigestCheck, ::testing::Values (
    DigestCase { "as given", [] (const juce::String& real) { return real; }, true, "Voice model installed: TALK is ready." },
    DigestCase { "capitals and blanks around", [] (const juce::String& real) { return " \t" + real.toUpperCase() + "  "; }, true,
                 "Voice model installed: TALK is ready." },
    DigestCase { "another file's digest", [] (const juce::String&) { return sha256Of ("something else"); }, false,
                 "The download is damaged (checksum mismatch). Try again." },
    DigestCase { "one digit short", [] (const juce::String& real) { return real.dropLastCharacters (1); }, false,
                 "This download can't be verified (the catalogue's checksum is not valid)." },
    DigestCase { "none for a model: not checked", [] (const juce::String&) { return juce::String(); }, true,
                 "Voice model installed: TALK is ready." }));

TEST_F (InstallerNet, AnInstallerWithoutADigestIsNeverFetched)
{
    serve ("/files/setup.exe", StandInInstaller {}.bytes());

    // An empty digest and one of blanks alone count the same: no checksum.
    for (const auto* digest : { "", "   " })
    {
        HubInstaller installer;
        // No model file makes this an installer job. Unlike the model case in the digest table, a
        // missing digest refuses it.
        const auto outcome = run (installer, cdn.url ("/files/setup.exe"), digest);

        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.text, "This download can't be verified (no checksum in the catalogue).");
        EXPECT_EQ (installer.getPhase(), HubInstaller::failed);
    }

    // Zero requests shows the refusal came before any connection. The missing marker shows nothing
    // ran.
    EXPECT_EQ (cdn.requestCount(), 0u);
    EXPECT_FALSE (scratch.home().getChildFile ("installer-ran").exists());
}

// A digest of the wrong shape can never match, so fetching on its word would only fill
// the disk; nothing is asked of the server.
TEST_F (InstallerNet, ADigestOfTheWrongShapeFetchesNothing)
{
    serve ("/files/setup.exe", StandInInstaller {}.bytes());

    // Each is refused on shape: four characters; a sha256: prefix before 64 hex characters; and 64
    // characters whose last is not a hex digit.
    for (const auto* digest : { "0000", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ag" })
    {
        // Each digest is tried as an installer job (empty File) and as a model job, and both must
        // be refused.
        for (const auto& job : { juce::File(), model() })
        {
            HubInstaller installer;
            const auto outcome = run (installer, cdn.url ("/files/setup.exe"), digest, job);

            EXPECT_FALSE (outcome.ok) << digest;
            EXPECT_EQ (outcome.text, "This download can't be verified (the catalogue's checksum is not valid).") << digest;
        }
    }

    EXPECT_EQ (cdn.requestCount(), 0u);
    EXPECT_FALSE (scratch.home().getChildFile ("installer-ran").exists());
}

TEST_F (InstallerNet, StartIsRefusedWhileAJobRunsAndWithoutAnAddress)
{
    HubInstaller installer;
    // An empty address is refused at once. The job stays idle and no worker thread starts.
    EXPECT_FALSE (installer.start ("vocalglaze", "", "00", {}, model()));
    EXPECT_EQ (installer.getPhase(), HubInstaller::idle);
    EXPECT_FALSE (installer.isThreadRunning());

    // Shared with the server's thread, which may still be sending when this body returns.
    const auto bytes = std::make_shared<const std::string> (payload (400000));
    cdn.routes.Get ("/files/big.bin", [this, bytes] (const httplib::Request&, httplib::Response& response)
                    {
                        response.set_content_provider (bytes->size(), "application/octet-stream",
                                                       [this, bytes] (size_t offset, size_t, httplib::DataSink& sink)
                                                       {
                                                           // After the first write, the handler waits up to 20
                                                           // s for the server's release. A release ends the
                                                           // reply; a timeout sends another 100000 bytes.
                                                           // Either way the download is still open when the
                                                           // second start is tried.
                                                           if (offset > 0 && cdn.waitForRelease (std::chrono::seconds (20)))
                                                               return false;
                                                           return sink.write (bytes->data() + offset, 100000);
                                                       });
                    });

    // Kept in a shared_ptr captured by the callback, because the callback may be posted after this
    // test body has returned.
    auto first = std::make_shared<Outcome>();
    ASSERT_TRUE (installer.start ("vocalglaze", cdn.url ("/files/big.bin"), sha256Of (*bytes),
                                  [first] (bool ok, juce::String text) { first->callback() (ok, text); }, model()));
    // Progress above zero proves the first 100000 bytes arrived and the job is mid-download.
    ASSERT_TRUE (pumpUntil ([&] { return installer.getProgress() > 0.0f; }));

    Outcome second;
    // A second start on a busy worker is refused. The checks that follow show the running job's
    // product, model file and phase untouched, and the second callback never called.
    EXPECT_FALSE (installer.start ("hub", cdn.url ("/files/other.bin"), "11", second.callback(), {}));
    EXPECT_EQ (installer.getProductId(), "vocalglaze");
    EXPECT_EQ (installer.getModelFile(), model());
    EXPECT_TRUE (installer.isModelJob());
    EXPECT_EQ (installer.getPhase(), HubInstaller::downloading);
    EXPECT_FALSE (second.arrived());
}

// The view owns the worker and guards its callback with a SafePointer, as the install flow does.
struct Owner : juce::Component
{
    // Destroyed together with its Owner, which is how the test ends the worker mid-job.
    HubInstaller installer;
    // Incremented by the callback only while the SafePointer still finds the Owner alive.
    int resultsSeen = 0;
};

TEST_F (InstallerNet, DestroyingTheWorkerMidDownloadEndsAtOnce)
{
    // Shared with the server's thread, which may still be sending when this body returns.
    const auto bytes = std::make_shared<const std::string> (payload (10000000));
    cdn.routes.Get ("/files/big.bin", [this, bytes] (const httplib::Request&, httplib::Response& response)
                    {
                        // Sends a first part, then goes quiet without closing: a read now blocks.
                        response.set_content_provider (bytes->size(), "application/octet-stream",
                                                       [this, bytes] (size_t offset, size_t, httplib::DataSink& sink)
                                                       {
                                                           // Any call after the first write blocks the server
                                                           // for up to 30 s, leaving the client's read waiting
                                                           // on an open connection.
                                                           if (offset > 0)
                                                           {
                                                               cdn.waitForRelease (std::chrono::seconds (30));
                                                               return false;
                                                           }
                                                           // One 100000-byte write out of a 10 MB announced
                                                           // length, so the transfer cannot finish by itself.
                                                           return sink.write (bytes->data(), 100000);
                                                       });
                    });

    auto owner = std::make_unique<Owner>();
    auto posted = std::make_shared<Outcome>();
    // Tracks the Owner and turns null once it is deleted. The callback uses it to avoid touching a
    // destroyed Owner.
    juce::Component::SafePointer<Owner> safe (owner.get());

    ASSERT_TRUE (owner->installer.start ("vocalglaze", cdn.url ("/files/big.bin"), sha256Of (*bytes),
                                         [safe, posted] (bool ok, juce::String text)
                                         {
                                             posted->callback() (ok, text);
                                             if (auto* alive = safe.getComponent())
                                                 ++alive->resultsSeen;
                                         },
                                         model()));
    ASSERT_TRUE (pumpUntil ([&] { return owner->installer.getProgress() > 0.0f; }));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Destroying the Owner destroys its HubInstaller. The time this takes is how long closing
    // would block.
    owner.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (took, 3000.0) << "a stalled read must not hold up closing the Hub";
    // The result is still posted after destruction, within 3 s, and it reads as a cancellation.
    ASSERT_TRUE (pumpUntil ([&] { return posted->arrived(); }, 3000));
    EXPECT_FALSE (posted->ok);
    EXPECT_EQ (posted->text, "Cancelled.");
    // The SafePointer is null, so the late callback must have skipped the increment.
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << "the partial download is deleted";
    EXPECT_FALSE (model().exists());
}

// Bytes to serve as the installer, the expected result, and whether its run leaves the
// installer-ran marker in HOME.
struct ExitCase
{
    const char* what;
    std::string installer;
    bool ok;
    const char* text;
    bool ran;
};

class InstallerExit : public InstallerNet, public ::testing::WithParamInterface<ExitCase> {};

// POSIX exit codes are one byte; the stand-in gives 3010 and 1641 back whole, as Windows
// reports them. A child killed by a signal is reported as 128 + the signal number.
TEST_P (InstallerExit, SucceedsOnExitCodeZeroOrWhenARestartFinishesTheInstall)
{
    const auto& c = GetParam();
    // The installer's digest matches, so every case reaches the step that runs it.
    serve ("/files/GlazeSetup.exe", c.installer);

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/files/GlazeSetup.exe"), sha256Of (c.installer));

    EXPECT_EQ (outcome.ok, c.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.text)) << c.what;
    // Phase follows the result: done on success, failed otherwise.
    EXPECT_EQ (installer.getPhase(), c.ok ? HubInstaller::done : HubInstaller::failed) << c.what;
    EXPECT_EQ (scratch.home().getChildFile ("installer-ran").existsAsFile(), c.ran) << c.what;
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << c.what << ": the installer file is deleted afterwards";
}

// Builds the table at runtime because the std::string installers are made by StandInInstaller, and
// the rows differ by platform.
static std::vector<ExitCase> exitCases()
{
    std::vector<ExitCase> cases {
        { "exit 0", StandInInstaller { 0 }.bytes(), true, "Installed. Rescan plug-ins in your DAW.", true },
        { "exit 3", StandInInstaller { 3 }.bytes(), false, "The installer stopped (code 3).", true },
        { "exit 3010", StandInInstaller { 3010 }.bytes(), true, HubInstaller::restartNeededText, true },
        { "exit 1641", StandInInstaller { 1641 }.bytes(), true, HubInstaller::restartNeededText, true },
    };
#ifdef _WIN32
    cases.push_back ({ "not a program at all", "no executable format\n", false, "This download is not a Windows program.", false });
#else
    // A shell script that drops the marker in HOME before its ending line, so every row built from
    // it shows the installer started.
    const auto script = [] (const std::string& ending) { return "#!/bin/sh\necho ran > \"$HOME/installer-ran\"\n" + ending + "\n"; };
    // $$ is the shell's own pid. SIGKILL is signal 9, giving 128 + 9 = 137.
    cases.push_back ({ "killed", script ("kill -KILL $$"), false, "The installer stopped (code 137).", true });
    // SIGSEGV is signal 11, giving 128 + 11 = 139.
    cases.push_back ({ "crashed", script ("kill -SEGV $$"), false, "The installer stopped (code 139).", true });
    // No #! line and no binary header, so it fails to start at all and leaves no marker.
    cases.push_back ({ "not a program at all", "no interpreter line, no executable format\n", false, "Could not start the installer.", false });
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, InstallerExit, ::testing::ValuesIn (exitCases()));

TEST_F (InstallerNet, AModelReplacesTheOldOneInAFolderMadeForIt)
{
    const auto bytes = payload (120000);
    serve ("/files/ggml-base.en.bin", bytes);
    // The model's folder is made first so that an older model can sit at the target path before
    // the job.
    model().getParentDirectory().createDirectory();
    model().replaceWithText ("an older model");

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/files/ggml-base.en.bin"), sha256Of (bytes), model());

    EXPECT_TRUE (outcome.ok) << outcome.text;
    // The new bytes replace the older text file at the same path.
    EXPECT_TRUE (contentsOf (model()) == bytes);
    EXPECT_TRUE (leftInDownloadFolder().isEmpty());
}

// The move fails whenever the download cannot leave its folder; an append-only folder
// (ext4, needs the right to set the flag) lets files be created and read but never moved
// or deleted, so the copy is what puts the model in place, and the download stays behind.
TEST_F (InstallerNet, WhenTheMoveFailsTheModelIsCopied)
{
    const auto bytes = payload (120000);
    // Set on the server's thread once a job folder has the flag, then read here to decide whether
    // to skip.
    std::atomic<bool> appendOnly { false };
    juce::File jobFolder;

    // Half the model, then the job's folder made append-only from the server's side.
    cdn.routes.Get ("/files/ggml-base.en.bin", [&] (const httplib::Request&, httplib::Response& response)
                    {
                        response.set_content_provider (bytes.size(), "application/octet-stream",
                                                       [&] (size_t offset, size_t, httplib::DataSink& sink)
                                                       {
                                                           const auto half = bytes.size() / 2;
                                                           if (offset == 0)
                                                               return sink.write (bytes.data(), half);

                                                           // Runs after the first half is on disk, so the job's
                                                           // folder exists. Every child of the download folder
                                                           // that accepts the flag is marked and remembered.
                                                           for (const auto& folder : leftInDownloadFolder())
                                                               if (setAppendOnly (folder, true))
                                                               {
                                                                   jobFolder = folder;
                                                                   appendOnly = true;
                                                               }

                                                           return sink.write (bytes.data() + half, bytes.size() - half);
                                                       });
                    });

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/files/ggml-base.en.bin"), sha256Of (bytes), model());

    // Without the privilege to set the flag, the move would succeed, so the test has nothing to
    // show.
    if (! appendOnly)
        GTEST_SKIP() << "cannot make the download folder append-only here";

    // Clears the flag before the checks so that ScratchHome can remove the folder afterwards.
    setAppendOnly (jobFolder, false);

    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_EQ (outcome.text, "Voice model installed: TALK is ready.");
    EXPECT_TRUE (contentsOf (model()) == bytes);
    // Exactly one file is left in the job folder: the download, which could be neither moved nor
    // deleted.
    EXPECT_EQ (jobFolder.getNumberOfChildFiles (juce::File::findFiles), 1) << "the download could not leave its folder, so the model is a copy";
}

TEST_F (InstallerNet, AModelThatCannotBePlacedIsReported)
{
    const auto bytes = payload (120000);
    serve ("/files/ggml-base.en.bin", bytes);
    // create() makes the missing parent folders, so the model's path becomes a folder that is not
    // empty.
    model().getChildFile ("in-the-way").create(); // a folder, not empty, holds the model's name

    HubInstaller installer;
    const auto outcome = run (installer, cdn.url ("/files/ggml-base.en.bin"), sha256Of (bytes), model());

    EXPECT_FALSE (outcome.ok);
    // The message names the model's full path.
    EXPECT_EQ (outcome.text, "Could not save to " + model().getFullPathName());
    // The download is still cleaned up when placing the model fails.
    EXPECT_TRUE (leftInDownloadFolder().isEmpty());
}

TEST_F (InstallerNet, AnUnwritableDownloadFolderIsReported)
{
    serve ("/files/ggml-base.en.bin", payload (1000));
    // Makes the parent so that a plain file can take the download folder's own path.
    scratch.downloadFolder().getParentDirectory().createDirectory();
    ASSERT_TRUE (scratch.downloadFolder().replaceWithText ("a file where the folder should be"));

    HubInstaller installer;
    // An empty digest is allowed for a model job, so the job reaches the point of writing the
    // download.
    const auto outcome = run (installer, cdn.url ("/files/ggml-base.en.bin"), "", model());

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "Cannot write the download to " + scratch.downloadFolder().getFullPathName());
}

// Closing the Hub while an installer (or, on Windows, its elevation prompt) is up: the
// worker stops waiting at once and leaves the installer to finish alone. It used to wait
// 15 s and then kill its own thread inside the wait.
TEST_F (InstallerNet, ClosingWhileAnInstallerRunsStopsWaitingAtOnce)
{
    const auto release = scratch.home().getChildFile ("release");
    StandInInstaller waiting;
    waiting.waitsForRelease = true;
    const auto script = waiting.bytes();
    serve ("/files/GlazeSetup.exe", script);

    auto owner = std::make_unique<Owner>();
    auto posted = std::make_shared<Outcome>();

    ASSERT_TRUE (owner->installer.start ("vocalglaze", cdn.url ("/files/GlazeSetup.exe"), sha256Of (script),
                                         [posted] (bool ok, juce::String text) { posted->callback() (ok, text); }, {}, demoSigner));
    // The marker shows the installer is running. The phase check then confirms the worker is
    // waiting in installing.
    ASSERT_TRUE (pumpUntil ([&] { return scratch.home().getChildFile ("installer-ran").existsAsFile(); }));
    ASSERT_EQ (owner->installer.getPhase(), HubInstaller::installing);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    owner.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    // Destruction must return in under 2 s while the installer is still waiting.
    EXPECT_LT (took, 2000.0) << "closing must not wait for the installer";
    ASSERT_TRUE (pumpUntil ([&] { return posted->arrived(); }, 3000));
    EXPECT_EQ (posted->text, "Cancelled.");

    // Lets the installer go on. The test then expects it to reach its own end after the worker has
    // gone.
    release.replaceWithText ("go");
    EXPECT_TRUE (pumpUntil ([&] { return scratch.home().getChildFile ("installer-finished").existsAsFile(); }, 5000))
        << "the installer goes on to its end on its own";

    // On Windows the installer's own file stays in use for the moment between its last
    // write and its exit.
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                // Called on every pump until the folder is empty, since the
                                // installer's file can stay in use briefly after its last write.
                                JobFolder::removeLeftovers();
                                return leftInDownloadFolder().isEmpty();
                            }, 5000))
        << "the next start sweeps what the run left";
}

// Installs that failed late, on a full disk, once the download had filled it.
class FreeSpace : public InstallerNet
{
protected:
    // Replaces the worker's free-space query with a constant, whatever volume it is asked about.
    static void pretendFree (HubInstaller& worker, juce::int64 bytes)
    {
        worker.setFreeSpaceQuery ([bytes] (const juce::File&) { return bytes; });
    }

    juce::String noRoomFor (const char* megabytes) const
    {
        // The expected refusal: megabytes needed and the volume name of the job folder root, as
        // the platform reports it.
        return "Not enough free space: " + juce::String (megabytes) + " MB needed on " + platform::volumeNameOf (JobFolder::root()) + ".";
    }
};

TEST_F (FreeSpace, TheRepliesLengthIsCheckedBeforeAnythingIsWritten)
{
    // The 2500000 argument sets the size used by every case below.
    const auto installer = StandInInstaller { 0, 0, false, 2500000 }.bytes();
    serve ("/files/GlazeSetup.exe", installer);

    struct Case
    {
        juce::int64 free;
        bool ok;
    };

    // 2500000 free and 18500000 free both fail, while 40000000 passes, so the check asks for more
    // than 18.5 MB. A query answer of -1 also passes.
    for (const auto& c : { Case { 2500000, false }, Case { 2500000 + 16000000, false }, Case { 40000000, true }, Case { -1, true } })
    {
        HubInstaller worker;
        pretendFree (worker, c.free);
        const auto outcome = run (worker, cdn.url ("/files/GlazeSetup.exe"), sha256Of (installer));

        EXPECT_EQ (outcome.ok, c.ok) << c.free << " bytes free: " << outcome.text;
        if (! c.ok)
        {
            // The message states 3 MB for the 2500000 used here, which is a rounded figure, not
            // the full amount the check requires.
            EXPECT_EQ (outcome.text, noRoomFor ("3")) << c.free;
            EXPECT_FALSE (scratch.home().getChildFile ("installer-ran").exists()) << c.free;
        }
        // Removes the marker left by a passing case so that the next failing case can check it
        // afresh.
        scratch.home().getChildFile ("installer-ran").deleteFile();
    }
}

TEST_F (FreeSpace, TheModelsKnownSizeIsCheckedBeforeAnyRequest)
{
    // The body is not the model at all, which is harmless because no request is expected.
    serve ("/files/ggml-base.en.bin", "not the model");
    HubInstaller worker;
    pretendFree (worker, 100 * 1000 * 1000);
    // voiceModel::sha256 marks the download as the known model, whose size is checked before any
    // request.
    const auto outcome = run (worker, cdn.url ("/files/ggml-base.en.bin"), voiceModel::sha256, model());

    EXPECT_FALSE (outcome.ok);
    // 148 MB is refused with 100 MB free, and the request count stays at zero.
    EXPECT_EQ (outcome.text, noRoomFor ("148"));
    EXPECT_EQ (cdn.requestCount(), 0u);
    EXPECT_FALSE (model().exists());
}

// A length near 2^63 once wrapped round when the margin was added to it and passed the
// check; a length past 2^64 wrapped already while it was read. Each is refused as what it
// is, before a byte is written, whether it comes as the whole length or as a resumed
// download's total.
TEST_F (FreeSpace, ALengthBeyondAnyDiskIsRefusedAsSuch)
{
    // Where the first reply breaks off when a resume is to follow. The 206 reply then carries the
    // rest from this offset.
    constexpr size_t cut = 60000;
    const auto bytes = payload (100000);

    struct Case
    {
        const char* name;
        size_t length;     // announced for the whole file; 0: the file's own length
        const char* total; // the total a resumed answer announces; null: no resume
    };

    const Case cases[] {
        { "a length near 2^63", 9223372036854775000ull, nullptr },
        { "the largest 64-bit length", 18446744073709551615ull, nullptr },
        { "a resumed download's total near 2^63", 0, "9223372036854775000" },
        { "a resumed download's total past 2^64", 0, "18446744073709551617" },
    };

    for (const auto& c : cases)
    {
        // A fresh server per case, so each case's routes and request count start clean.
        LocalServer host;
        host.routes.Get ("/files/GlazeSetup.exe", [&c, &bytes] (const httplib::Request& request, httplib::Response& response)
                         {
                             // Clearing the parsed ranges stops httplib from serving the Range
                             // request itself, so this handler's own 206 and Content-Range reach
                             // the client.
                             const_cast<httplib::Request&> (request).ranges.clear();
                             // Every reply carries the same ETag, so the resumed part comes from
                             // the same version of the file as the first.
                             response.set_header ("ETag", "\"v1\"");

                             if (request.has_header ("Range"))
                             {
                                 response.status = 206;
                                 // The range is the real one, but the total after the slash is the
                                 // case's oversized figure.
                                 response.set_header ("Content-Range", "bytes " + std::to_string (cut) + "-" + std::to_string (bytes.size() - 1) + "/" + c.total);
                                 response.set_content (bytes.substr (cut), "application/octet-stream");
                                 return;
                             }

                             // The whole file, broken off part way when a resume is to follow.
                             const auto end = c.total != nullptr ? cut : bytes.size();
                             // The announced length is either the case's huge value or, for a
                             // resume case, the true 100000.
                             response.set_content_provider (c.length != 0 ? c.length : bytes.size(), "application/octet-stream",
                                                            [&bytes, end] (size_t offset, size_t, httplib::DataSink& sink)
                                                            {
                                                                // Returns false once the end is reached, closing the
                                                                // connection whether or not the announced length has
                                                                // been met.
                                                                return offset < end && sink.write (bytes.data() + offset, end - offset);
                                                            });
                         });

        HubInstaller worker;
        // 100 GB free is far more than the real payload needs, so only the oversized length can
        // cause the refusal.
        pretendFree (worker, 100LL * 1000 * 1000 * 1000);
        const auto outcome = run (worker, host.url ("/files/GlazeSetup.exe"), sha256Of (bytes));

        EXPECT_FALSE (outcome.ok) << c.name;
        // Every case gets the same message, not a free-space refusal, which shows each length is
        // caught as impossible rather than as merely too large for this disk.
        EXPECT_EQ (outcome.text, "The server announced a download larger than any disk holds.") << c.name;
        EXPECT_FALSE (scratch.home().getChildFile ("installer-ran").exists()) << c.name;
    }
}

// The real query on a real small volume: a tmpfs of 1 MB where downloads are made, private
// to the user as the download root must be.
TEST_F (FreeSpace, ASmallRealVolumeIsRefused)
{
    // The download root must exist before a tmpfs can be mounted on it.
    const auto root = JobFolder::root();
    root.createDirectory();
#ifdef _WIN32
    GTEST_SKIP() << "a volume of 1 MB needs a tmpfs mount";
#else
    // Mounting needs root, which is checked first. mode=0700 keeps the mount private to the user,
    // as the download root requires.
    if (::geteuid() != 0 || std::system (("mount -t tmpfs -o size=1m,mode=0700 tmpfs '" + root.getFullPathName().toStdString() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";

    // The 100000 argument sets the size for this run, far below the 1 MB volume.
    const auto installer = StandInInstaller { 0, 0, false, 100000 }.bytes();
    serve ("/files/GlazeSetup.exe", installer);

    HubInstaller worker;
    const auto outcome = run (worker, cdn.url ("/files/GlazeSetup.exe"), sha256Of (installer));
    // The volume name is read while the mount is still in place, then the unmount runs before any
    // expectation can fail.
    const auto volume = platform::volumeNameOf (root);
    std::system (("umount '" + root.getFullPathName().toStdString() + "'").c_str());

    EXPECT_FALSE (outcome.ok);
    // The real query on a 1 MB volume refuses even this small file, and the message gives 1 MB as
    // needed.
    EXPECT_EQ (outcome.text, "Not enough free space: 1 MB needed on " + root.getFullPathName() + ".");
    // On this mount the volume name is the mount point itself, the root's own path.
    EXPECT_TRUE (volume == root.getFullPathName()) << "the mount point names the volume: " << volume;
    EXPECT_FALSE (scratch.home().getChildFile ("installer-ran").exists());
#endif
}
