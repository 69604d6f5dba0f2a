/*
 * Paints the Account page: its header, then one card with rows for the signed-in address and the
 * version, a Sign out button and, while installers are kept, a row with their size and a Remove
 * link. The card's inner height is shared out as a budget, so on a short page the later parts
 * shrink towards zero instead of spilling past the card. removeKeptInstallers is what that link
 * leads to; it reports whether everything went.
 */
#include "view/HubView.h"

#include "install/ByteSizes.h"
#include "install/LocalProducts.h"
#include "look/Fonts.h"
#include "look/Palette.h"

void HubView::paintAccount (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto top = area.getY();
    auto r = area;
    drawPageHeader (g, r, "You", "Account");

    // The inner budget is the card's height less 44 px of padding: a full card of 224 px leaves
    // 180, and 150 px left on the page gives a 150 px card with 106 to share.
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

    // Each row, the gap and the button take what they want only while the budget allows: with 70
    // px, the rows take 30 and 30, the gap 10, and the button is left 0 px tall.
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

    // Below the button, so that Sign out stays where it always was.
    const auto keptY = y2 + h2 + gap + buttonHeight + 16;
    // With a full card the kept row starts 164 px below the card's top, leaving 224 - 12 - 164 =
    // 48 px, capped to 30; on a short card the height can come out negative, which the row's own
    // height check turns into nothing drawn.
    drawKeptInstallersRow (g, { x, keptY, w, juce::jmin (30.0f, card.getBottom() - 12 - keptY) }, labelWidth);

    // Measured from the page's top, so the header counts towards the height that can be scrolled.
    contentHeight = card.getBottom() - top;
}

// Shown only while something is kept: a figure of nothing would be one more line to read.
void HubView::drawKeptInstallersRow (juce::Graphics& g, juce::Rectangle<float> row, float labelWidth)
{
    const auto bytes = flow.keptInstallerBytes();
    // A row squeezed under 20 px is left out rather than drawn clipped.
    if (bytes <= 0 || row.getHeight() < 20.0f)
        return;

    g.setColour (Palette::inkMuted);
    g.setFont (ui::mediumFont (14.5f));
    g.drawText ("Kept installers", row.removeFromLeft (labelWidth), juce::Justification::centredLeft, true);

    const auto figure = sizeText (bytes);
    const auto font = ui::mediumFont (15.0f);
    // The figure's cell is its text width plus 24 px of space, never wider than the row; the
    // Remove link gets whatever is left to its right.
    const auto figureWidth = juce::jmin (row.getWidth(), font.getStringWidthFloat (figure) + 24.0f);
    g.setColour (Palette::ink);
    g.setFont (font);
    g.drawText (figure, row.removeFromLeft (figureWidth), juce::Justification::centredLeft, true);

    drawLink (g, row, "Remove", Action::removeKeptInstallers, -1, figure, juce::Justification::centredLeft, "Remove kept installers, " + figure);
}

void HubView::removeKeptInstallers()
{
    // What is still counted after removing decides which message is shown.
    flow.removeKeptInstallers();

    // On Windows a kept installer that a job is copying from cannot be deleted meanwhile.
    if (flow.keptInstallerBytes() > 0)
        showToast ("Some kept installers are in use and stay for now.", false);
    else
        showToast ("Kept installers removed.", true);

    // Repaints so the row vanishes, or shows the smaller figure of what stayed.
    repaint();
}
