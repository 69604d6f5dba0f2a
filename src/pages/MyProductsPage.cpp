/*
 * Paints the My products page. The client's catalogue, minus hidden products and the Hub's own
 * entry, is split into released and announced groups. Each group is drawn as a section of cards,
 * three to a row. Every card is placed by layOutCard and painted by drawProductCard, which hands
 * the space under the text to drawCardActions for its button and links. Rows outside the clip
 * region still get their actions drawn. When painting ends, the page's total height is left in
 * contentHeight.
 */
#include "view/HubView.h"

#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "look/Fonts.h"
#include "look/Palette.h"

#include <algorithm>

namespace
{
    // Height of a standard card. layOutCard sizes the artwork and text from at most this height
    // and gives any extra height to the actions area.
    constexpr float cardHeight = 300.0f;
    // Below the buttons, only on rows with an installed product: its Uninstall link, and
    // its roll back where an earlier version is kept.
    constexpr float linkBand = 26.0f;

    // Shows the installed version beside an accent dot when one is installed. Otherwise it shows
    // "Coming soon" for announced products, and nothing for a released product that isn't
    // installed.
    void drawCardStatus (juce::Graphics& g, juce::Rectangle<float> band, const juce::String& installed, bool announced)
    {
        if (installed.isNotEmpty())
        {
            drawStatusDot (g, band.getX(), band.getCentreY(), Palette::accent);
            drawTextLine (g, band.withTrimmedLeft (14), juce::String (juce::CharPointer_UTF8 ("Installed \xc2\xb7 v")) + installed,
                          ui::monoFont (14.5f), Palette::inkMuted);
        }
        else if (announced)
        {
            drawTextLine (g, band, "Coming soon", ui::mediumFont (13.0f), Palette::inkDim);
        }
    }
} // namespace

// An empty installed version means Install. Otherwise hasUpdate, given installed and latest,
// chooses between Update and Reinstall.
juce::String HubView::installButtonLabel (const juce::String& installed, const juce::String& latest)
{
    if (installed.isEmpty())
        return "Install";

    return hasUpdate (installed, latest) ? "Update" : "Reinstall";
}

// Empty for announced or uninstalled products. Otherwise flow.rollBackVersion picks the version
// offered, given the installed one.
juce::String HubView::rollBackOffer (const HubClient::Product& product) const
{
    if (product.isAnnounced())
        return {};

    const auto installed = installedVersionOf (product.name);
    return installed.isEmpty() ? juce::String() : flow.rollBackVersion (product, installed);
}

// Each band is cut from the top of r, so after the sections r.getY() shows how far the content
// reached. contentHeight is that distance from the area's top.
void HubView::paintMyProducts (juce::Graphics& g, juce::Rectangle<float> area)
{
    auto r = area;
    drawPageHeader (g, r, "Your shelf", "My products");
    drawRefreshLink (g, area, "Refresh");

    std::vector<const HubClient::Product*> released, announced;
    // Products keep their catalogue order within each group.
    for (const auto& product : client.getProducts())
        if (! product.hidden && product.id != hubProductId)
            (product.isAnnounced() ? announced : released).push_back (&product);

    if (! released.empty())
        drawShelfSection (g, r, "Yours", released);

    if (! announced.empty())
        drawShelfSection (g, r, juce::CharPointer_UTF8 ("Brewing next \xc2\xb7 single-module glazes"), announced);

    // Announced products alone don't fill the shelf. With no released product the page shows the
    // loading line while a request is in flight, or the empty-shelf line otherwise.
    if (released.empty())
        drawTextLine (g, cutBand (r, 30), requestInFlight ? "POURING..." : "YOUR SHELF IS EMPTY.", ui::boldFont (20.0f), Palette::ink);

    contentHeight = r.getY() - area.getY();
}

// area is passed by reference and consumed from its top, so the caller's rectangle ends below this
// section.
void HubView::drawShelfSection (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                                const std::vector<const HubClient::Product*>& products)
{
    drawEyebrow (g, cutBand (area, 20), label, Palette::inkMuted);
    cutBand (area, 10);

    // Two 16-pixel gaps come off the width before dividing by three. For example, a 1000-wide area
    // gives cards 322.67 wide at x offsets 0, 338.67 and 677.33.
    const auto cardWidth = (area.getWidth() - 32) / 3;

    for (size_t first = 0; first < products.size(); first += 3)
    {
        const auto last = juce::jmin (first + 3, products.size());
        // One released, installed product in a row makes every card in that row 326 high instead
        // of 300, so their link bands line up.
        const auto offersLinks = std::any_of (products.begin() + (long) first, products.begin() + (long) last,
                                              [this] (const auto* p) { return ! p->isAnnounced() && installedVersionOf (p->name).isNotEmpty(); });
        const auto rowHeight = cardHeight + (offersLinks ? linkBand : 0.0f);
        const auto rowY = cutBand (area, rowHeight).getY();

        // A row out of sight places its controls and paints nothing else, so the keyboard
        // still reaches every card and a long shelf costs what the cards in sight cost.
        const auto inSight = g.clipRegionIntersects (cardBounds ({ area.getX(), rowY, area.getWidth(), rowHeight }).getSmallestIntegerContainer());

        for (size_t j = 0; first + j < last; ++j)
        {
            // j only runs to last - first, so a final row of one or two cards leaves the other
            // columns empty.
            const juce::Rectangle<float> card { area.getX() + (float) j * (cardWidth + 16), rowY, cardWidth, rowHeight };
            const auto& product = *products[first + j];

            if (inSight)
                drawProductCard (g, card, product);
            else if (! product.isAnnounced())
                drawCardActions (g, layOutCard (card).actions, product, installedVersionOf (product.name));
        }

        // A 16-pixel gap between rows matches the gap between columns; 14 more follow the
        // section's last row.
        cutBand (area, 16);
    }

    cutBand (area, 14);
}

// A taller card keeps the artwork of a standard one and gives the rest to its links.
HubView::CardLayout HubView::layOutCard (juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();
    // inner is a standard card's height less its 12-pixel top and bottom margins, and extra is
    // what the card exceeds cardHeight by. For a 326-high card: inner 276, extra 26, image 154.56,
    // and the text block is 276 - 154.56 + 26 = 147.44 high.
    const auto inner = juce::jmin (area.getHeight(), cardHeight) - 24;
    const auto extra = area.getHeight() - juce::jmin (area.getHeight(), cardHeight);
    // Areas 24 high or less give zero-height artwork and text rather than negative sizes.
    const auto imageHeight = inner > 0 ? 0.56f * inner : 0.0f;

    CardLayout layout;
    layout.well = { x + 12, y + 12, juce::jmax (0.0f, w - 24), imageHeight };
    layout.art = { x + 20, y + 20, juce::jmax (0.0f, layout.well.getWidth() - 16), juce::jmax (0.0f, imageHeight - 16) };

    juce::Rectangle<float> text { x + 16, layout.well.getBottom(), juce::jmax (0.0f, w - 28), inner > 0 ? inner - imageHeight + extra : 0.0f };
    // The bands take 12 + 22 + 18 + 22 + 6 = 80 from the top. That leaves 67.44 for actions on a
    // 326-high card, and 41.44 on a standard one.
    cutBand (text, 12);
    layout.name = cutBand (text, 22);
    layout.tagline = cutBand (text, 18);
    layout.status = cutBand (text, 22);
    cutBand (text, 6);
    // Actions share the well's x and width but start where the text bands end and take all
    // remaining height.
    layout.actions = layout.well.withY (text.getY()).withHeight (text.getHeight());
    return layout;
}

void HubView::drawProductCard (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product)
{
    const auto layout = layOutCard (area);
    const auto announced = product.isAnnounced();

    drawCard (g, area, 14);
    // While the card is drawn, underlay holds a painter of this card's background. The
    // ScopedValueSetter puts the previous one back when the function returns.
    const juce::ScopedValueSetter<std::function<void (juce::Graphics&)>> under (underlay, [area] (juce::Graphics& ug) { drawCard (ug, area, 14); });
    drawWell (g, layout.well, 10);
    // Announced products get artwork at 0.38 opacity, a lock glyph and no actions.
    drawArtwork (g, product.id, productImage (product), layout.art, announced ? 0.38f : 1.0f);

    if (announced)
        drawLockGlyph (g, layout.well.getCentre(), 16, Palette::inkMuted);

    const auto installed = installedVersionOf (product.name);

    drawTextLine (g, layout.name, displayName (product.id, product.name), ui::boldFont (17.0f), announced ? Palette::inkMuted : Palette::ink);
    drawTextLine (g, layout.tagline, product.tagline, ui::regularFont (13.5f), Palette::inkMuted);
    drawCardStatus (g, layout.status, installed, announced);

    if (! announced)
        drawCardActions (g, layout.actions, product, installed);
}

void HubView::drawCardActions (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product, const juce::String& installed)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();

    // A product being installed shows only the install panel, starting 18 above the area and 72
    // high, in place of all its actions.
    if (isInstalling (product.id))
    {
        drawInstallPanel (g, { x, y - 18, w, 72 }, product);
        return;
    }

    const auto buttonWidth = juce::jmin (w, 124.0f);
    const auto buttonHeight = juce::jmin (36.0f, area.getHeight());
    const auto name = displayName (product.id, product.name);
    drawJobButton (g, { x, y, buttonWidth, buttonHeight }, installButtonLabel (installed, product.version), Action::install, product.id, name);

    if (installed.isEmpty())
        return;

    // The gap shrinks when the area is narrower than the button plus 12. "Show in folder" takes
    // the rest of the button row.
    const auto gap = juce::jmin (w - buttonWidth, 12.0f);
    drawLink (g, { x + buttonWidth + gap, y, w - buttonWidth - gap, buttonHeight }, "Show in folder", Action::showInFolder, -1,
              product.id, juce::Justification::centredLeft, "Show " + name + " in folder");

    const juce::Rectangle<float> links { x, y + buttonHeight + 4, w, 22 };
    // The links row starts 40 below the area's top. On a standard card 41.44 - 40 = 1.44 is left,
    // under 20, so no links are drawn. A 326-high card leaves 27.44, enough for the links row.
    if (area.getBottom() - links.getY() < 20.0f)
        return;

    // Roll back sits left-aligned and Uninstall right-aligned on the same 22-high row.
    if (const auto version = rollBackOffer (product); version.isNotEmpty())
        drawLink (g, links, "Roll back to " + version, Action::rollBack, -1, product.id, juce::Justification::centredLeft,
                  "Roll back " + name + " to " + version);

    const auto uninstallQueued = flow.isUninstallQueued (product.id);
    // A queued uninstall shows queuedLabel, with accessible text "name, queued" in place of
    // "Uninstall name".
    drawLink (g, links, uninstallQueued ? juce::String (queuedLabel) : juce::String ("Uninstall"), Action::uninstall, -1, product.id,
              juce::Justification::centredRight, uninstallQueued ? name + ", queued" : "Uninstall " + name);
}
