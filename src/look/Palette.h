#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Palette
{
    inline const juce::Colour bg { 0xFF0C0B10 };
    inline const juce::Colour rail { 0xFF111016 };
    inline const juce::Colour well { 0xFF09080C };
    inline const juce::Colour line { 0xFF26232F };
    inline const juce::Colour ink { 0xFFF3EDF8 };
    inline const juce::Colour inkMuted { 0xFFA49CB1 };
    inline const juce::Colour inkDim { 0xFF655E72 };
    inline const juce::Colour accentLight { 0xFFE4C4FF };
    inline const juce::Colour accent { 0xFFC77DFF };
    inline const juce::Colour accentInk { 0xFF1C1026 };
    inline const juce::Colour alert { 0xFFE0529C };

    // The window's own background sits outside the view's palette: it only shows
    // for a moment while the native window maps, before the view paints over it.
    inline const juce::Colour window { 0xFF0D0C11 };
} // namespace Palette
