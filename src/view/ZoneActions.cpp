/*
 * Turns the zones recorded by the last paint into hover feedback and actions. mouseMove keeps
 * mousePos and hoverIndex and repaints only the zones the pointer crossed. mouseUp finds the last
 * zone under the click and hands it to run, which filters actions while an overlay is open, looks
 * product actions up by id and dispatches the rest. openWebPage and startRefresh report their
 * results through toasts.
 */
#include "view/HubView.h"

#include "account/ServiceAddresses.h"
#include "install/LocalProducts.h"
#include "platform/WebPage.h"

namespace
{
    // These four actions carry a product id in the zone's param, and run resolves it.
    bool runsOnAProduct (HubView::Action action)
    {
        return action == HubView::Action::install || action == HubView::Action::rollBack || action == HubView::Action::uninstall
            || action == HubView::Action::showInFolder;
    }

    // The test is half-open: left and top edges are inside, right and bottom are not. A zone at x
    // 0 with width 10 contains 9.9 but not 10, so zones sharing an edge never both claim a point.
    bool inZone (juce::Rectangle<float> area, juce::Point<float> p)
    {
        return p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom();
    }
} // namespace

bool HubView::isHovered (juce::Rectangle<float> area) const
{
    return inZone (area, mousePos);
}

// Every control shows its hover inside its zone, so a zone the pointer entered or left is
// all that needs repainting.
void HubView::repaintHoverChange (juce::Point<float> before)
{
    // Each zone is tested with the old and the new position. A move inside one zone repaints
    // nothing, and a move from A to B repaints both.
    for (const auto& zone : zones)
        if (inZone (zone.area, before) != inZone (zone.area, mousePos))
            repaintArea (zone.area);
}

void HubView::mouseMove (const juce::MouseEvent& e)
{
    // The old position is kept for comparison in repaintHoverChange.
    const auto before = std::exchange (mousePos, e.position);

    // With no zones, the first move after a hover clears it with a full repaint, and later moves
    // return at once.
    if (zones.empty())
    {
        if (hoverIndex == -1)
            return;

        hoverIndex = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }

    // When zones overlap, the later one in the list wins, the same one mouseUp's reverse search
    // picks.
    int under = -1;
    for (size_t i = 0; i < zones.size(); ++i)
        if (inZone (zones[i].area, mousePos))
            under = (int) i;

    // This runs before the index check, because the pointer can cross zones' edges even when the
    // zone under it stays the same.
    repaintHoverChange (before);

    // The cursor changes only when the zone under the pointer changes.
    if (under == hoverIndex)
        return;

    hoverIndex = under;
    setMouseCursor (under >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void HubView::mouseExit (const juce::MouseEvent&)
{
    // (-1, -1) lies outside every zone that starts at or past the origin, so each zone the pointer
    // was in gets repainted.
    const auto before = std::exchange (mousePos, { -1.0f, -1.0f });
    hoverIndex = -1;
    repaintHoverChange (before);
}

void HubView::mouseUp (const juce::MouseEvent& e)
{
    setKeyboardInUse (false);

    // A press that turned into a drag runs nothing.
    if (! e.mouseWasClicked())
        return;

    // Running an action can repaint, which rebuilds the zone list under us.
    const auto asPainted = zones;
    // Searching from the end runs only the last zone that contains the click.
    for (auto it = asPainted.rbegin(); it != asPainted.rend(); ++it)
    {
        if (inZone (it->area, e.position))
        {
            run (*it);
            return;
        }
    }
}

void HubView::run (const Zone& zone)
{
    // While an overlay is open, only closing it, links, and the uninstall overlay's own two
    // controls get through; everything else is ignored.
    const auto overlayAction = zone.action == Action::closeOverlay || zone.action == Action::openLink
                            || (overlay == Overlay::confirmUninstall && (zone.action == Action::toggleUninstallModel || zone.action == Action::confirmUninstall));
    if (overlay != Overlay::none && ! overlayAction)
        return;

    // If the id no longer matches a product, the action does nothing.
    if (runsOnAProduct (zone.action))
    {
        // Named by id, not by position: the catalogue may have changed since the paint.
        if (const auto* product = client.findProduct (zone.param))
            runOnProduct (zone.action, *product);
        return;
    }

    switch (zone.action)
    {
        case Action::signIn: doSignIn(); return;
        // An empty param opens the service's home page.
        case Action::openLink: openWebPage (zone.param.isNotEmpty() ? zone.param : juce::String (service::homePage), {}); return;

        // Cases that break fall through to the repaint below; cases that return leave repainting
        // to the call they make.
        case Action::signOut:
            flow.signOut();
            scroll = 0;
            page = home;
            updateSignInFields();
            break;

        case Action::refresh: startRefresh(); return;
        case Action::toggleUninstallModel: uninstallRemovesModel = ! uninstallRemovesModel; break;
        case Action::confirmUninstall: uninstall(); return;
        case Action::removeKeptInstallers: removeKeptInstallers(); return;

        case Action::showPage:
            page = zone.page;
            scroll = 0;
            break;

        case Action::updateHub: updateHub(); return;
        case Action::closeOverlay: overlay = Overlay::none; break;
        case Action::saveSupportFile: saveSupportFile(); return;
        case Action::cancelInstall: flow.cancelInstall(); break;
        case Action::updateAll: updateAll(); return;

        case Action::install:
        case Action::rollBack:
        case Action::uninstall:
        case Action::showInFolder:
            return; // run on their product above
    }

    repaint();
}

void HubView::runOnProduct (Action action, const HubClient::Product& product)
{
    if (action == Action::install)
        install (product);
    else if (action == Action::rollBack)
        rollBack (product);
    else if (action == Action::uninstall)
        askToUninstall (product);
    else if (action == Action::showInFolder)
        showInFolder (product.name);
}

void HubView::openWebPage (const juce::String& url, const juce::String& openedText)
{
    // A rejected address gets a failure toast and never reaches the browser.
    if (! webpage::isWebPageAddress (url))
        return showToast ("That link can't be opened here.", false);

    if (! webpage::open (url, launchPage))
        return showToast ("Couldn't open your browser.", false);

    // A success toast appears only when the caller supplies text; run passes none, so opening a
    // link shows nothing.
    if (openedText.isNotEmpty())
        showToast (openedText, true);
}

void HubView::startRefresh()
{
    requestInFlight = true;
    repaint();

    flow.refresh (whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                                {
                                    view.requestInFlight = false;
                                    view.updateSignInFields();

                                    // On success the toast reads "Up to date."; a failure with an
                                    // empty message shows no toast.
                                    const auto text = ok ? juce::String ("Up to date.") : message;
                                    if (text.isNotEmpty())
                                        view.showToast (toSentenceCase (text), ok);

                                    view.repaint();
                                }),
                  announceBusyService());
}
