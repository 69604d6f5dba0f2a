/*
 * Starts and stops the Hub's window. initialise refuses to run without a display, claims the
 * single copy for this user unless it is staging a screenshot or bench state, builds the scaled
 * view, applies any staged state from environment variables, and only then sizes and shows the
 * window. The claim, held in runningCopy, lasts until shutdown, which closes the window first.
 */
#include "app/HubApplication.h"

#include "app/ScaledHub.h"
#include "app/StartUp.h"
#include "cli/CommandLine.h"

namespace
{
    constexpr int screenshotDelayMs = 1800;

    float displayScale()
    {
        // Without a primary display the view keeps scale 1.
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return ScaledHub::scaleForUserAreaHeight ((float) display->userArea.getHeight());

        return 1.0f;
    }

    // A window needs a display; without one the framework would crash on the first window.
    bool hasDisplay()
    {
       #if JUCE_LINUX || JUCE_BSD
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
       #else
        return true;
       #endif
    }
} // namespace

HubApplication::~HubApplication()
{
    mainWindow.reset();
}

void HubApplication::initialise (const juce::String&)
{
    if (! hasDisplay())
    {
        std::fputs ("Glaze Hub needs a graphical display (none was found; is DISPLAY set?).\n", stderr);
        setApplicationReturnValue (cli::failed);
        quit();
        return;
    }

    const auto shotPath = juce::SystemStats::getEnvironmentVariable ("GV_HUB_SHOT", {});

    // For scripts/bench.sh: a screen state no account could show, left up for as long as the
    // program runs. Staged like a screenshot, it never reads, changes or signs out a session.
    const auto benchState = juce::SystemStats::getEnvironmentVariable ("GV_HUB_BENCH_STATE", {});
    const auto screenshot = shotPath.isNotEmpty() || benchState.isNotEmpty();

    // A screenshot touches nothing a running copy could be using, so it needs no claim.
    if (! screenshot)
    {
        runningCopy = startUp::claimThisUsersCopy ("on " + juce::SystemStats::getOperatingSystemName());
        // No claim means another copy holds it; that copy is asked forward and this one quits with
        // the alreadyRunning code.
        if (runningCopy == nullptr)
        {
            platform::bringRunningCopyForward();
            std::fputs ("Glaze Hub is already running, in a window or on the command line.\n", stderr);
            setApplicationReturnValue (cli::alreadyRunning);
            quit();
            return;
        }
    }

    auto window = std::make_unique<HubWindow>();
    window->setUsingNativeTitleBar (true);

    auto content = std::make_unique<ScaledHub> (screenshot ? HubView::Mode::screenshot : HubView::Mode::live);

    if (shotPath.isNotEmpty())
    {
        // The page defaults to 0 and the state to "demo" when their variables are not set.
        const auto pageNumber = juce::SystemStats::getEnvironmentVariable ("GV_HUB_PAGE", "0").getIntValue();
        const auto state = juce::SystemStats::getEnvironmentVariable ("GV_HUB_STATE", "demo");
        content->getView().applyShotState (state, pageNumber);
        content->startScreenshot (shotPath, screenshotDelayMs);
    }
    else if (benchState.isNotEmpty())
    {
        // A bench state is applied to page 0 and no screenshot is started, so the window stays up
        // until it is closed.
        content->getView().applyShotState (benchState, 0);
    }

    if (juce::SystemStats::getEnvironmentVariable ("GV_HUB_BENCH_STARTUP", {}).isNotEmpty())
        content->reportFirstFrame();

    // The scale is set before the size is read, so the window is centred at the scaled size; the
    // size is read before release hands the content to the window.
    content->setScale (displayScale());
    const auto width = content->getWidth(), height = content->getHeight();

    window->setContentOwned (content.release(), true);
    window->setResizable (false, false);
    window->centreWithSize (width, height);
    window->setVisible (true);
    platform::keepWindowsRepainting();

    // Assigned only once the window is visible; each early return above leaves mainWindow empty.
    mainWindow = std::move (window);
}

void HubApplication::shutdown()
{
    mainWindow.reset();
    runningCopy.reset();
}

void HubApplication::anotherInstanceStarted (const juce::String&)
{
    // A second launch only raises this window; its command line is not used.
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void HubApplication::systemRequestedQuit()
{
    // Quits at once, with no prompt to the user.
    quit();
}
