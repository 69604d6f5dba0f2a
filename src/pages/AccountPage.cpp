#include "view/HubView.h"

#include "install/LocalProducts.h"
#include "look/Fonts.h"
#include "look/Palette.h"

void HubView::paintAccount (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto top = area.getY();
    auto r = area;
    drawPageHeader (g, r, "You", "Account");

    auto inner = r.getHeight() >= 224.0f ? 180.0f : juce::jmax (r.getHeight() - 44.0f, 0.0f);
    const auto card = cutBand (r, r.getHeight() >= 224.0f ? 224.0f : r.getHeight());
    drawCard (g, card, 16);

    const auto w = juce::jmax (card.getWidth() - 52.0f, 0.0f);
    const auto x = card.getX() + 26, y = card.getY() + 22;
    const auto labelWidth = juce::jmin (w, 170.0f);

    const auto drawRow = [&] (float rowY, float rowHeight, const juce::String& label, const juce::String& value, juce::Font valueFont)
    {
        g.setColour (Palette::inkMuted);
        g.setFont (ui::mediumFont (14.5f));
        g.drawText (label, juce::Rectangle<float> (x, rowY, labelWidth, rowHeight), juce::Justification::centredLeft, true);

        g.setColour (Palette::ink);
        g.setFont (valueFont);
        g.drawText (value, juce::Rectangle<float> (x + labelWidth, rowY, w - labelWidth, rowHeight), juce::Justification::centredLeft, true);
    };

    const auto h1 = juce::jmin (inner, 30.0f);
    inner -= h1;
    drawRow (y, h1, "Signed in as", client.getEmail(), ui::mediumFont (15.0f));

    const auto y2 = y + h1;
    const auto h2 = juce::jmin (inner, 30.0f);
    inner -= h2;
    drawRow (y2, h2, "Hub version", "v" + hubVersion, ui::monoFont (17.0f));

    const auto gap = juce::jmin (inner, 22.0f);
    const auto buttonHeight = juce::jmin (inner - gap, 44.0f);
    drawButton (g, { x, y2 + h2 + gap, juce::jmin (w, 150.0f), buttonHeight }, "Sign out", Action::signOut, -1, {}, ButtonStyle::secondary);

    contentHeight = card.getBottom() - top;
}
