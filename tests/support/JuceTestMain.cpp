#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// The view, the client and the worker need the message thread and JUCE's singletons;
// painting into an image needs no display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

#if defined(HUB_TEST_BIN) && ! JUCE_WINDOWS
    // No test may start a real browser: the xdg-open found first is one that opens nothing.
    // The tests that look at launches hand the view a launcher of their own.
    const auto path = juce::String (HUB_TEST_BIN) + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    ::setenv ("PATH", path.toRawUTF8(), 1);
#endif

    return RUN_ALL_TESTS();
}
