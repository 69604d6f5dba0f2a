/*
 * Paints the pieces pages are built from: cards, insets, artwork, header text, a lock glyph,
 * status dots and text lines. Cards and artwork go through layer::draw under a key naming their
 * look, with paintCard as the drawing the cache replays; the rest paint directly each time.
 * cutBand consumes an area from the top, which is how drawPageHeader leaves the caller the rest of
 * the page.
 */
#include "look/Primitives.h"

#include "look/Fonts.h"
#include "look/LayerCache.h"
#include "look/Palette.h"

juce::Rectangle<float> cutBand (juce::Rectangle<float>& area, float height)
{
    // With 10 px left, asking for 18 takes 10; a negative height takes nothing.
    return area.removeFromTop (juce::jlimit (0.0f, area.getHeight(), height));
}

juce::Rectangle<float> reducedForStroke (juce::Rectangle<float> area)
{
    // Widths and heights floor at zero, so an area under a pixel wide becomes an empty rectangle
    // rather than an inverted one.
    return { area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f) };
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Layer i grows by 0.6i on each side and drops 0.9i: at i = 5 that is 3 px past the sides and
    // 7.5 below, the reach cardBounds allows for.
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    for (int i = 1; i <= 5; ++i)
    {
        const auto s = 0.6f * (float) i;
        g.fillRoundedRectangle (x - s, y + 0.9f * (float) i - s, juce::jmax (0.0f, w + 2 * s), juce::jmax (0.0f, h + 2 * s), radius + s);
    }

    // Body after shadow, then border and highlight over the body; this order decides what covers
    // what.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF1B1A22), y, juce::Colour (0xFF141319), y + h));
    g.fillRoundedRectangle (area, radius);

    g.setColour (Palette::line);
    g.drawRoundedRectangle (reducedForStroke (area), radius, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawLine (x + radius, y + 1, x + w - radius, y + 1, 1.0f);
}

juce::Rectangle<float> cardBounds (juce::Rectangle<float> area)
{
    // The shadow reaches 3 px to the sides and 7.5 below; a pixel more for antialiasing.
    return { area.getX() - 4, area.getY() - 2, area.getWidth() + 8, area.getHeight() + 11 };
}

// Five translucent shadow layers and a gradient are a quarter of a frame in the software
// renderer; a card of a given size and radius always looks the same, so it is kept.
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    // Inside its border, between its rounded corners, a card's body is a vertical gradient:
    // a band as wide as the card between the corners' rows, and one as tall between their columns.
    const auto border = 2.0f, corner = juce::jmax (radius, border) + border;
    // With radius 12, corner is 14: one band is the card less 2 px a side and 14 top and bottom,
    // the other less 14 a side and 3 top and bottom.
    juce::RectangleList<float> body;
    body.addWithoutMerging (area.reduced (border, corner));
    body.addWithoutMerging (area.reduced (corner, border + 1.0f));
    // The key holds only the radius; the cache already separates bounds sizes, scales and
    // quarter-pixel offsets.
    layer::draw (g, "card " + juce::String (radius), cardBounds (area), [area, radius] (juce::Graphics& cg)
                 { paintCard (cg, area, radius); }, 1.0f, body);
}

// Artwork comes as full-size PNGs; resampling one on every frame is a tenth of it.
void drawArtwork (juce::Graphics& g, const juce::String& key, const juce::Image& art, juce::Rectangle<float> area, float opacity)
{
    // An invalid image draws nothing and keeps nothing.
    if (! art.isValid())
        return;

    layer::draw (g, "art " + key, area.expanded (1), [&art, area] (juce::Graphics& ag) { ag.drawImage (art, area, juce::RectanglePlacement::centred); },
                 opacity);
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (Palette::well);
    g.fillRoundedRectangle (area, radius);

    // The shade fades out within 10 px and its rectangle is at most 14 tall, so a shallow well
    // gets only part of it.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.55f), y, juce::Colours::transparentBlack, y + 10));
    g.fillRoundedRectangle (x, y, w, juce::jmax (0.0f, juce::jmin (h, 14.0f)), radius);

    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.drawLine (x + radius, y + h - 0.5f, x + w - radius, y + h - 0.5f, 1.0f);
}

void drawEyebrow (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (ui::boldFont (12.0f).withExtraKerningFactor (0.14f));
    g.drawText (text.toUpperCase(), area, juce::Justification::centredLeft, true);
}

void drawPageHeader (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& eyebrow, const juce::String& title)
{
    // 18 + 44 + 14 = 76 px come off the top; on a shorter page cutBand clamps each band.
    drawEyebrow (g, cutBand (area, 18.0f), eyebrow, Palette::accent);

    g.setColour (Palette::ink);
    g.setFont (ui::boldFont (32.0f));
    g.drawText (title, cutBand (area, 44.0f), juce::Justification::centredLeft, true);

    cutBand (area, 14.0f);
}

void drawLockGlyph (juce::Graphics& g, juce::Point<float> centre, float size, juce::Colour colour)
{
    const auto s = size, cx = centre.x, cy = centre.y;

    g.setColour (colour);
    g.fillRoundedRectangle (cx - 0.5f * s, cy - 0.14f * s, s, 0.78f * s, 0.16f * s);

    juce::Path shackle;
    // Angles run clockwise from twelve o'clock, so -halfPi to halfPi is the top half of the
    // ellipse.
    shackle.addCentredArc (cx, cy - 0.14f * s, 0.3f * s, 0.36f * s, 0.0f,
                           -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (0.12f * s));
}

void drawStatusDot (juce::Graphics& g, float left, float centreY, juce::Colour colour, float size)
{
    // Halo and dot share a centre: with size 6 the halo spans left - 2.4 to left + 8.4, centred on
    // left + 3.
    const auto halo = size * 1.8f;
    g.setColour (colour.withAlpha (0.25f));
    g.fillEllipse (left - size * 0.4f, centreY - halo * 0.5f, halo, halo);
    g.setColour (colour);
    g.fillEllipse (left, centreY - size * 0.5f, size, size);
}

void drawTextLine (juce::Graphics& g, juce::Rectangle<float> band, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, band, justification, true);
}
