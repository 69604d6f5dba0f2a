#pragma once

#include <juce_graphics/juce_graphics.h>

// A product's artwork is stored under its id with '-' written as '_', plus "_png".
juce::String artworkResourceName (const juce::String& productId);

// Null when the bundle holds no image of that name.
juce::Image artworkNamed (const juce::String& resourceName);
