#pragma once

#include "app/HubWindow.h"
#include "platform/Platform.h"

class HubApplication : public juce::JUCEApplication
{
public:
    HubApplication() = default;
    ~HubApplication() override;

    const juce::String getApplicationName() override { return "Glaze Hub"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    // JUCE's own guard is one lock for the whole machine, which a second user, or anyone
    // creating its name first, would be refused by; ours is per user (SingleCopyLock).
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    // One copy per user, window or command line: both write the session file and start installers.
    std::unique_ptr<platform::SingleCopyLock> runningCopy;
    std::unique_ptr<HubWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubApplication)
};
