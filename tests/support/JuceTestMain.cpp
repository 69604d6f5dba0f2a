#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WebPage.h"

// The view, the client and the worker need the message thread and JUCE's singletons;
// painting into an image needs no display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // No test may start a real browser; the tests that look at launches put their own seam in.
    webpage::setLauncherForTests ([] (const juce::String&) { return true; });

    return RUN_ALL_TESTS();
}
