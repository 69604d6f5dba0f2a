#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
    juce::Font boldFont (float height);
    juce::Font mediumFont (float height);
    juce::Font regularFont (float height);

    // Share Tech Mono is drawn larger than Poppins at the same height, so callers pass
    // the Poppins size they mean and get a mono face that sits with the text around it.
    juce::Font monoFont (float height);
} // namespace ui
