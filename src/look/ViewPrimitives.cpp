/*
 * Draws HubView's level meters, text links and buttons. Links and buttons are painted and recorded
 * in zones with the rectangle drawn and their action, and isHovered picks their colours at paint
 * time. A still meter is kept by layer::draw; a moving one is painted now and handed to markMoving
 * as a closure that repaints it.
 */
#include "view/HubView.h"

#include "look/Fonts.h"
#include "look/LayerCache.h"
#include "look/Palette.h"

namespace
{
    void paintLevelBars (juce::Graphics& g, juce::Rectangle<float> area, float progress, float alpha, bool animated, float phase)
    {
        const auto x = area.getX(), w = area.getWidth(), h = area.getHeight();
        // One bar per 5 px, at least 8, each half as wide as its slot and centred: w = 200 gives
        // 40 slots of 5 px and bars 2.5 wide.
        const auto n = juce::jmax (8, (int) (w / 5.0f));
        const auto p = w / (float) n;
        const auto cy = area.getY() + 0.5f * h;
        const auto pi = juce::MathConstants<float>::pi;

        // Re-seeded every call so each frame draws the same skyline without storing it.
        juce::Random random (17);

        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) i / (float) (n - 1);
            const auto shape = std::pow (juce::jmax (0.0f, std::sin (pi * t)), 0.7f);
            const auto ripple = std::sin (17.0f * t + 0.7f);
            const auto swell = std::sin (5.3f * t);
            const auto r = random.nextFloat();

            // The envelope lies between 0.063 and 1 and the floor lifts it to 0.08, so no bar
            // exceeds the area; animation scales it by 0.5 to 1, the 0.45i offset sending a wave
            // along.
            auto level = juce::jmax (0.08f, (0.35f + 0.65f * r) * std::abs (0.18f + 0.82f * shape * (0.55f + 0.45f * ripple * swell)));
            if (animated)
                level *= 0.75f + 0.25f * std::sin (3.2f * phase + 0.45f * (float) i);

            const auto hh = 0.5f * level * h;
            const juce::Rectangle<float> bar { x + (float) i * p + 0.25f * p, cy - hh, 0.5f * p, 2 * hh };

            // t runs 0 to 1 (n of at least 8 keeps n - 1 above zero); a bar is lit once progress
            // reaches its t, so progress 0 lights only the first.
            if (progress >= t)
            {
                g.setColour (Palette::accent.withAlpha (0.16f * alpha));
                // The glow reaches 1.5 px past the bar's sides and 2 px above and below, within
                // the callers' expanded (3) bounds.
                g.fillRoundedRectangle (bar.getX() - 1.5f, bar.getY() - 2, juce::jmax (0.0f, bar.getWidth() + 3), juce::jmax (0.0f, bar.getHeight() + 4), 0.4f * p);

                juce::ColourGradient body (Palette::accentLight.withAlpha (alpha), 0, bar.getY(), Palette::accentLight.withAlpha (alpha), 0, bar.getBottom(), false);
                body.addColour (0.5, Palette::accent.withAlpha (alpha));
                g.setGradientFill (body);
            }
            else
            {
                g.setColour (juce::Colour (0xFF2A2336).withAlpha (alpha));
            }

            g.fillRoundedRectangle (bar, 0.25f * p);
        }
    }
} // namespace

void HubView::drawLevelBars (juce::Graphics& g, juce::Rectangle<float> area, float progress, float alpha, bool animated)
{
    // Each distinct progress and alpha pair below makes its own key, painted once and then copied.
    if (animated)
    {
        drawMovingBars (g, area, [progress] { return progress; }, alpha);
        return;
    }

    // A still meter is a hundred small gradient fills that come out the same every frame.
    layer::draw (g, "bars " + juce::String (progress) + " " + juce::String (alpha), area.expanded (3),
                 [area, progress, alpha] (juce::Graphics& bg) { paintLevelBars (bg, area, progress, alpha, false, 0.0f); });
}

void HubView::drawMovingBars (juce::Graphics& g, juce::Rectangle<float> area, std::function<float()> progress, float alpha)
{
    // Whenever the closure runs, it reads progress and animationPhase afresh rather than keeping
    // today's values.
    paintLevelBars (g, area, progress(), alpha, true, animationPhase);

    // The glow around each bar reaches past the area, as in the still meter.
    markMoving (area.expanded (3), [this, area, progress = std::move (progress), alpha] (juce::Graphics& mg)
                { paintLevelBars (mg, area, progress(), alpha, true, animationPhase); });
}

void HubView::drawLink (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, Action action, int pageToShow,
                        const juce::String& param, juce::Justification justification, const juce::String& title)
{
    const auto font = linkFont();
    const auto tw = linkWidth (text);
    // The link is as wide as its text plus 4 px, capped at the area; a right-justified one is
    // pushed against the area's right edge.
    const auto lw = juce::jmin (area.getWidth(), tw);
    const auto link = justification == juce::Justification::centredRight ? area.withTrimmedLeft (area.getWidth() - lw)
                                                                        : area.withWidth (lw);

    g.setFont (font);

    if (isHovered (link))
    {
        g.setColour (Palette::accentLight);
        g.drawText (text, link, juce::Justification::centredLeft, true);
        // The underline sits 9 px below the band's centre and is tw - 4 long, the text's own
        // width.
        g.fillRect (link.getX(), link.getY() + 0.5f * link.getHeight() + 9, tw - 4, 1.0f);
    }
    else
    {
        g.setColour (Palette::accent.interpolatedWith (Palette::inkMuted, 0.3f));
        g.drawText (text, link, juce::Justification::centredLeft, true);
    }

    // The zone holds the link's rectangle, not the whole area; the flag is true here and false in
    // drawButton.
    zones.push_back ({ link, action, pageToShow, param, text, true, title });
}

juce::Font HubView::linkFont()
{
    return ui::mediumFont (14.5f);
}

float HubView::linkWidth (const juce::String& text)
{
    return (float) linkFont().getStringWidth (text) + 4.0f;
}

juce::Rectangle<float> HubView::titleLinkBand (juce::Rectangle<float> pageArea)
{
    // The band runs 30 to 62 px down the page, inside drawPageHeader's title band of 18 to 62; a
    // page under 30 px tall gets none.
    return { pageArea.getX(), pageArea.getY() + 30, pageArea.getWidth(), juce::jmax (0.0f, juce::jmin (pageArea.getHeight(), 62.0f) - 30) };
}

void HubView::drawRefreshLink (juce::Graphics& g, juce::Rectangle<float> pageArea, const juce::String& text)
{
    drawLink (g, titleLinkBand (pageArea), text, Action::refresh, -1, {}, juce::Justification::centredRight);
}

void HubView::drawButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, Action action, int pageToShow,
                          const juce::String& param, ButtonStyle style, const juce::String& title)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto hovered = isHovered (area);
    constexpr float radius = 9.0f;

    g.setColour (juce::Colours::black.withAlpha (0.12f));
    // Three copies, 0.8, 1.6 and 2.4 px lower at 0.12 black, stack into a shadow.
    for (int i = 1; i <= 3; ++i)
        g.fillRoundedRectangle (x, y + 0.8f * (float) i, w, h, radius);

    if (style == ButtonStyle::primary)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (hovered ? 0xFFF3E4FF : 0xFFE9D2FF), y,
                                                           juce::Colour (hovered ? 0xFFD4A8FB : 0xFFC99BF6), y + h));
        g.fillRoundedRectangle (area, radius);
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.drawLine (x + radius, y + 1, x + w - radius, y + 1, 1.0f);
        g.setColour (Palette::accentInk);
    }
    else
    {
        g.setColour (juce::Colour (hovered ? 0xFF201E28 : 0xFF18171E));
        g.fillRoundedRectangle (area, radius);
        g.setColour (juce::Colour (hovered ? 0xFF4A4058 : 0xFF312D3B));
        g.drawRoundedRectangle (reducedForStroke (area), radius, 1.0f);
        g.setColour (Palette::ink);
    }

    // Each branch above left the label colour: dark ink on the light primary, light ink on the
    // dark secondary.
    g.setFont (ui::boldFont (13.5f).withExtraKerningFactor (0.08f));
    g.drawText (label.toUpperCase(), area, juce::Justification::centred, true);

    zones.push_back ({ area, action, pageToShow, param, label, false, title });
}
