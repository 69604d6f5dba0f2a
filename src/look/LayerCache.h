#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// JUCE's software renderer spends most of a frame on a few drawings that look the same
// every time: the window's gradient, the layered card shadows, artwork resampled from its
// full-size PNG. These are kept as images at the physical resolution of the frame, so a
// repaint is a 1:1 copy instead of a redraw. Message thread only.
namespace layer
{
using Painter = std::function<void (juce::Graphics&)>;

// paint draws in the caller's coordinates and stays inside bounds; key names what it
// draws relative to bounds (kind and every parameter but the position), since a
// drawing is painted once per key, bounds size, scale and quarter-pixel offset.
// solidRows, inside bounds, is where the drawing is opaque and each row of each rectangle
// one colour (a card's body): there the copy becomes a few solid fills, which cost far
// less than blending every pixel of a large card.
void draw (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> bounds, const Painter& paint,
           float opacity = 1.0f, const juce::RectangleList<float>& solidRows = {});
} // namespace layer
