/*
 * Paints the left rail: the logo with its label, the fixed page entries, and the account block at
 * the bottom. Each entry and the account block push a zone with Action::showPage, so activating
 * one leads to its page. The Updates entry carries a badge from countUpdates. The account block's
 * status comes from accountStatusText and is passed to markLiveText with a way to read it again,
 * so it can be redrawn as the wait counts down. announceBusyService speaks that wait aloud.
 */
#include "view/HubView.h"

#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    struct RailEntry
    {
        const char* label;
        HubView::Page page;
    };

    // Array order is the top-to-bottom order of the entries.
    const RailEntry railEntries[] {
        { "Home", HubView::home },
        { "My products", HubView::myProducts },
        { "Updates", HubView::updates },
        { "Help", HubView::help },
    };

    void drawBadge (juce::Graphics& g, juce::Rectangle<float> entry, int count)
    {
        // A fixed 20 × 18 pill, vertically centred, ending 10 pixels from the entry's right edge.
        // drawText's ellipsis flag lets a count too wide for it be shortened.
        const juce::Rectangle<float> pill { entry.getRight() - 30, entry.getCentreY() - 9, 20, 18 };
        g.setColour (Palette::accentLight);
        g.fillRoundedRectangle (pill, 9);

        g.setColour (Palette::accentInk);
        g.setFont (ui::boldFont (11.5f));
        g.drawText (juce::String (count), pill, juce::Justification::centred, true);
    }

    // Negative sizes clamp to zero before rounding to whole pixels, so a width of -5 becomes 0.
    juce::Rectangle<int> fittedLine (float x, float y, float w, float h)
    {
        return juce::Rectangle<float> (x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h)).toNearestInt();
    }
} // namespace

void HubView::drawRail (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (Palette::rail);
    g.fillRect (area);
    g.setColour (juce::Colour (0xFF1C1A23));
    // A one-pixel line down the rail's right edge.
    g.fillRect (area.getRight() - 1, area.getY(), 1.0f, area.getHeight());

    // column is consumed top-down: header 44, gap 34, then 42 plus 4 for each of the four entries,
    // 262 pixels below the 22-pixel inset.
    auto column = area.reduced (20, 22);
    const auto header = cutBand (column, 44);

    // The logo is 100 wide and reaches 4 pixels above and below the header; the label starts 108
    // in.
    drawArtwork (g, "logo", logoImage, { header.getX(), header.getY() - 4, 100, header.getHeight() + 8 }, 1.0f);

    g.setColour (Palette::inkMuted);
    g.setFont (ui::boldFont (11.5f).withExtraKerningFactor (0.35f));
    g.drawText ("HUB", header.withTrimmedLeft (108), juce::Justification::centredLeft, true);

    cutBand (column, 34);

    for (const auto& entry : railEntries)
    {
        drawRailEntry (g, cutBand (column, 42), entry.label, entry.page);
        cutBand (column, 4);
    }

    // The account block is placed from area itself, at most 58 high, at the bottom of a 14/16
    // inset, independent of how much column the entries took.
    auto block = area.reduced (14, 16);
    drawAccountBlock (g, block.removeFromBottom (juce::jmin (58.0f, block.getHeight())));
}

void HubView::drawRailEntry (juce::Graphics& g, juce::Rectangle<float> entry, const juce::String& label, Page entryPage)
{
    const auto selected = page == entryPage;
    const auto hovered = isHovered (entry);

    if (selected)
    {
        drawWell (g, entry, 9);
        g.setColour (Palette::accentLight);
        g.fillRoundedRectangle (entry.getX() + 1, entry.getCentreY() - 9, 3, 18, 1.5f);
    }
    else if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        g.fillRoundedRectangle (entry, 9);
    }

    g.setColour (selected || hovered ? Palette::ink : Palette::inkMuted);
    g.setFont (selected ? ui::boldFont (15.0f) : ui::mediumFont (15.0f));
    g.drawText (label, entry.withTrimmedLeft (18), juce::Justification::centredLeft, true);

    // Only the Updates entry counts updates, and the badge appears only for a count above zero.
    const auto available = entryPage == updates ? countUpdates() : 0;
    if (available > 0)
        drawBadge (g, entry, available);

    zones.push_back ({ entry, Action::showPage, entryPage, {}, label, false, pageTitle (entryPage, label, available) });
}

void HubView::drawAccountBlock (juce::Graphics& g, juce::Rectangle<float> block)
{
    const auto x = block.getX(), y = block.getY(), w = block.getWidth(), h = block.getHeight();

    // The well shows when the block is hovered or the account page is open. The underlay repeats
    // the rail fill and, in that case, the same well.
    const auto welled = isHovered (block) || page == account;
    if (welled)
        drawWell (g, block, 10);

    const juce::ScopedValueSetter<std::function<void (juce::Graphics&)>> under (underlay, [block, welled] (juce::Graphics& ug)
                                                                                 {
                                                                                     ug.setColour (Palette::rail);
                                                                                     ug.fillRect (block);
                                                                                     if (welled)
                                                                                         drawWell (ug, block, 10);
                                                                                 });

    // Offline is said here, quietly, with the date of the catalogue the pages show.
    const auto offlineNote = flow.connectionNote();
    // The dot is accent-coloured only when no request is in flight and there is no connection
    // note.
    drawStatusDot (g, x + 12, y + 19, requestInFlight || offlineNote.isNotEmpty() ? Palette::inkDim : Palette::accent);

    // The status counts down by itself while a refresh waits out a busy service.
    const auto statusArea = fittedLine (x + 26, y + 9, w - 38, juce::jmin (20.0f, h - 18));
    const auto drawStatus = [statusArea] (juce::Graphics& sg, const juce::String& text)
    {
        sg.setColour (Palette::ink);
        sg.setFont (ui::mediumFont (13.0f));
        sg.drawFittedText (text, statusArea, juce::Justification::centredLeft, 1, 0.8f);
    };
    const auto status = accountStatusText();
    drawStatus (g, status);
    markLiveText (statusArea.toFloat(), status, [this] { return accountStatusText(); }, drawStatus);

    g.setColour (Palette::inkMuted);
    g.setFont (ui::regularFont (12.5f));
    g.drawFittedText (client.getEmail(), fittedLine (x + 26, y + 29, w - 38, h - 38), juce::Justification::centredLeft, 1, 0.8f);

    zones.push_back ({ block, Action::showPage, account, {}, "Account", false, pageTitle (account, "Account") });
}

// The busy-service wait comes first, then a request in flight, then the connection note, then
// signed in. A 5-second wait during a request therefore shows the retry countdown.
juce::String HubView::accountStatusText() const
{
    if (const auto wait = client.getBusyServiceWaitSeconds(); wait > 0)
        return juce::String (juce::CharPointer_UTF8 ("Service busy \xc2\xb7 retrying in ")) + juce::String (wait) + " s";

    if (requestInFlight)
        return "Pouring...";

    if (const auto offlineNote = flow.connectionNote(); offlineNote.isNotEmpty())
        return offlineNote;

    return juce::CharPointer_UTF8 ("Signed in \xc2\xb7 ready");
}

HubClient::Waiting HubView::announceBusyService()
{
    // whileShowing receives a callback that announces the remaining seconds and repaints the view.
    return whileShowing ([] (HubView& view, int seconds)
                         {
                             view.announce ("The account service is busy. Trying again in " + juce::String (seconds) + " seconds.");
                             view.repaint();
                         });
}

int HubView::countUpdates() const
{
    // The third argument tells updates::count whether flow offers a Hub update.
    return updates::count (client, installedVersionLookup(), flow.offeredHubUpdate() != nullptr);
}
