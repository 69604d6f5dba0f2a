#pragma once

#include "app/HubWindow.h"

class HubApplication : public juce::JUCEApplication
{
public:
    HubApplication() = default;
    ~HubApplication() override;

    const juce::String getApplicationName() override { return "Glaze Hub"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<HubWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubApplication)
};
