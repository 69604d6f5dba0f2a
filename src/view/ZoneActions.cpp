#include "view/HubView.h"

#include "account/ServiceAddresses.h"
#include "install/LocalProducts.h"
#include "platform/WebPage.h"

namespace
{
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
    for (const auto& zone : zones)
        if (inZone (zone.area, before) != inZone (zone.area, mousePos))
            repaintArea (zone.area);
}

void HubView::mouseMove (const juce::MouseEvent& e)
{
    const auto before = std::exchange (mousePos, e.position);

    if (zones.empty())
    {
        if (hoverIndex == -1)
            return;

        hoverIndex = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }

    int under = -1;
    for (size_t i = 0; i < zones.size(); ++i)
        if (inZone (zones[i].area, mousePos))
            under = (int) i;

    repaintHoverChange (before);

    if (under == hoverIndex)
        return;

    hoverIndex = under;
    setMouseCursor (under >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void HubView::mouseExit (const juce::MouseEvent&)
{
    const auto before = std::exchange (mousePos, { -1.0f, -1.0f });
    hoverIndex = -1;
    repaintHoverChange (before);
}

void HubView::mouseUp (const juce::MouseEvent& e)
{
    setKeyboardInUse (false);

    if (! e.mouseWasClicked())
        return;

    // Running an action can repaint, which rebuilds the zone list under us.
    const auto asPainted = zones;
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
    const auto overlayAction = zone.action == Action::closeOverlay || zone.action == Action::openLink
                            || (overlay == Overlay::confirmUninstall && (zone.action == Action::toggleUninstallModel || zone.action == Action::confirmUninstall));
    if (overlay != Overlay::none && ! overlayAction)
        return;

    switch (zone.action)
    {
        case Action::signIn:
            doSignIn();
            break;

        case Action::openLink:
            openWebPage (zone.param.isNotEmpty() ? zone.param : juce::String (service::homePage), {});
            break;

        case Action::signOut:
            flow.signOut();
            scroll = 0;
            page = home;
            updateSignInFields();
            repaint();
            break;

        case Action::refresh:
            startRefresh();
            break;

        case Action::install:
            if (const auto* product = client.findProduct (zone.param))
                install (*product);
            break;

        case Action::rollBack:
            if (const auto* product = client.findProduct (zone.param))
                rollBack (*product);
            break;

        case Action::uninstall:
            if (const auto* product = client.findProduct (zone.param))
                askToUninstall (*product);
            break;

        case Action::toggleUninstallModel:
            uninstallRemovesModel = ! uninstallRemovesModel;
            repaint();
            break;

        case Action::confirmUninstall:
            uninstall();
            break;

        case Action::showInFolder:
            if (const auto* product = client.findProduct (zone.param))
                showInFolder (product->name);
            break;

        case Action::removeKeptInstallers:
            removeKeptInstallers();
            break;

        case Action::showPage:
            page = zone.page;
            scroll = 0;
            repaint();
            break;

        case Action::updateHub:
            updateHub();
            break;

        case Action::closeOverlay:
            overlay = Overlay::none;
            repaint();
            break;

        case Action::saveSupportFile:
            saveSupportFile();
            break;

        case Action::cancelInstall:
            flow.cancelInstall();
            repaint();
            break;

        case Action::updateAll:
            updateAll();
            break;
    }
}

void HubView::openWebPage (const juce::String& url, const juce::String& openedText)
{
    if (! webpage::isWebPageAddress (url))
        return showToast ("That link can't be opened here.", false);

    if (! webpage::open (url, launchPage))
        return showToast ("Couldn't open your browser.", false);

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

                                    const auto text = ok ? juce::String ("Up to date.") : message;
                                    if (text.isNotEmpty())
                                        view.showToast (toSentenceCase (text), ok);

                                    view.repaint();
                                }));
}
