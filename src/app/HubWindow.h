/*
 * Main window: its close button asks the application to quit, and becoming active again tells the
 * view to notice machine changes.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HubWindow : public juce::DocumentWindow
{
public:
    HubWindow();

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubWindow)
};
