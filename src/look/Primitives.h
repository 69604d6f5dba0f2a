#pragma once

#include <juce_graphics/juce_graphics.h>

enum class ButtonStyle
{
    primary,
    secondary
};

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float radius);

// drawCard without keeping it, for drawings that are kept whole.
void paintCard (juce::Graphics& g, juce::Rectangle<float> area, float radius);

// What a card paints beyond its area: its shadow.
juce::Rectangle<float> cardBounds (juce::Rectangle<float> area);

// The artwork centred in area; key names the image, which must not change under it.
void drawArtwork (juce::Graphics& g, const juce::String& key, const juce::Image& art, juce::Rectangle<float> area, float opacity);

void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float radius);
void drawEyebrow (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour);

// Cuts the eyebrow, title and gap bands off the top of area, leaving it holding the rest of the page.
void drawPageHeader (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& eyebrow, const juce::String& title);

void drawLockGlyph (juce::Graphics& g, juce::Point<float> centre, float size, juce::Colour colour);
void drawStatusDot (juce::Graphics& g, float left, float centreY, juce::Colour colour, float size = 6.0f);

// One line of text, cut where it does not fit.
void drawTextLine (juce::Graphics& g, juce::Rectangle<float> band, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Justification justification = juce::Justification::centredLeft);

// Takes min (height, what is left) off the top of area: bands never overrun the page.
juce::Rectangle<float> cutBand (juce::Rectangle<float>& area, float height);

// Shrinks by half a pixel so that 1-px strokes fall inside the area.
juce::Rectangle<float> reducedForStroke (juce::Rectangle<float> area);
