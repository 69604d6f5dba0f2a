/*
 * Magnifies the hosted view and runs two one-off paths that end the program. setScale puts the
 * factor on the view as a transform and sizes this component to the 1100 by 720 design size times
 * it. startScreenshot arms one timer tick that saves a PNG and requests quit. reportFirstFrame
 * makes the next overlay paint print a timestamp once and then request quit.
 */
#include "app/ScaledHub.h"

#include <chrono>
#include <cstdio>
#include <utility>

float ScaledHub::scaleForUserAreaHeight (float height)
{
    // The design height is 860: a 1032-pixel user area gives 1.2, anything under 860 stays at 1.0,
    // and anything over 1376 stops at 1.6.
    return juce::jlimit (1.0f, 1.6f, height / 860.0f);
}

void ScaledHub::setScale (float newScale)
{
    scale = newScale;
    addAndMakeVisible (view);
    view.setTransform (juce::AffineTransform::scale (scale));
    setSize ((int) (1100.0f * scale), (int) (720.0f * scale));
}

void ScaledHub::startScreenshot (const juce::String& path, int delayMs)
{
    screenshotPath = path;
    startTimer (delayMs);
}

juce::Image ScaledHub::capture (HubView& hubView)
{
    // Always twice the design size, whatever the display's scale.
    return hubView.createComponentSnapshot (hubView.getLocalBounds(), true, 2.0f);
}

void ScaledHub::timerCallback()
{
    // Stopped first so the capture and the quit happen only once.
    stopTimer();

    const auto image = capture (view);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (screenshotPath);
    file.deleteFile();

    juce::FileOutputStream out (file, 32768);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);

    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ScaledHub::paintOverChildren (juce::Graphics&)
{
    // Clears the flag as it reads it, so only the first paint after reportFirstFrame prints.
    if (! std::exchange (firstFrameReport, false))
        return;

    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    std::printf ("first-frame-us %lld\n", (long long) std::chrono::duration_cast<std::chrono::microseconds> (sinceEpoch).count());
    std::fflush (stdout);

    juce::MessageManager::callAsync ([] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
}
