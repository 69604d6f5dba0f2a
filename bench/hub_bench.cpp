// The in-process figures of scripts/bench.sh: painting every screen into an image the
// size of the window, painting long catalogues, the install worker's download against
// curl, and the download check against openssl. Comparisons are measured side by side,
// in turns, because absolute times drift on shared machines.
//
//   hub_bench --work DIR --rows FILE [--frames N] [--rounds N] [--only paint|catalogue|transfer]
//
// Details go to stdout; one line per figure (figure, measured, goal, met) goes to the
// rows file, tab-separated, for the script's final table.

#include "app/ScaledHub.h"
#include "install/FileDigest.h"
#include "install/HubInstaller.h"
#include "look/Backdrop.h"
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"

#include <juce_cryptography/juce_cryptography.h>

#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace juce
{
    // JUCE's own message pump step; modal loops are compiled out of this build.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
    using Clock = std::chrono::steady_clock;

    // The voice model's size, so the transfer is the one a user waits for.
    constexpr juce::int64 modelBytes = 147964211;
    // Times how long the Hub takes to paint its screens, check a catalogue, download a file and
    // hash it, and records each figure against a goal. main reads the options and points the
    // environment at the work folder. It then starts JUCE and runs the chosen groups. Each bench
    // function builds its own Painter, FileServer or HubInstaller, takes the median of repeated
    // timings, and adds its result to one shared Rows. Rows is written once, at the end. The
    // transfer figures all use one generated model file and its digest; FileServer serves that
    // file to curl and to the installer in turns.
    constexpr double paintGoalMs = 4.0;
    // Applies to the slowest screen's full frame at window scale. It is tighter than paintGoalMs,
    // which each screen is checked against on its own.
    constexpr double fullFrameGoalMs = 2.5;
    // Ratio of a full frame to the sum of the backdrop alone and the content alone. A value near
    // 1.0 means that putting the two together costs almost nothing extra.
    constexpr double overBackdropAndContentGoal = 1.5;
    // The 200-product page may take at most this many times as long as the same page with the demo
    // catalogue.
    constexpr double catalogueGoalRatio = 3.0;
    constexpr double longCatalogueGoalRatio = 1.3;
    constexpr double overlayAnewGoalMs = 6.0;
    // The Hub's download rate must be at least 90 % of curl's rate, both taken as medians over the
    // same rounds.
    constexpr double downloadGoalRatio = 0.9;
    // The Hub's SHA-256 rate must be at least 80 % of openssl's rate once openssl's start-up time
    // is taken off.
    constexpr double digestGoalRatio = 0.8;
    // The scale the window is painted at for every "@1.6" figure; the figure names spell the
    // number out themselves.
    constexpr float windowScale = 1.6f;

    double secondsSince (Clock::time_point start)
    {
        // Converts to seconds as a double, so callers multiply by 1000 for milliseconds.
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // Takes its argument by value, so sorting does not disturb the caller's vector. For [3, 1, 2]
    // the middle of the sorted values gives 2. For [4, 1, 3, 2] the two middle values give 2.5.
    double median (std::vector<double> values)
    {
        // An empty set gives 0.0, for example when every optional round failed.
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        const auto mid = values.size() / 2;
        return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
    }

    // juce::String (double, 0) would print every digit, not none.
    juce::String fixed (double value, int decimals)
    {
        // For example, fixed (4.0, 0) gives "4" and fixed (1.234, 2) gives "1.23".
        return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    }

    //==============================================================================
    class Rows
    {
    public:
        // Records a figure that has a goal. met becomes "yes" or "NO", so failures stand out in
        // the final table.
        void add (const juce::String& figure, const juce::String& measured, const juce::String& goal, bool met)
        {
            line (figure, measured, goal, met ? "yes" : "NO");
        }

        // A figure with no goal of its own: a trend or a point of comparison.
        void note (const juce::String& figure, const juce::String& measured, const juce::String& remark)
        {
            line (figure, measured, remark, "-");
        }

        // Writes the file in one go with a newline after every row, no byte-order mark and "\n"
        // line endings. The script splits the file on tabs. Returns false when the file cannot be
        // written, and main turns that into exit status 1.
        bool write (const juce::File& file) const { return file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n"); }

    private:
        // Every row has exactly four tab-separated fields, in order: figure, measured, goal or
        // remark, met. Fields must not contain tabs of their own.
        void line (const juce::String& figure, const juce::String& measured, const juce::String& goal, const juce::String& met)
        {
            lines.add (figure + "\t" + measured + "\t" + goal + "\t" + met);
        }

        // Rows are kept in the order the benches add them, which is the order the final table
        // shows.
        juce::StringArray lines;
    };

    // With returnIfNoPendingMessages set, the call returns false once the queue is empty. The loop
    // therefore drains every posted message and then returns instead of blocking.
    void pumpMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    //==============================================================================
    // Paints the window's content the way the peer does: the scaled holder with the view
    // inside it, into one image of the window's size that is reused from frame to frame.
    struct Painter
    {
        // Stopping the view's own animation means the only thing that moves it on is advanceFrame,
        // so every measured frame follows exactly one step.
        explicit Painter (float scale)
        {
            hub.setScale (scale);
            hub.getView().stopAnimating();
        }

        // Returns the median time of painting the whole holder, in milliseconds. The image is
        // allocated once and cleared to transparent, so allocation is never timed.
        double medianFrameMs (int frames)
        {
            // The image is sized to the holder after setScale, so at 1.6 it is the window's size
            // multiplied by 1.6.
            juce::Image image (juce::Image::ARGB, hub.getWidth(), hub.getHeight(), true);
            std::vector<double> times;
            // Discarded frames, so first-time costs such as caches filling do not skew the median.
            constexpr int warmUp = 3;

            for (int i = 0; i < warmUp + frames; ++i)
            {
                // What the 30 Hz timer does between frames: the animations move on.
                hub.getView().advanceFrame();

                // Only the paint is timed; advanceFrame happens before the clock starts.
                const auto start = Clock::now();
                {
                    // The Graphics lives in its own scope and is destroyed before the time is
                    // read, so any work done when the context ends is counted in the frame.
                    juce::Graphics g (image);
                    hub.paintEntireComponent (g, true);
                }

                if (i >= warmUp)
                    times.push_back (secondsSince (start) * 1000.0);
            }

            // For example, with frames at 60 there are 63 paints, and the median is taken over the
            // last 60.
            return median (times);
        }

        HubView& view() { return hub.getView(); }

        // Screenshot mode lets applyShotState and applyShotCatalogue put the view straight into a
        // chosen state.
        ScaledHub hub { HubView::Mode::screenshot };
    };

    struct Screen
    {
        // The label used on stdout and in the row names.
        const char* name;
        // The state name passed to HubView::applyShotState.
        const char* state;
        // The page passed alongside the state. The table uses 0 for the screens that come before
        // the signed-in pages.
        int page;
    };

    // Each entry is painted three times by benchScreens: at 1.0, at window scale, and at window
    // scale without the backdrop.
    const Screen screens[] {
        { "splash", "splash", 0 },
        { "sign-in", "signin", 0 },
        { "sign-in, error", "signin-error", 0 },
        { "Home", "demo", HubView::home },
        { "Home, install panel animating", "installing", HubView::home },
        { "My products", "demo", HubView::myProducts },
        { "Updates", "demo", HubView::updates },
        { "Help", "demo", HubView::help },
        { "Account", "demo", HubView::account },
        { "result overlay", "success", HubView::home },
    };

    // withBackdrop false: the screen's content alone, over whatever the image held.
    double paintScreen (const Screen& screen, float scale, int frames, bool withBackdrop = true)
    {
        // A fresh Painter for every call means no cached state carries over from the previous
        // screen or scale.
        Painter painter (scale);
        painter.view().applyShotState (screen.state, screen.page);
        HubViewTestAccess::showBackdrop (painter.view(), withBackdrop);
        return painter.medianFrameMs (frames);
    }

    // The least any frame costs: the window's background, as the view paints it.
    double backdropOnlyMs (float scale, int frames)
    {
        // The window's logical size. The backdrop is painted in these coordinates and scaled by
        // the transform, the same way the view is.
        const juce::Rectangle<int> window { 1100, 720 };
        // For example, at a scale of 1.6 the image is 1760 × 1152 pixels.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1100.0f * scale), juce::roundToInt (720.0f * scale), true);
        std::vector<double> times;

        // Unlike Painter, this loop has no warm-up frames; the median absorbs the first slow
        // frames.
        for (int i = 0; i < frames; ++i)
        {
            const auto start = Clock::now();
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                backdrop::paint (g, window);
            }
            times.push_back (secondsSince (start) * 1000.0);
        }

        return median (times);
    }

    void benchScreens (Rows& rows, int frames)
    {
        std::printf ("\nPaint time per frame, median of %d frames (ms)\n", frames);
        std::printf ("  %-32s %8s %8s %14s\n", "screen", "1.0", "1.6", "content @1.6");
        // The backdrop costs are measured once and shared by every screen's overhead ratio.
        const auto backdropOne = backdropOnlyMs (1.0f, frames), backdropWindow = backdropOnlyMs (windowScale, frames);
        // std::pair compares its first member first, so std::max keeps the largest time and the
        // screen's name that goes with it.
        auto slowest = std::pair { 0.0, juce::String() };
        auto worstOverhead = std::pair { 0.0, juce::String() };

        for (const auto& screen : screens)
        {
            const auto atOne = paintScreen (screen, 1.0f, frames);
            const auto atWindow = paintScreen (screen, windowScale, frames);
            const auto content = paintScreen (screen, windowScale, frames, false);
            // For example, 3.0 ms for the full frame against 1.2 ms of backdrop plus 1.8 ms of
            // content gives 1.0×. If painting the two together costs more than painting them
            // apart, the ratio rises above 1.
            const auto overhead = atWindow / (backdropWindow + content);
            std::printf ("  %-32s %8.2f %8.2f %14.2f\n", screen.name, atOne, atWindow, content);
            std::fflush (stdout);
            // A tie on time is broken by the larger name, because the comparison then falls to the
            // string.
            slowest = std::max (slowest, std::pair { atWindow, juce::String (screen.name) });
            worstOverhead = std::max (worstOverhead, std::pair { overhead, juce::String (screen.name) });

            rows.add ("paint " + juce::String (screen.name) + " @1.6",
                      fixed (atWindow, 2) + " ms (1.0: " + fixed (atOne, 2) + " ms; content alone " + fixed (content, 2) + " ms)",
                      "<= " + fixed (paintGoalMs, 0) + " ms",
                      atWindow <= paintGoalMs);
        }

        std::printf ("  %-32s %8.2f %8.2f\n", "(backdrop alone)", backdropOne, backdropWindow);
        rows.note ("paint backdrop alone @1.6", fixed (backdropWindow, 2) + " ms (1.0: " + fixed (backdropOne, 2) + " ms)", "floor of every frame");
        rows.add ("slowest full frame @1.6, every screen", fixed (slowest.first, 2) + " ms (" + slowest.second + ")",
                  "<= " + fixed (fullFrameGoalMs, 1) + " ms", slowest.first <= fullFrameGoalMs);
        rows.add ("full frame over backdrop + content alone @1.6, worst screen", fixed (worstOverhead.first, 2) + "x (" + worstOverhead.second + ")",
                  "<= " + fixed (overBackdropAndContentGoal, 1) + "x", worstOverhead.first <= overBackdropAndContentGoal);
    }

    // The overlay's frame when everything under it has changed, so its dimmed backdrop
    // is painted again rather than copied: what a frame costs the moment it comes up.
    double overlayWithNewBackdropMs (int frames)
    {
        Painter painter (windowScale);
        painter.view().applyShotState ("success", HubView::home);
        // The image is made here, not in Painter::medianFrameMs, so this loop can call repaint
        // before every paint.
        juce::Image image (juce::Image::ARGB, painter.hub.getWidth(), painter.hub.getHeight(), true);
        std::vector<double> times;

        // Each frame is timed; there are no warm-up frames.
        for (int i = 0; i < frames; ++i)
        {
            // Marks the whole view as changed before every frame, so no cached copy of the dimmed
            // backdrop can be reused.
            painter.view().repaint();
            const auto start = Clock::now();
            {
                juce::Graphics g (image);
                painter.hub.paintEntireComponent (g, true);
            }
            times.push_back (secondsSince (start) * 1000.0);
        }

        return median (times);
    }

    // A frame of the install meter moving on Home, painted the way the window paints it:
    // only the areas the view asked for, which is what the animation costs 30 times a second.
    double meterFrameMs (int frames)
    {
        Painter painter (windowScale);
        auto& view = painter.view();
        view.applyShotState ("installing", HubView::home);
        // The first full paint fills the image, so the clipped frames below only replace their own
        // areas of a complete picture.
        juce::Image image (juce::Image::ARGB, painter.hub.getWidth(), painter.hub.getHeight(), true);
        {
            juce::Graphics g (image);
            painter.hub.paintEntireComponent (g, true);
        }

        std::vector<double> times;
        for (int i = 0; i < frames; ++i)
        {
            view.advanceFrame();
            juce::RectangleList<int> asked;
            // The areas the view marked after advanceFrame, in logical coordinates. They are
            // scaled to pixels and rounded outward; for example, (10, 10, 5, 5) at 1.6 becomes
            // (16, 16, 8, 8).
            for (const auto& area : HubViewTestAccess::unpainted (view))
                asked.add (area.toFloat().transformedBy (juce::AffineTransform::scale (windowScale)).getSmallestIntegerContainer());

            const auto start = Clock::now();
            {
                juce::Graphics g (image);
                // Limits the paint to the requested areas. The holder is still asked to paint
                // everything, but drawing outside the clip is skipped.
                g.reduceClipRegion (asked);
                painter.hub.paintEntireComponent (g, true);
            }
            times.push_back (secondsSince (start) * 1000.0);
        }

        return median (times);
    }

    void benchOverlayBackdrop (Rows& rows, int frames)
    {
        const auto ms = overlayWithNewBackdropMs (frames);
        std::printf ("  %-32s %8s %8.2f\n", "result overlay, backdrop anew", "", ms);
        const auto meter = meterFrameMs (frames);
        std::printf ("  %-32s %8s %8.2f\n", "install meter frame, as asked", "", meter);
        // Recorded as a note only: this figure has no goal constant.
        rows.note ("paint install meter frame on Home, as the window asks @1.6", fixed (meter, 2) + " ms", "30 times a second while it moves");

        rows.add ("paint result overlay, backdrop painted anew @1.6", fixed (ms, 2) + " ms", "<= " + fixed (overlayAnewGoalMs, 0) + " ms",
                  ms <= overlayAnewGoalMs);
    }

    //==============================================================================
    // An account with the main plug-in and `modules` released modules, every one of them
    // installed one version behind, so My products draws a card and Updates a row with
    // an Update button for each: the heaviest page a catalogue of that size makes.
    juce::var moduleCatalogue (int modules)
    {
        // Every product gets a 64-character digest, made of "ab" repeated 32 times, and the same
        // tagline. Only the ids, names and versions differ between products.
        const auto product = [] (const juce::String& id, const juce::String& name, const juce::String& version)
        {
            auto entry = catalogueReply::product (id, name, version, "https://downloads.glaze.test/" + id + ".exe", juce::String::repeatedString ("ab", 32));
            entry.getDynamicObject()->setProperty ("tagline", "Module for the vocal chain");
            entry.getDynamicObject()->setProperty ("status", "released");
            return entry;
        };

        // The main plug-in comes first at 0.4.2, followed by the modules numbered 1 to modules at
        // 1.1.
        juce::Array<juce::var> products { product ("vocalglaze", "VOCALGLAZE", "0.4.2") };
        for (int i = 1; i <= modules; ++i)
            products.add (product ("glaze-module-" + juce::String (i), "GLAZE MODULE " + juce::String (i), "1.1"));

        // With modules at 0, the catalogue holds only the main plug-in.
        return catalogueReply::of (products);
    }

    // Writes installed versions one step behind moduleCatalogue's: 0.4.1 against 0.4.2 for the
    // main plug-in and 1.0 against 1.1 for each module. It then points GV_HUB_REGISTRY at the
    // file, which is a side effect that benchCatalogues clears again afterwards.
    void writeRegistry (const juce::File& file, int modules)
    {
        // Keys are full registry paths whose values are version strings. The module names must
        // match moduleCatalogue's names exactly for the versions to pair up.
        auto* bits64 = new juce::DynamicObject();
        bits64->setProperty ("HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version", "0.4.1");
        for (int i = 1; i <= modules; ++i)
            bits64->setProperty ("HKEY_LOCAL_MACHINE\\Software\\GLAZE MODULE " + juce::String (i) + "\\Version", "1.0");

        // The document holds a "64" view filled with entries and an empty "32" view.
        auto* root = new juce::DynamicObject();
        root->setProperty ("64", juce::var (bits64));
        root->setProperty ("32", juce::var (new juce::DynamicObject()));
        // The write result is not checked; a failed write shows up only in the painted pages.
        file.replaceWithText (juce::JSON::toString (juce::var (root)));
        ::setenv ("GV_HUB_REGISTRY", file.getFullPathName().toRawUTF8(), 1);
    }

    double paintCatalogue (const juce::File& work, int modules, int page, int frames)
    {
        // A file per size: the registry stand-in re-reads only a file whose size or time changed.
        writeRegistry (work.getChildFile ("registry-" + juce::String (modules) + ".json"), modules);

        // The registry variable is set before the Painter is built, so the view is constructed
        // with this size's file already in place.
        Painter painter (windowScale);
        painter.view().applyShotCatalogue (moduleCatalogue (modules), page);
        return painter.medianFrameMs (frames);
    }

    void benchCatalogues (Rows& rows, const juce::File& work, int frames)
    {
        std::printf ("\nPaint time with long catalogues at 1.6, median (ms; x = times the demo catalogue)\n");

        // My products and Updates are the two pages whose length depends on the catalogue.
        for (const auto& [page, name] : { std::pair { (int) HubView::myProducts, "My products" }, std::pair { (int) HubView::updates, "Updates" } })
        {
            ::unsetenv ("GV_HUB_REGISTRY");
            // Painted with the registry variable cleared, so a file written for an earlier size
            // does not carry into the baseline that the ratios divide by.
            const auto demo = paintScreen ({ name, "demo", page }, windowScale, frames);
            std::printf ("  %-12s demo %6.2f", name, demo);

            std::map<int, double> bySize;
            // The loop runs in increasing size, and each size gets its own registry file through
            // paintCatalogue.
            for (const auto modules : { 50, 200, 800 })
            {
                // Long pages paint slowly enough that fewer frames give a steady median.
                bySize[modules] = paintCatalogue (work, modules, page, juce::jmax (9, frames * 50 / modules));
                std::printf ("   %d: %6.2f (%.1fx)", modules, bySize[modules], bySize[modules] / demo);
                std::fflush (stdout);
            }

            // Two slopes: equal ones mean the frame grows linearly, a steeper second one faster.
            const auto shortSlope = 1000.0 * (bySize[200] - bySize[50]) / 150.0;
            const auto longSlope = 1000.0 * (bySize[800] - bySize[200]) / 600.0;
            const auto trend = "+" + fixed (shortSlope, 0) + " us/product to 200, +" + fixed (longSlope, 0) + " to 800";
            std::printf ("\n  %-12s grows by %s\n", name, trend.toRawUTF8());

            // A std::map iterates in key order, so the rows appear as 50, 200, 800.
            for (const auto& [modules, ms] : bySize)
            {
                const auto ratio = ms / demo;
                const auto figure = "paint " + juce::String (name) + ", " + juce::String (modules) + " products @1.6";
                const auto measured = fixed (ms, 2) + " ms = " + fixed (ratio, 1) + "x demo (" + fixed (demo, 2) + " ms)";

                // Only 200 and 800 have goals; the 50-product page is a note that carries the
                // trend text.
                if (modules == 200)
                    rows.add (figure, measured, "<= " + fixed (catalogueGoalRatio, 0) + "x demo", ratio <= catalogueGoalRatio);
                else if (modules == 800)
                    rows.add (figure, measured, "<= " + fixed (longCatalogueGoalRatio, 1) + "x demo", ratio <= longCatalogueGoalRatio);
                else
                    rows.note (figure, measured, trend);
            }
        }

        ::unsetenv ("GV_HUB_REGISTRY");
    }

    //==============================================================================
    // Serves one file from disk with its length, in the chunks a static file server uses.
    class FileServer
    {
    public:
        // fd is opened once and shared by every request, because pread takes an explicit offset
        // and does not move a shared file position. size is read when the server is constructed,
        // so the file must not change while the server is up.
        explicit FileServer (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY)), size ((size_t) file.getSize())
        {
            // The library answers a Range itself; the ETag lets the worker ask for one.
            routes.Get ("/files/ggml-base.en.bin", [this] (const httplib::Request&, httplib::Response& response)
                        {
                            // exchange clears the flag as it reads it, so only one request is cut.
                            // For the model file the cut falls at 147964211 × 6 / 10 = 88778526
                            // bytes.
                            const auto cutAt = cutNext.exchange (false) ? size * 6 / 10 : size;
                            response.set_header ("ETag", "\"bench\"");
                            // The declared length is always the whole file. Returning false at
                            // cutAt ends the reply early, so the client receives a short body and
                            // has to resume.
                            response.set_content_provider (size, "application/octet-stream",
                                                           [this, cutAt] (size_t offset, size_t length, httplib::DataSink& sink)
                                                           {
                                                               // thread_local gives each server thread its own 256
                                                               // KiB buffer, so concurrent requests never share
                                                               // one.
                                                               thread_local std::vector<char> chunk (256 * 1024);
                                                               if (offset >= cutAt)
                                                                   return false;
                                                               // Never reads past the cut, past the library's
                                                               // requested length, or past the buffer.
                                                               const auto wanted = std::min ({ length, chunk.size(), cutAt - offset });
                                                               const auto got = ::pread (fd, chunk.data(), wanted, (off_t) offset);
                                                               // Counts only bytes actually read from disk, across
                                                               // all requests, including ones a client asked for
                                                               // again.
                                                               sent += got > 0 ? (size_t) got : 0;
                                                               return got > 0 && sink.write (chunk.data(), (size_t) got);
                                                           });
                        });

            // Binding first to a free port on the loopback address gives the URL a known port
            // before any request is made.
            port = routes.bind_to_any_port ("127.0.0.1");
            thread = std::thread ([this] { routes.listen_after_bind(); });

            // Waits for the listener thread to be serving, so the first client never meets a
            // closed port.
            while (! routes.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~FileServer()
        {
            // stop must come before join, because listen_after_bind only returns once the server
            // has been stopped.
            routes.stop();
            thread.join();
            ::close (fd);
        }

        // The same path is served on every call; it matches the only route registered.
        std::string url() const { return "http://127.0.0.1:" + std::to_string (port) + "/files/ggml-base.en.bin"; }

        // The next answer hangs up after 60 % of the file.
        void cutTheNextAnswer() { cutNext = true; }

        // Public so benchResume can reset it to 0 and read it after a run.
        std::atomic<size_t> sent { 0 };

    private:
        std::atomic<bool> cutNext { false };
        int fd;
        size_t size;
        httplib::Server routes;
        int port = 0;
        std::thread thread;
    };

    juce::File makeModelFile (const juce::File& work)
    {
        // A file of exactly modelBytes from an earlier run is reused, which saves writing about
        // 148 MB again.
        const auto file = work.getChildFile ("served/ggml-base.en.bin");
        if (file.getSize() == modelBytes)
            return file;

        file.deleteFile();
        file.getParentDirectory().createDirectory();
        // A 1 MiB write buffer, matching the block size below.
        juce::FileOutputStream out (file, 1 << 20);

        juce::Random random;
        juce::HeapBlock<char> block (1 << 20);
        // 147964211 bytes make 141 full blocks of 1048576 bytes and a last block of 114995 bytes.
        for (juce::int64 left = modelBytes; left > 0;)
        {
            const auto n = (int) juce::jmin<juce::int64> (left, 1 << 20);
            // The contents are random, so a rewritten file has a new digest. main therefore hashes
            // the file after this call rather than using a fixed value.
            random.fillBitsRandomly (block.get(), (size_t) n);
            out.write (block.get(), (size_t) n);
            left -= n;
        }

        return file;
    }

    // Runs a command and returns what it printed, with the wall time it took.
    juce::String runTimed (const juce::String& command, double& seconds)
    {
        // The wall time includes starting the shell and the command.
        const auto start = Clock::now();
        juce::String output;

        // If popen fails, the output stays empty and only the elapsed time is reported.
        if (auto* pipe = ::popen (command.toRawUTF8(), "r"))
        {
            char line[512];
            while (std::fgets (line, sizeof (line), pipe) != nullptr)
                output += line;
            ::pclose (pipe);
        }

        seconds = secondsSince (start);
        // Trimmed so callers can split fields without stray newlines.
        return output.trim();
    }

    // Wraps the text in single quotes and turns each quote inside into '\'' so the shell reads it
    // as literal text. For example, it's becomes 'it'\''s'.
    juce::String shellQuoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

    // curl's own clock, from the start of the transfer to its end: no process start-up in it.
    double curlSeconds (const std::string& url, const juce::File& destination)
    {
        double wall = 0;
        // -w makes curl print its own total time and byte count after the transfer, separated by
        // one space. --noproxy '*' keeps the transfer on the local server.
        const auto output = runTimed ("curl -sS --noproxy '*' -o " + shellQuoted (destination.getFullPathName()) + " -w '%{time_total} %{size_download}' " + shellQuoted (juce::String (url)), wall);
        const auto fields = juce::StringArray::fromTokens (output, " ", "");
        // A run counts only when curl reports the full size and the file on disk has that size
        // too.
        const auto ok = fields.size() == 2 && fields[1].getLargeIntValue() == modelBytes && destination.getSize() == modelBytes;
        // Deleted every time, so the next round writes a new file rather than finding one already
        // there.
        destination.deleteFile();
        return ok ? fields[0].getDoubleValue() : -1.0;
    }

    // The worker's voice-model job, timed from start() until it leaves the download phase.
    double hubSeconds (HubInstaller& installer, const std::string& url, const juce::String& digest, const juce::File& destination)
    {
        const auto start = Clock::now();
        // The empty fourth argument and the same installer are used on every round. A refused
        // start counts as a failure.
        if (! installer.start ("vocalglaze", url, digest, {}, destination))
            return -1.0;

        // Polls every 200 µs. The clock stops when the phase moves on from downloading, so
        // whatever the worker does after the download is not timed.
        while (installer.getPhase() == HubInstaller::downloading)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        const auto seconds = secondsSince (start);

        // While the worker thread runs, the messages it posts are delivered on this thread. The
        // last pump after it stops picks up anything posted at the very end.
        while (installer.isThreadRunning())
        {
            pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        pumpMessages();

        // Success needs both the done phase and a file of the full size. Deleting the file
        // afterwards keeps every round starting from nothing.
        const auto ok = installer.getPhase() == HubInstaller::done && destination.getSize() == modelBytes;
        destination.deleteFile();
        return ok ? seconds : -1.0;
    }

    // Megabytes of 10^6 bytes. For example, the whole file in 1.0 s gives about 148 MB/s. A failed
    // time of -1, or zero, gives 0.
    double mbPerSecond (double seconds) { return seconds > 0 ? (double) modelBytes / seconds / 1.0e6 : 0.0; }

    // The first answer hangs up at 60 %; the worker's own retry asks for the rest. What the
    // server sends after the cut is what finishing cost.
    void benchResume (Rows& rows, FileServer& server, HubInstaller& installer, const juce::String& digest, const juce::File& destination)
    {
        // Of the 40 % left after the cut, up to two points more may be sent again. A worker that
        // started over from zero would send 100 %.
        constexpr double goal = 0.42;
        server.cutTheNextAnswer();
        // Reset after the earlier download rounds, so the count covers only this run.
        server.sent = 0;

        const auto ok = hubSeconds (installer, server.url(), digest, destination) > 0;
        // For example, sending 1.02 × the file in total leaves 0.42 of it after the 60 % the cut
        // answer already carried.
        const auto afterCut = (double) server.sent.load() - 0.6 * (double) modelBytes;
        const auto share = afterCut / (double) modelBytes;

        rows.add ("resume after a cut at 60 %: bytes sent to finish", ok ? fixed (share * 100.0, 1) + " % of the file" : "failed",
                  "<= " + fixed (goal * 100.0, 0) + " %", ok && share <= goal);
    }

    // The Windows build's downloader under Wine prints its own seconds; -1 when it failed.
    double windowsSeconds (const juce::String& command, const std::string& url, const juce::String& digest)
    {
        double wall = 0;
        const auto output = runTimed (command + " " + shellQuoted (juce::String (url)) + " " + digest, wall);
        // The downloader's time is read from the last output line. Anything other than digits and
        // dots, or an empty line, counts as a failure.
        const auto last = juce::StringArray::fromLines (output.trim()).strings.getLast().trim();
        return last.containsOnly ("0123456789.") && last.isNotEmpty() ? last.getDoubleValue() : -1.0;
    }

    void benchDownload (Rows& rows, const juce::File& model, const juce::String& digest, const juce::File& work, int rounds, const juce::String& windowsCommand)
    {
        // One server and one installer serve every round and the resume run that follows.
        FileServer server (model);
        const auto url = server.url();
        const auto curlOut = work.getChildFile ("curl-download.bin");
        const auto hubOut = work.getChildFile ("models/ggml-base.en.bin");
        HubInstaller installer;

        std::printf ("\nDownload of %lld bytes from a local server, in turns (MB/s)\n", (long long) modelBytes);
        std::vector<double> curlRates, hubRates, windowsRates;

        // The first round only warms the page cache and the sockets.
        for (int round = 0; round <= rounds; ++round)
        {
            // curl and the Hub alternate within each round, so drift on the machine affects both
            // alike.
            const auto c = curlSeconds (url, curlOut);
            const auto h = hubSeconds (installer, url, digest, hubOut);
            // A single failure ends the bench with a failed row, and the resume figure is not
            // taken.
            if (c <= 0 || h <= 0)
            {
                std::printf ("  round %d failed (curl %.3f s, Hub %.3f s)\n", round, c, h);
                rows.add ("download 148 MB, Hub / curl", "failed", ">= " + fixed (downloadGoalRatio, 1) + "x curl", false);
                return;
            }

            // A failed or missing Windows run gives -1, which prints as 0 MB/s and is left out of
            // its median.
            const auto w = windowsCommand.isNotEmpty() ? windowsSeconds (windowsCommand, url, digest) : -1.0;
            std::printf ("  round %d%s: curl %7.1f   Hub %7.1f   Windows build under Wine %7.1f\n", round, round == 0 ? " (warm-up)" : "",
                         mbPerSecond (c), mbPerSecond (h), mbPerSecond (w));
            std::fflush (stdout);

            if (round > 0)
            {
                curlRates.push_back (mbPerSecond (c));
                hubRates.push_back (mbPerSecond (h));
                if (w > 0)
                    windowsRates.push_back (mbPerSecond (w));
            }
        }

        // Both are medians over the same rounds, so their ratio compares like with like.
        const auto curlRate = median (curlRates), hubRate = median (hubRates), ratio = hubRate / curlRate;

        rows.add ("download 148 MB, Hub / curl",
                  fixed (ratio, 2) + "x (" + fixed (hubRate, 0) + " vs " + fixed (curlRate, 0) + " MB/s)",
                  ">= " + fixed (downloadGoalRatio, 1) + "x curl",
                  ratio >= downloadGoalRatio);
        // Recorded as a note even when every Windows run failed, so the table shows that it was
        // tried.
        if (windowsCommand.isNotEmpty())
            rows.note ("download 148 MB, Windows build under Wine / curl",
                       windowsRates.empty() ? juce::String ("failed") : fixed (median (windowsRates) / curlRate, 2) + "x (" + fixed (median (windowsRates), 0) + " MB/s)",
                       "no goal: Wine is not Windows");

        // Runs after the speed rounds, on the same server and installer.
        benchResume (rows, server, installer, digest, hubOut);
    }

    // openssl's time less its start-up, which is measured on an empty file in the same turns.
    double opensslSeconds (const juce::File& file, juce::String& hex)
    {
        double seconds = 0;
        // With -r, openssl prints the digest followed by a space and the file name; the digest is
        // the text before the first space.
        hex = runTimed ("openssl dgst -sha256 -r " + shellQuoted (file.getFullPathName()), seconds).upToFirstOccurrenceOf (" ", false, false);
        return seconds;
    }

    void benchDigest (Rows& rows, const juce::File& model, const juce::File& work, int rounds)
    {
        // The empty file gives openssl's fixed cost of starting and hashing nothing, which is
        // taken off the real run in each round.
        const auto empty = work.getChildFile ("empty");
        empty.create();

        std::printf ("\nSHA-256 of the same file, in turns (MB/s)\n");
        std::vector<double> hubRates, opensslRates;

        for (int round = 0; round <= rounds; ++round)
        {
            juce::String opensslHex, unused;
            const auto startUp = opensslSeconds (empty, unused);
            // The start-up is measured again in every round, next to the real run, so both see the
            // same machine load.
            const auto o = opensslSeconds (model, opensslHex) - startUp;

            const auto start = Clock::now();
            // The Hub's digest is timed in-process, with no start-up to subtract.
            const auto hubHex = sha256HexOfFile (model);
            const auto h = secondsSince (start);

            // The two digests must be equal as strings; any difference ends the bench with a row
            // that is not met.
            if (hubHex != opensslHex)
            {
                std::printf ("  digests differ: Hub %s, openssl %s\n", hubHex.toRawUTF8(), opensslHex.toRawUTF8());
                rows.add ("SHA-256 148 MB, Hub / openssl", "digests differ", ">= " + fixed (digestGoalRatio, 1) + "x openssl", false);
                return;
            }

            std::printf ("  round %d%s: openssl %7.1f (start-up %.1f ms)   Hub %7.1f\n", round, round == 0 ? " (warm-up)" : "",
                         mbPerSecond (o), startUp * 1000.0, mbPerSecond (h));
            std::fflush (stdout);

            if (round > 0)
            {
                opensslRates.push_back (mbPerSecond (o));
                hubRates.push_back (mbPerSecond (h));
            }
        }

        // What the check cost before it moved to the platform's SHA-256, for the record.
        const auto start = Clock::now();
        // Constructing it hashes the whole file; only the time taken matters here. This is a
        // single run, with no warm-up and no median.
        [[maybe_unused]] const juce::SHA256 portable (model);
        const auto portableRate = mbPerSecond (secondsSince (start));
        std::printf ("  juce::SHA256 on the same file: %.1f MB/s\n", portableRate);

        // The ratio is above 1 when the Hub is faster than openssl.
        const auto opensslRate = median (opensslRates), hubRate = median (hubRates), ratio = hubRate / opensslRate;
        rows.add ("SHA-256 148 MB, Hub / openssl",
                  fixed (ratio, 2) + "x (" + fixed (hubRate, 0) + " vs " + fixed (opensslRate, 0) + " MB/s)",
                  ">= " + fixed (digestGoalRatio, 1) + "x openssl",
                  ratio >= digestGoalRatio);
        rows.note ("SHA-256 148 MB, juce::SHA256 / openssl", fixed (portableRate / opensslRate, 2) + "x (" + fixed (portableRate, 0) + " MB/s)", "for comparison");
    }

    //==============================================================================
    struct Options
    {
        juce::File work, rowsFile;
        // Frames per paint median unless --frames gives another count, with a minimum of 1.
        int frames = 60;
        // Timed rounds after the warm-up unless --rounds gives another count, with a minimum of 1.
        // It also scales the number of catalogue checks.
        int rounds = 5;
        // Empty means every group runs. Any value other than paint, catalogue or transfer runs
        // none of them, and an empty table is written.
        juce::String only;
        juce::String windowsDownload; // the command that runs the Windows build's downloader, if any
    };

    // Reads the arguments as name and value pairs. An unknown name fails at once.
    bool parse (int argc, char** argv, Options& options)
    {
        // i + 1 < argc stops before a name left without a value.
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const juce::String name (argv[i]), value (argv[i + 1]);
            if (name == "--work")
                options.work = juce::File (value);
            else if (name == "--rows")
                options.rowsFile = juce::File (value);
            else if (name == "--frames")
                options.frames = juce::jmax (1, value.getIntValue());
            else if (name == "--windows-download")
                options.windowsDownload = value;
            else if (name == "--rounds")
                options.rounds = juce::jmax (1, value.getIntValue());
            else if (name == "--only")
                options.only = value;
            else
                return false;
        }

        // The argument count must be odd, which means an even number of words after the program
        // name. For example, "--work D --rows F" gives argc 5 and is accepted, while a name left
        // at the end gives an even argc and is refused. Both --work and --rows are required.
        return argc % 2 == 1 && options.work != juce::File() && options.rowsFile != juce::File();
    }

    // The Hub reads its session, registry stand-in and download folder from here, never the user's.
    void useWorkFolder (const juce::File& work)
    {
        // Each one sits inside the work folder and is created before the variables point at it.
        const auto home = work.getChildFile ("home"), temp = work.getChildFile ("tmp");
        home.createDirectory();
        temp.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);

        // Clears variables that could send the Hub to another configuration, registry or proxy, so
        // only the values set here apply.
        for (const auto* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GV_HUB_API", "GV_HUB_REGISTRY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);

        // A local service that is never there, so the demo key's catalogues count.
        ::setenv ("GV_HUB_API", "http://127.0.0.1:9", 1);
    }

    // What the Hub spends before a catalogue counts: the signature over the document's
    // bytes, then reading its shape. The demo account's catalogue, signed as the local
    // service signs it.
    void benchCatalogueCheck (Rows& rows, int rounds)
    {
        // Two products: the main plug-in with a URL and a 64-character digest, and the hub entry
        // with an empty URL and an empty digest.
        const auto reply = catalogueReply::of ({ catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", "http://127.0.0.1:9/files/GlazeSetup.exe",
                                                                          juce::String::repeatedString ("ab", 32)),
                                                 catalogueReply::product ("hub", "GLAZE HUB", "0.5.1", "", "") });
        const auto catalogue = SignedCatalogue::from (reply["catalogue"]);
        // A reply that cannot be read as a signed catalogue is recorded as a row that is not met,
        // and the bench stops.
        if (! catalogue)
            return rows.add ("verify the demo catalogue", "no catalogue to verify", "< 1 ms", false);

        std::vector<double> times;
        // For example, the default of 5 rounds gives 1000 checks.
        const auto checks = 200 * rounds;
        for (int i = 0; i < checks; ++i)
        {
            const auto start = Clock::now();
            // The same parsed catalogue is checked every time, so only verification is timed,
            // never parsing.
            const auto check = checkCatalogue (*catalogue, "http://127.0.0.1:9", 0);
            times.push_back (secondsSince (start) * 1000.0);

            // One refusal ends the bench with a failed row.
            if (! check.isAccepted())
                return rows.add ("verify the demo catalogue", "refused", "< 1 ms", false);
        }

        const auto ms = median (times);
        std::printf ("\nCatalogue check (signature and shape), %d runs: median %.3f ms\n", checks, ms);
        rows.add ("verify the demo catalogue (signature and shape)", fixed (ms, 3) + " ms", "< 1 ms", ms < 1.0);
    }
} // namespace

// Exits with 2 on bad arguments and 1 when the rows file cannot be written. A figure that misses
// its goal only marks its row; it does not change the exit status.
int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fputs ("usage: hub_bench --work DIR --rows FILE [--frames N] [--rounds N] [--only paint|catalogue|transfer]\n", stderr);
        return 2;
    }

    options.work.createDirectory();
    // The environment is set before JUCE starts and before any Hub object is made, so everything
    // reads the work folder.
    useWorkFolder (options.work);

    // JUCE must be initialised before any component, image or message is used. It shuts down when
    // main returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    Rows rows;

    // The paint group runs first, before the transfer group creates the large file.
    if (options.only.isEmpty() || options.only == "paint")
    {
        benchScreens (rows, options.frames);
        benchOverlayBackdrop (rows, options.frames);
        benchCatalogues (rows, options.work, options.frames);
    }

    if (options.only.isEmpty() || options.only == "catalogue")
        benchCatalogueCheck (rows, options.rounds);

    if (options.only.isEmpty() || options.only == "transfer")
    {
        const auto model = makeModelFile (options.work);
        // Computed once from the file as it stands. It is then passed to the installer as the
        // expected digest for every download round.
        const auto digest = sha256HexOfFile (model);
        benchDownload (rows, model, digest, options.work, options.rounds, options.windowsDownload);
        benchDigest (rows, model, options.work, options.rounds);
    }

    return rows.write (options.rowsFile) ? 0 : 1;
}
