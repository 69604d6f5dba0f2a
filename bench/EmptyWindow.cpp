// The floor under the Hub's idle figures: a JUCE 7 window of the same size with nothing
// in it and no timer of its own, run beside the Hub. What the Hub costs above this is
// the Hub's; the rest is the framework's window on this platform.
//
//   hub_empty_window [SCALE]
#include <juce_gui_basics/juce_gui_basics.h>

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Empty JUCE window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto scale = juce::jlimit (1.0f, 1.6f, commandLine.trim().isEmpty() ? 1.0f : commandLine.getFloatValue());

        window = std::make_unique<juce::DocumentWindow> ("Empty JUCE window", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (juce::roundToInt (1100.0f * scale), juce::roundToInt (720.0f * scale));
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (EmptyWindowApplication)
