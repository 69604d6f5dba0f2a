/*
 * Tracks the mouse over the clickable areas held in hots, a list rebuilt elsewhere, and runs the
 * action of the one clicked; it also scrolls the page by the wheel and starts a refresh. mousePos
 * and hoverIndex are the hover state, which isHovered reads back. Where areas overlap, hover and
 * click both pick the one latest in the list.
 */
#include "view/HubView.h"

#include "account/ServiceAddresses.h"
#include "install/LocalProducts.h"

namespace
{
    // Half-open test: the left and top edges count as inside, the right and bottom edges do not.
    // So two areas sharing an edge never both claim a point; with x 10 and width 20, x = 30 is
    // outside.
    bool inZone (juce::Rectangle<float> area, juce::Point<float> p)
    {
        return p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom();
    }
} // namespace

bool HubView::isHovered (juce::Rectangle<float> area) const
{
    return inZone (area, mousePos);
}

void HubView::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.position;

    // With no areas, it repaints only if something was hovered, not on every move.
    if (hots.empty())
    {
        if (hoverIndex == -1)
            return;

        hoverIndex = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }

    int under = -1;
    // The last match wins, the same area mouseUp would run.
    for (size_t i = 0; i < hots.size(); ++i)
        if (inZone (hots[i].area, mousePos))
            under = (int) i;

    // The cursor and a repaint change only when the hovered area changes.
    if (under == hoverIndex)
        return;

    hoverIndex = under;
    setMouseCursor (under >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void HubView::mouseExit (const juce::MouseEvent&)
{
    // Sets the pointer above and left of the component, so isHovered is false for areas inside it.
    mousePos = { -1.0f, -1.0f };
    hoverIndex = -1;
    repaint();
}

void HubView::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends here does not run anything.
    if (! e.mouseWasClicked())
        return;

    // Running an action can repaint, which rebuilds the zone list under us.
    const auto zones = hots;
    for (auto it = zones.rbegin(); it != zones.rend(); ++it)
    {
        if (inZone (it->area, e.position))
        {
            run (*it);
            return;
        }
    }
}

void HubView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (modal != Modal::none)
        return;

    // Clamps scroll to between 0 and the content's overflow; with contentHeight 1000, a viewport
    // 600 high and deltaY -0.5, scroll rises by 70, up to at most 400.
    const auto limit = juce::jmax (0.0f, contentHeight - viewport.getHeight());
    const auto candidate = scroll - wheel.deltaY * 140.0f;
    scroll = candidate < 0.0f ? 0.0f : juce::jmin (candidate, limit);
    repaint();
}

void HubView::run (const Hot& hot)
{
    // While a modal is up, only closing it or opening a link goes through.
    if (modal != Modal::none && hot.action != Action::closeModal && hot.action != Action::openLink)
        return;

    const auto validIndex = hot.index >= 0 && hot.index < (int) client.getProducts().size();

    switch (hot.action)
    {
        case Action::signIn:
            doSignIn();
            break;

        case Action::openLink:
            // An empty param opens the home page.
            juce::URL (hot.param.isNotEmpty() ? hot.param : juce::String (service::homePage)).launchInDefaultBrowser();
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
            if (validIndex)
                install (hot.index);
            break;

        case Action::showInFolder:
            showInFolder (hot.param);
            break;

        case Action::showPage:
            page = hot.index;
            scroll = 0;
            repaint();
            break;

        case Action::updateHub:
            updateHub();
            break;

        case Action::closeModal:
            modal = Modal::none;
            repaint();
            break;

        case Action::saveSupportFile:
            saveSupportFile();
            break;
    }
}

void HubView::startRefresh()
{
    busy = true;
    repaint();

    // The SafePointer makes a reply that arrives after the view is gone do nothing.
    flow.refresh ([safeThis = juce::Component::SafePointer<HubView> (this)] (bool ok, juce::String message)
                    {
                        if (auto* view = safeThis.getComponent())
                        {
                            view->busy = false;
                            view->updateSignInFields();

                            // A failure with an empty message shows no toast.
                            const auto text = ok ? juce::String ("Up to date.") : message;
                            if (text.isNotEmpty())
                                view->showToast (toSentenceCase (text), ok);

                            view->repaint();
                        }
                    });
}
