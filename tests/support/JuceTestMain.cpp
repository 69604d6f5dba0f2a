#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The view, the client and the worker need the message thread and JUCE's singletons;
// painting into an image needs no display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
