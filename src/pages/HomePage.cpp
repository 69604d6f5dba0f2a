/*
 * Paints the Home page: a message alone when the main product is not among the client's products,
 * otherwise an eyebrow, a 400 px hero card for the main product and a strip of tiles for the
 * announced, non-hidden products. The hero stacks a backdrop and artwork drawn through layer::draw
 * under a name, a title column, and one of three endings: coming soon when announced, the install
 * panel while installing, or the installed state with its button and links. paintHome takes the
 * page's scrollable height from where the strip ends.
 */
#include "view/HubView.h"

#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "look/Fonts.h"
#include "look/LayerCache.h"
#include "look/Palette.h"

namespace
{
    // The card with its glow is the largest drawing of the page and never changes.
    void drawHeroBackdrop (juce::Graphics& g, juce::Rectangle<float> hero)
    {
        // The backdrop is the card, then a radial gradient clipped to its rounded shape, centred
        // 30% across and fading to transparent 85% across.
        layer::draw (g, "hero backdrop", cardBounds (hero), [hero] (juce::Graphics& bg)
                     {
                         paintCard (bg, hero, 18);

                         juce::Path shape;
                         shape.addRoundedRectangle (hero, 18);
                         bg.reduceClipRegion (shape);

                         const auto cy = hero.getCentreY();
                         bg.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A0F45).withAlpha (0.55f), hero.getX() + 0.3f * hero.getWidth(), cy,
                                                                   juce::Colours::transparentBlack, hero.getX() + 0.85f * hero.getWidth(), cy, true));
                         bg.fillRect (hero);
                     });
    }

    void drawHeroArtwork (juce::Graphics& g, const juce::Image& art, juce::Rectangle<float> hero, bool announced)
    {
        const auto w = hero.getWidth(), h = hero.getHeight();
        // The art is inset 22 px on every side, so a hero 44 px or less in either direction, or a
        // missing image, draws no art.
        if (! art.isValid() || w - 44 <= 0 || h - 44 <= 0)
            return;

        // The art takes at most 58% of the width, short of the text column at 60% plus 28 px: with
        // w = 1000 it gets min(956, 580) = 580 px.
        const juce::Rectangle<float> target { hero.getX() + 22, hero.getY() + 22, juce::jmin (w - 44, 0.58f * w), h - 44 };
        const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred).appliedTo (art.getBounds().toFloat(), target);

        // Resampled and clipped to its corners once, not on every frame.
        layer::draw (g, "hero art", fitted.expanded (1), [&art, fitted] (juce::Graphics& ag)
                     {
                         juce::Path corners;
                         corners.addRoundedRectangle (fitted, 12);
                         ag.reduceClipRegion (corners);
                         // stretchToFit does not distort here, since fitted already has the
                         // image's proportions.
                         ag.drawImage (art, fitted, juce::RectanglePlacement::stretchToFit);
                     },
                     announced ? 0.38f : 1.0f);

        // An announced product's art is drawn at 0.38 opacity with a lock over its centre.
        if (announced)
            drawLockGlyph (g, fitted.getCentre(), 14, Palette::inkMuted);
    }

    void drawHeroTitle (juce::Graphics& g, juce::Rectangle<float>& column, bool announced)
    {
        // Each cutBand takes its height off the column's top, so the order of calls is the order
        // on the card; bands not drawn into are spacing.
        cutBand (column, 20);
        drawTextLine (g, cutBand (column, 46), "Glaze", ui::boldFont (36.0f), announced ? Palette::inkMuted : Palette::ink);
        drawTextLine (g, cutBand (column, 24), "Vocal processor", ui::mediumFont (16.0f), Palette::inkMuted);
        cutBand (column, 8);
        drawTextLine (g, cutBand (column, 20), juce::CharPointer_UTF8 ("VST3  \xc2\xb7  AU  \xc2\xb7  STANDALONE"), ui::monoFont (16.0f), Palette::inkDim);
        cutBand (column, 22);
    }

    void drawHeroStatusRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& installed)
    {
        const auto tx = row.getX(), cy = row.getCentreY();
        const auto dot = installed.isNotEmpty() ? Palette::accent : Palette::inkDim;

        drawStatusDot (g, tx, cy, dot, 7.0f);

        const juce::String status (installed.isNotEmpty() ? "Installed" : "Ready to pour");
        const auto statusFont = ui::mediumFont (15.0f);
        drawTextLine (g, row.withTrimmedLeft (16), status, statusFont, Palette::ink);

        // The version follows the status word: 16 px for the dot, the word's width, then 8 px
        // more.
        if (installed.isNotEmpty())
            drawTextLine (g, row.withTrimmedLeft (24 + statusFont.getStringWidthFloat (status)),
                          juce::String (juce::CharPointer_UTF8 ("\xc2\xb7  v")) + installed, ui::monoFont (16.0f), Palette::inkMuted);
    }

    void drawModuleTile (juce::Graphics& g, juce::Rectangle<float> tile, const juce::Image& art, const juce::String& artKey, const juce::String& name)
    {
        const auto x = tile.getX(), y = tile.getY(), w = tile.getWidth(), h = tile.getHeight();

        drawWell (g, tile, 12);

        // The art is dimmed to 0.38 and keeps clear of the bottom 40 px, where the name goes.
        drawArtwork (g, artKey, art, { x + 8, y + 8, juce::jmax (0.0f, w - 16), juce::jmax (0.0f, h - 40) }, 0.38f);

        // The lock is centred in the tile above its 24 px name strip.
        drawLockGlyph (g, { x + w / 2, y + (h - 24) / 2 }, 14, Palette::inkMuted);

        const auto nameHeight = juce::jmin (h, 26.0f);
        drawTextLine (g, { x + 12, y + h - nameHeight, juce::jmax (0.0f, w - 12), nameHeight }, name, ui::boldFont (12.5f), Palette::inkMuted);
    }
} // namespace

void HubView::paintHome (juce::Graphics& g, juce::Rectangle<float> area)
{
    // No main product means the empty page instead of a hero.
    const auto* main = client.findProduct (mainProductId);
    if (main == nullptr)
    {
        paintEmptyHome (g, area);
        return;
    }

    auto r = area;
    drawEyebrow (g, cutBand (r, 18), "GLAZE 01", Palette::accent);
    cutBand (r, 12);
    drawHomeHero (g, cutBand (r, 400), *main);
    cutBand (r, 26);

    contentHeight = drawBrewingStrip (g, r) - area.getY();
}

void HubView::paintEmptyHome (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();

    drawLevelBars (g, { x + w / 2 - 130, y + 130, 260, 40 }, 1.0f, 0.8f, true);

    g.setColour (Palette::ink);
    g.setFont (ui::boldFont (22.0f));
    // While a request is in flight the empty shelf may only not have arrived yet, so a loading
    // word is shown instead.
    g.drawText (requestInFlight ? "POURING..." : "YOUR SHELF IS EMPTY.", juce::Rectangle<float> (x, y + 180, w, 30), juce::Justification::centred, true);

    // A fixed height: the empty page's drawing ends above 360 px.
    contentHeight = 360;
}

// A main product that is only announced is not the user's yet: it gets the look of the
// announced modules instead of an install state it cannot have.
void HubView::drawHomeHero (juce::Graphics& g, juce::Rectangle<float> hero, const HubClient::Product& product)
{
    const auto x = hero.getX(), w = hero.getWidth(), h = hero.getHeight();
    const auto announced = product.isAnnounced();

    drawHeroBackdrop (g, hero);
    drawHeroArtwork (g, artImage, hero, announced);
    // While the rest of the hero is drawn, underlay holds a drawer of this backdrop; its earlier
    // value comes back when drawHomeHero returns.
    const juce::ScopedValueSetter<std::function<void (juce::Graphics&)>> under (underlay, [hero] (juce::Graphics& ug) { drawHeroBackdrop (ug, hero); });

    // The text column starts 28 px past 60% of the width and is 40% wide less 56 px, never
    // negative.
    juce::Rectangle<float> column { x + 28 + 0.6f * w, hero.getY() + 28, juce::jmax (0.0f, 0.4f * w - 56), juce::jmax (0.0f, h - 56) };
    drawHeroTitle (g, column, announced);

    if (announced)
        drawTextLine (g, cutBand (column, 22), "Coming soon", ui::mediumFont (15.0f), Palette::inkDim);
    else if (isInstalling (product.id))
        drawInstallPanel (g, column.withHeight (juce::jmin (column.getHeight(), 100.0f)), product);
    else
        drawHeroStatus (g, column, product);

    // Level bars 36% wide, 28 px from the right and 44 px above the bottom.
    drawLevelBars (g, { x + w - 28 - 0.36f * w, hero.getY() + h - 44, 0.36f * w, 18 }, 1.0f, 0.35f, false);
}

void HubView::drawHeroStatus (juce::Graphics& g, juce::Rectangle<float> column, const HubClient::Product& product)
{
    const auto installed = installedVersionOf (product.name);

    drawHeroStatusRow (g, cutBand (column, 22), installed);
    cutBand (column, 10);

    // The update line's band is cut whether or not it is drawn, so the button sits at the same
    // height either way.
    const auto updateLine = cutBand (column, 20);
    if (hasUpdate (installed, product.version))
        drawTextLine (g, updateLine, juce::String (juce::CharPointer_UTF8 ("Update available \xc2\xb7 v")) + product.version,
                      ui::mediumFont (14.0f), Palette::accentLight);

    cutBand (column, 18);
    const auto button = cutBand (column, 46);
    const auto name = displayName (product.id, product.name);
    drawJobButton (g, button.withWidth (juce::jmin (button.getWidth(), 170.0f)), installButtonLabel (installed, product.version),
                   Action::install, product.id, name);

    // Show in folder only has something to show once a version is installed.
    if (installed.isEmpty())
        return;

    cutBand (column, 12);
    drawLink (g, cutBand (column, 22), "Show in folder", Action::showInFolder, -1, product.id, juce::Justification::centredLeft,
              "Show " + name + " in folder");
}

float HubView::drawBrewingStrip (juce::Graphics& g, juce::Rectangle<float> area)
{
    std::vector<const HubClient::Product*> modules;
    for (const auto& product : client.getProducts())
        if (product.isAnnounced() && ! product.hidden)
            modules.push_back (&product);

    // Without announced modules the strip takes no height, and the page ends where the strip would
    // begin.
    if (modules.empty())
        return area.getY();

    const auto header = cutBand (area, 22);
    drawEyebrow (g, header, "Brewing next", Palette::inkMuted);
    drawLink (g, header, "See all", Action::showPage, myProducts, {}, juce::Justification::centredRight, pageTitle (myProducts, "See all"));
    cutBand (area, 10);

    // At most four tiles, the first four in the client's order, with 14 px between them: 800 px
    // across gives (800 - 42) / 4 = 189.5 px a tile, and a single module takes the whole width.
    const auto n = juce::jmin ((int) modules.size(), 4);
    const auto tileWidth = (area.getWidth() - 14.0f * (float) (n - 1)) / (float) n;
    const auto tileHeight = juce::jmin (area.getHeight(), 118.0f);

    for (int i = 0; i < n; ++i)
    {
        const auto& module = *modules[(size_t) i];
        drawModuleTile (g, { area.getX() + (float) i * (tileWidth + 14), area.getY(), tileWidth, tileHeight }, productImage (module), module.id, module.name);
    }

    // The strip's bottom, from which paintHome measures the page's height.
    return area.getY() + tileHeight;
}
