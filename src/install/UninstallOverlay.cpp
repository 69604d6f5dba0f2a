/*
 * Carries the uninstall confirmation inside HubView. askToUninstall checks for a refusal and fills
 * the overlay's state. paintUninstallOverlay draws from that state on each paint and registers the
 * checkbox row, and uninstall closes the overlay and starts the job. All three share
 * uninstallProductId, uninstallRemovesModel and uninstallModelBytes, where a model size of -1
 * means no voice model is offered.
 */
#include "view/HubView.h"

#include "install/ByteSizes.h"
#include "install/LocalProducts.h"
#include "look/Fonts.h"
#include "look/Palette.h"

// The window's side of an uninstall: the card's link asks first in an overlay, whose
// Uninstall hands the job to the flow's queue.

// Asks first: what goes, and for the main plug-in whether its voice model goes too.
void HubView::askToUninstall (const HubClient::Product& product)
{
    // A refused product never opens the overlay; a toast shows the reason instead.
    if (const auto refusal = flow.uninstallRefusal (product); refusal.isNotEmpty())
        return showToast (refusal, false);

    uninstallProductId = product.id;
    // The model box starts unticked on every ask, so an earlier choice is never carried over.
    uninstallRemovesModel = false;
    // Only the main product offers its voice model; -1 for any other product hides the row and
    // keeps uninstall from removing a model.
    uninstallModelBytes = product.id == mainProductId ? HubFlow::removableVoiceModelBytes() : -1;
    overlay = Overlay::confirmUninstall;
    // The focused element's key is kept so that focus can go back to it once the overlay closes.
    if (const auto* opener = focusedElement())
        focusAfterOverlay = opener->getSpec().key;

    announce ("Uninstall " + displayName (product.id, product.name) + "?");
    repaint();
}

void HubView::uninstall()
{
    // The overlay closes before the lookup, so it goes away even when the product is no longer in
    // the catalogue.
    overlay = Overlay::none;
    repaint();

    const auto* product = client.findProduct (uninstallProductId);
    if (product == nullptr)
        return;

    // When the uninstall finishes, the callback shows its message as a toast, passing ok along,
    // and repaints.
    const auto onUninstalled = whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                                             {
                                                 view.showToast (message, ok);
                                                 view.repaint();
                                             });

    // The model is removed only when the row was offered and ticked; on a refused start, the
    // refusal is read afresh for the toast.
    if (flow.uninstall (*product, onUninstalled, uninstallRemovesModel && uninstallModelBytes >= 0) == HubFlow::InstallStart::refused)
        showToast (flow.uninstallRefusal (*product), false);
}

void HubView::paintUninstallOverlay (juce::Graphics& g)
{
    const auto* product = client.findProduct (uninstallProductId);
    if (product == nullptr)
        return;

    const auto name = displayName (product->id, product->name);
    const auto installed = installedVersionOf (product->name);
    const auto offersModel = uninstallModelBytes >= 0;
    // The model row adds 40 points of height. The panel stays centred on y 360, so a 290-point
    // panel spans 215 to 505.
    const auto height = offersModel ? 290.0f : 250.0f;
    const juce::Rectangle<float> panel { 320, 360 - height / 2, 460, height };
    drawCard (g, panel, 18);

    auto r = panel.reduced (36, 30);
    drawTextLine (g, cutBand (r, 20), "UNINSTALL", ui::boldFont (12.0f).withExtraKerningFactor (0.18f), Palette::alert, juce::Justification::centred);
    drawTextLine (g, cutBand (r, 48), "Uninstall " + name + "?", ui::boldFont (30.0f), Palette::ink, juce::Justification::centred);
    cutBand (r, 4);
    drawTextLine (g, cutBand (r, 22), "Removes " + name + (installed.isNotEmpty() ? " " + installed : juce::String()) + " from this computer.",
                  ui::regularFont (15.0f), Palette::inkMuted, juce::Justification::centred);
    drawTextLine (g, cutBand (r, 22), "Your DAWs will no longer find the plug-in.", ui::regularFont (15.0f), Palette::inkMuted,
                  juce::Justification::centred);

    if (offersModel)
    {
        cutBand (r, 18);
        const auto label = "Also remove the voice model (" + sizeText (uninstallModelBytes) + ")";
        const auto font = ui::regularFont (14.5f);
        // The row is as wide as the 28 points for the box and its gap plus the label, and it is
        // centred, so the hover and click area covers only the box and the text.
        const auto rowWidth = 28 + font.getStringWidthFloat (label);
        const auto row = cutBand (r, 22).withSizeKeepingCentre (rowWidth, 22);
        const juce::Rectangle<float> box { row.getX(), row.getCentreY() - 9, 18, 18 };

        drawWell (g, box, 5);
        g.setColour (isHovered (row) ? Palette::accentLight : Palette::line);
        g.drawRoundedRectangle (reducedForStroke (box), 5, 1.0f);

        if (uninstallRemovesModel)
        {
            juce::Path tick;
            tick.startNewSubPath (box.getX() + 4, box.getCentreY());
            tick.lineTo (box.getX() + 8, box.getCentreY() + 4);
            tick.lineTo (box.getRight() - 4, box.getY() + 5);
            g.setColour (Palette::accent);
            g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        drawTextLine (g, row.withTrimmedLeft (28), label, font, Palette::ink);
        // The row is registered while painting, so its clickable area matches what was just drawn,
        // and it exists only when the model is offered.
        zones.push_back ({ row, Action::toggleUninstallModel, -1, product->id, label, false });
    }

    cutBand (r, 22);
    auto buttons = cutBand (r, 46);
    // The 16-point gap between the buttons is taken out before halving; Uninstall takes the left
    // half and Cancel the right.
    const auto buttonWidth = (buttons.getWidth() - 16) / 2;
    drawButton (g, buttons.removeFromLeft (buttonWidth), "Uninstall", Action::confirmUninstall, -1, product->id, ButtonStyle::primary);
    drawButton (g, buttons.removeFromRight (buttonWidth), "Cancel", Action::closeOverlay, -1, product->id, ButtonStyle::secondary);
}
