/*
 * Paints the Updates page and starts the updates it offers. paintUpdates stacks one card per
 * listed catalogue product, then the Hub's own card, through drawUpdateRow, which shows an install
 * panel, an Update button or a status word. updatesToQueue decides which rows Update all starts,
 * and paintUpdates shows that link only when at least two would start. The Hub's update takes its
 * own path: updateHub either opens a download page or has the flow run the installer, and on
 * success quitForNewHub ends the app. The banner and the Hub's row share the managed-updates rule
 * from HubFlow.
 */
#include "view/HubView.h"

#include "install/DownloadName.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    const juce::String checkAgainText ("Check again");

    // With nothing installed only the latest is shown, so ("", "2.1") gives "latest v2.1";
    // otherwise both versions appear, installed first.
    juce::String versionsText (const juce::String& installed, const juce::String& latest)
    {
        if (installed.isEmpty())
            return "latest v" + latest;

        return "installed v" + installed + juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   latest v")) + latest;
    }
} // namespace

const HubClient::Product* HubView::hubUpdate() const
{
    return flow.hubUpdate();
}

void HubView::paintUpdates (juce::Graphics& g, juce::Rectangle<float> area)
{
    // r is the space each drawing step cuts from as it goes down; area stays whole for the
    // title-band links and for measuring the content height at the end.
    auto r = area;
    drawPageHeader (g, r, "Stay fresh", "Updates");

    // Drawn first: left of the refresh link, it comes first in the reading order too.
    if (updatesToQueue().size() >= 2)
        drawLink (g, titleLinkBand (area).withTrimmedRight (linkWidth (checkAgainText) + 28), "Update all", Action::updateAll, -1, {},
                  juce::Justification::centredRight);

    // The Update all link drawn above is trimmed on its right by this link's width plus a 28-pixel
    // gap, so the two sit side by side in the title band.
    drawRefreshLink (g, area, checkAgainText);

    // Every product row has the same subtitle, and its button runs install for that product's id.
    for (const auto* product : updates::listed (client))
        drawUpdateRow (g, r, displayName (product->id, product->name), juce::CharPointer_UTF8 ("Vocal processor \xc2\xb7 VST3 \xc2\xb7 AU"),
                       installedVersionOf (product->name), product->version, Action::install, product->id, isInstalling (product->id), product);

    // hub is null when there is no Hub update; the row then passes the running hubVersion as both
    // installed and latest, so hasUpdate is false and the row shows a status word instead of an
    // Update button.
    const auto* hub = hubUpdate();
    drawUpdateRow (g, r, "Glaze Hub", "This app", hubVersion, hub != nullptr ? hub->version : hubVersion, Action::updateHub, {},
                   isInstalling (hubProductId), hub);

    // The up-to-date line needs both no Hub update and no older installed copy, hidden entries
    // included.
    if (hub == nullptr && ! updates::anyInstalledIsOlder (client, installedVersionLookup()))
    {
        cutBand (r, 6);
        drawTextLine (g, cutBand (r, 20), "GLAZE IS UP TO DATE.", ui::boldFont (12.0f).withExtraKerningFactor (0.14f), Palette::inkMuted);
    }

    // contentHeight is how far the stacked rows reached below the page's top.
    contentHeight = r.getY() - area.getY();
}

// The rows that offer an update run here, in the page's order, the Hub's last. A row that
// only opens a download page is left to its own button: one press should not open a tab per product.
std::vector<juce::String> HubView::updatesToQueue() const
{
    std::vector<juce::String> ids;
    // A row is offered only when its Windows address is an installer, it is not installing and the
    // flow has not queued it, so pressing Update all twice does not start a product a second time.
    const auto offered = [this] (const HubClient::Product& product)
    {
        return isInstallerAddress (product.windowsUrl) && ! isInstalling (product.id) && ! flow.isQueued (product.id);
    };

    for (const auto* product : updates::outdatedListed (client, installedVersionLookup()))
        if (offered (*product))
            ids.push_back (product->id);

    // The Hub is checked through offeredHubUpdate, not hubUpdate, and its id goes last, matching
    // its place at the page's end.
    if (const auto* hub = flow.offeredHubUpdate(); hub != nullptr && offered (*hub))
        ids.push_back (hubProductId);

    return ids;
}

void HubView::updateAll()
{
    // The list is computed once before any job starts, so the jobs start in page order with the
    // Hub's last; an id the catalogue no longer has is skipped.
    for (const auto& id : updatesToQueue())
    {
        if (id == hubProductId)
            updateHub();
        else if (const auto* product = client.findProduct (id))
            install (*product);
    }

    repaint();
}

void HubView::drawUpdateRow (juce::Graphics& g, juce::Rectangle<float>& rows, const juce::String& title, const juce::String& subtitle,
                             const juce::String& installed, const juce::String& latest, Action action, const juce::String& productId,
                             bool installing, const HubClient::Product* entry)
{
    // A row is 128 high while installing, room for the 92-high panel, and 96 otherwise. The left
    // column is 55 % of the width inside 24-pixel margins, the right one the rest: a 648-wide row
    // gives 600 inside, 330 on the left and 270 on the right.
    const auto row = cutBand (rows, installing ? 128.0f : 96.0f);
    const auto innerWidth = juce::jmax (0.0f, row.getWidth() - 48);
    juce::Rectangle<float> left { row.getX() + 24, row.getY() + 18, 0.55f * innerWidth, juce::jmax (0.0f, row.getHeight() - 36) };
    const auto right = left.withX (left.getRight()).withWidth (innerWidth - left.getWidth());

    // A row out of sight places its controls and paints nothing else, so the keyboard still
    // reaches every row and a long list costs what the rows in sight cost.
    const auto inSight = g.clipRegionIntersects (cardBounds (row).getSmallestIntegerContainer());

    if (inSight)
    {
        drawCard (g, row, 14);
        drawTextLine (g, cutBand (left, 26), title, ui::boldFont (19.0f), Palette::ink);
        drawTextLine (g, cutBand (left, 18), subtitle, ui::regularFont (13.5f), Palette::inkMuted);
        drawTextLine (g, cutBand (left, 18), versionsText (installed, latest), ui::monoFont (15.0f), Palette::inkDim);
    }

    const auto showPanel = installing && entry != nullptr;
    // While this row's panel or offer is drawn, underlay paints this row's card; the
    // ScopedValueSetter restores the previous underlay when the function returns.
    const juce::ScopedValueSetter<std::function<void (juce::Graphics&)>> under (underlay, [row] (juce::Graphics& ug) { drawCard (ug, row, 14); });

    // Only the Hub's row can be managed, and only while it has an update; it then shows a label
    // where the Update button would be.
    const auto managed = action == Action::updateHub && hasUpdate (installed, latest) && HubFlow::hubUpdatesManaged();

    // The panel wins over the offer, and the offer over the label; an out-of-sight row still draws
    // its panel or offer so its controls are placed, and skips only the label.
    if (showPanel)
        drawInstallPanel (g, right.withHeight (92), *entry);
    else if (hasUpdate (installed, latest) && ! managed)
        drawUpdateOffer (g, right, action, productId, title);
    else if (inSight)
        drawTextLine (g, right, managed ? "MANAGED BY YOUR STUDIO" : installed.isNotEmpty() ? "UP TO DATE" : "NOT INSTALLED",
                      ui::boldFont (12.0f).withExtraKerningFactor (0.14f), Palette::inkMuted, juce::Justification::centredRight);

    // A 14-pixel gap separates each card from the next.
    cutBand (rows, 14);
}

void HubView::drawUpdateOffer (juce::Graphics& g, juce::Rectangle<float> column, Action action, const juce::String& productId, const juce::String& name)
{
    const auto x = column.getX(), y = column.getY(), w = column.getWidth(), h = column.getHeight();
    // The 130-wide button is right-aligned; in a narrower column it is centred and overhangs both
    // sides equally, so w = 100 puts it 15 pixels left of x.
    const auto buttonX = w >= 130 ? column.getRight() - 130 : x + (w - 130) / 2;

    drawJobButton (g, { buttonX, y + (h - 42) / 2, 130, 42 }, "Update", action, productId, name);
    // The eyebrow takes what the button leaves, less a 16-pixel gap, and shrinks to zero width
    // when the column is no wider than the button.
    drawEyebrow (g, { x, y + (h - 18) / 2, juce::jmax (0.0f, w - juce::jmin (w, 130.0f) - 16), 18 }, "Update available", Palette::accentLight);
}

juce::String HubView::hubBannerText() const
{
    if (isInstalling (hubProductId))
        return "Updating the Hub...";

    return HubFlow::hubUpdatesManaged() ? "A new Glaze Hub is out. Your studio manages its updates." : "A new Glaze Hub is ready";
}

void HubView::drawHubBanner (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& hub)
{
    const auto bx = area.getX(), by = area.getY(), bw = area.getWidth(), bh = area.getHeight();
    const auto ix = bx + 14, iw = juce::jmax (0.0f, bw - 28);
    const auto updating = isInstalling (hubProductId);
    const auto managed = HubFlow::hubUpdatesManaged();

    drawWell (g, area, 9);
    drawStatusDot (g, ix, by + bh / 2, Palette::accent);

    const auto text = hubBannerText();
    const auto font = ui::mediumFont (14.5f);
    drawTextLine (g, { ix + 18, by, juce::jmax (0.0f, iw - 18), bh }, text, font, Palette::ink);
    // When managed there is no button, so the version follows the text: 18 for the dot, the text's
    // width, then a 24-pixel gap; otherwise it sits at a fixed 250.
    const auto versionX = managed ? 18 + font.getStringWidthFloat (text) + 24 : 250.0f;
    drawTextLine (g, { ix + versionX, by, juce::jmax (0.0f, iw - versionX), bh }, "v" + hub.version, ui::monoFont (15.0f), Palette::inkMuted);

    // No button while the Hub is updating or when its updates are managed.
    if (! updating && ! managed)
    {
        const auto buttonWidth = juce::jmin (iw, 120.0f);
        drawJobButton (g, { ix + iw - buttonWidth, by + 3, buttonWidth, juce::jmax (0.0f, bh - 6) }, "Update", Action::updateHub, {}, "Glaze Hub");
    }
}

void HubView::updateHub()
{
    // Only an installer named by its path is run; any other address is a page to read.
    if (const auto* hub = hubUpdate(); hub != nullptr && ! isInstallerAddress (hub->windowsUrl))
        return openDownloadPage (downloadPage (*hub));

    // The callback quits for the new Hub on success and shows the message as a toast on failure;
    // the page repaints only when a job actually started.
    const auto started = flow.updateHub (whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                                                       {
                                                           if (ok)
                                                               view.quitForNewHub();
                                                           else
                                                               view.showToast (message, false);
                                                       }));
    if (started)
        repaint();
}

// The new Hub's installer has replaced this one on disk; stepping aside is all that is left.
void HubView::quitForNewHub()
{
    // onQuitRequested runs before the application is asked to quit; without an application
    // instance nothing more happens.
    if (onQuitRequested != nullptr)
        onQuitRequested();

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->quit();
}
