#pragma once

#include "view/HubView.h"

// The window's content: holds the view, magnifies it once to suit the display, and in
// screenshot mode renders it into a PNG and ends the program.
class ScaledHub : public juce::Component,
                  private juce::Timer
{
public:
    explicit ScaledHub (HubView::Mode mode = HubView::Mode::live)
        : view (mode)
    {
    }

    ~ScaledHub() override = default;

    void setScale (float newScale);
    float getScale() const { return scale; }
    HubView& getView() { return view; }

    void startScreenshot (const juce::String& path, int delayMs);

    // Measurement hook for scripts/bench.sh: prints when the first frame has been painted
    // (wall clock, microseconds since 1970) and ends the program.
    void reportFirstFrame() { firstFrameReport = true; }

    static float scaleForUserAreaHeight (float height);
    static juce::Image capture (HubView& view);

private:
    void timerCallback() override;
    void paintOverChildren (juce::Graphics& g) override;

    float scale = 1.0f;
    HubView view;
    juce::String screenshotPath;
    bool firstFrameReport = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledHub)
};
