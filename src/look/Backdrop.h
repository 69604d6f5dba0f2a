#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's background: a vertical gradient down to 60 % of its height, then the end
// colour. Every physical row of a vertical gradient is one colour, so the gradient is
// rendered once per window size and scale into an image one pixel wide, and every frame
// after that fills the runs of equal rows: about ten solid fills, which cost less than
// copying a whole window of pixels. Message thread only.
namespace backdrop
{
void paint (juce::Graphics& g, juce::Rectangle<int> bounds);

// How many times the gradient has been rendered since the program started.
int renders();
} // namespace backdrop
