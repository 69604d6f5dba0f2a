/*
 * Paints the Help page: a fixed list of numbered steps, each in its own card with its number, a
 * title and a body of at most two lines, then one band holding a support link at the left and a
 * link to save a support file at the right. It also builds the text describing the window's scale
 * and the primary display, which goes into that support file, and the action that writes the file
 * and tells the user how it went.
 */
#include "view/HubView.h"

#include "account/ServiceAddresses.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "support/SupportFile.h"

namespace
{
    // One step of the list; the array's order is the order on the page.
    struct HelpItem
    {
        const char* number;
        const char* title;
        const char* body;
    };

    const HelpItem helpItems[] {
        { "01", "Install", "Home > Install. The Hub downloads, checks and installs VST3, AU and the standalone app." },
        { "02", "FL Studio", "Options > Manage plugins > Find installed plugins. Glaze appears under Effects." },
        { "03", "Ableton, Cubase, Studio One, Reaper", "Rescan VST3 plug-ins (Common Files\\VST3 on Windows, /Library/Audio/Plug-Ins/VST3 on Mac)." },
        { "04", "Logic Pro", "Audio FX > Audio Units > Glaze > GLAZE." },
        { "05", "Talk to it", "Keep TALK pressed and say \"make me sound like Zelt\", \"give me doubler\", \"change the key to C minor\"." },
    };
} // namespace

void HubView::paintHelp (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto top = area.getY();
    auto r = area;
    drawPageHeader (g, r, "Get going", "Help");

    for (const auto& item : helpItems)
    {
        // A card is 72 px with 44 px of text inside; when less than 72 px remains it takes what is
        // left and the text shrinks with it: 50 px left gives a 50 px card and 22 px of text.
        const auto cardHeight = r.getHeight() < 72.0f ? r.getHeight() : 72.0f;
        const auto t = r.getHeight() < 72.0f ? juce::jmax (r.getHeight() - 28.0f, 0.0f) : 44.0f;
        const auto card = cutBand (r, cardHeight);
        drawCard (g, card, 12);

        const auto w = juce::jmax (card.getWidth() - 40.0f, 0.0f);
        const auto x = card.getX() + 20, y = card.getY() + 14;
        // The number's column is 44 px wide and the title 20 px tall, so the body gets t - a: 24
        // px in a full card, nothing once t falls to 20 or below.
        const auto n = juce::jmin (w, 44.0f);
        const auto a = juce::jmin (t, 20.0f);

        g.setColour (Palette::accent);
        g.setFont (ui::monoFont (20.0f));
        g.drawText (item.number, juce::Rectangle<float> (x, y, n, t), juce::Justification::centredLeft, true);

        g.setColour (Palette::ink);
        g.setFont (ui::boldFont (15.5f));
        g.drawText (item.title, juce::Rectangle<float> (x + n, y, w - n, a), juce::Justification::centredLeft, true);

        g.setColour (Palette::inkMuted);
        g.setFont (ui::regularFont (13.5f));
        // The body is fitted into at most two lines, squeezed down to 0.9 of its width before
        // anything is cut.
        g.drawFittedText (item.body, juce::Rectangle<float> (x + n, y + a, w - n, t - a).toNearestInt(), juce::Justification::topLeft, 2, 0.9f);

        // 10 px between cards.
        cutBand (r, 10);
    }

    cutBand (r, 6);
    // One 22 px band holds both links, one justified left and the other right, so they share a
    // line.
    const auto link = cutBand (r, 22);
    drawLink (g, link, "Still stuck? Contact support", Action::openLink, -1, service::supportPage, juce::Justification::centredLeft);
    drawLink (g, link, "Save a support file", Action::saveSupportFile, -1, {}, juce::Justification::centredRight);

    // Measured to the links' bottom from the page's top, header included.
    contentHeight = link.getBottom() - top;
}

juce::String HubView::displayDescription() const
{
    // The first entry of the view's transform is its horizontal scale, written with two decimals.
    auto text = "window scale " + juce::String (getTransform().mat00, 2);

    // Without a primary display only the window scale is reported.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        text << ", primary display " << display->userArea.getWidth() << " x " << display->userArea.getHeight()
             << " usable at system scale " << juce::String (display->scale, 2);

    return text;
}

void HubView::saveSupportFile()
{
    // A non-empty failure text is what marks a failed write; on success only the file's name, not
    // its path, is shown.
    const auto written = supportFile::write (supportFile::defaultLocation(), client, displayDescription());

    if (written.failure.isNotEmpty())
        showToast ("The support file could not be saved. " + written.failure, false);
    else
        showToast ("Support file saved: " + written.file.getFileName(), true);
}
