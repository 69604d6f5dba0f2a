/*
 * Turns HubView's painted click zones into accessibility elements and manages keyboard focus over
 * them. keepVisiblePageZones moves the page's full zone list aside to pageZones and leaves only
 * the visible parts in zones, renumbering readouts to match. describeZones then builds Specs in
 * reading order, and exposeZones matches them by key against the previous frame's elements, so
 * focus survives. refocusAfterLoss hands on lost focus. Tab past the last visible page control
 * scrolls via revealPageZone and focusAfterPaint, applied by the next exposeZones.
 */
#include "view/HubView.h"

#include "install/LocalProducts.h"
#include "look/Palette.h"

#include <map>

namespace
{
    // Explicit focus orders begin here and rise by one per exposed element.
    constexpr int firstZoneFocusOrder = 3; // after the two sign-in fields
    constexpr float ringOutset = 3.0f;

    const char* const pageNames[] { "Home", "My products", "Updates", "Help", "Account" };

    bool actsOnProduct (HubView::Action action)
    {
        return action == HubView::Action::install || action == HubView::Action::showInFolder || action == HubView::Action::cancelInstall
            || action == HubView::Action::rollBack || action == HubView::Action::uninstall;
    }

    // The uninstall overlay's controls name the product they ask about, so that the focus
    // goes back to that product's card once the overlay closes.
    bool asksAboutProduct (HubView::Action action)
    {
        return action == HubView::Action::toggleUninstallModel || action == HubView::Action::confirmUninstall
            || action == HubView::Action::closeOverlay;
    }

    juce::Rectangle<int> ringBounds (const ZoneElement& element)
    {
        // Two pixels more than the ring's outset, so the repaint covers the 2-pixel stroke drawn
        // around area.expanded(ringOutset).
        return element.getSpec().area.expanded (ringOutset + 2.0f).getSmallestIntegerContainer();
    }
} // namespace

// Only what is seen of the page answers: a zone scrolled out of the viewport (behind the
// banner, in the blank strips around the page) would otherwise run an action nobody sees.
void HubView::keepVisiblePageZones (size_t firstZone, size_t firstReadout, juce::Rectangle<float> clip)
{
    firstPageZone = firstZone;
    pageZonesScroll = scroll;
    pageZones.assign (std::make_move_iterator (zones.begin() + (std::ptrdiff_t) firstZone), std::make_move_iterator (zones.end()));
    zones.resize (firstZone);

    std::vector<size_t> keptBefore;
    keptBefore.reserve (pageZones.size() + 1);

    for (size_t i = 0; i < pageZones.size(); ++i)
    {
        // keptBefore[i] counts zones kept ahead of page zone i. With firstZone 4, A hidden and B
        // and C visible, it reads 4, 4, 5, then 6 after the loop.
        keptBefore.push_back (zones.size());
        const auto visible = pageZones[i].area.getIntersection (clip);
        if (visible.isEmpty())
            continue;

        zones.push_back (pageZones[i]);
        // The clipped area is used for hit testing; pageZones keeps the full area to scroll to.
        zones.back().area = visible;
        visiblePageZones.push_back ((int) i);
    }

    keptBefore.push_back (zones.size());

    for (auto r = readouts.begin() + (std::ptrdiff_t) firstReadout; r != readouts.end();)
    {
        // zonesBefore becomes a count over kept zones, capped at the table's end. With the table
        // above, a readout after C moves from 7 to 6.
        r->zonesBefore = keptBefore[juce::jmin (r->zonesBefore - firstZone, pageZones.size())];
        r->area = r->fullArea.getIntersection (clip);
        r->inPage = true;
        // erase returns the next readout, so the iterator never skips one.
        r = r->area.isEmpty() ? readouts.erase (r) : r + 1;
    }
}

// The reading order is the order of painting: rail, banner, page top to bottom, and the
// overlay alone while it is open.
std::vector<ZoneElement::Spec> HubView::describeZones()
{
    std::vector<ZoneElement::Spec> specs;
    std::map<juce::String, int> seen;
    const auto overlayOpen = overlay != Overlay::none;
    auto readout = readouts.begin();

    // With an overlay open the walk starts at its first zone. i runs one past the last zone so
    // trailing readouts are still emitted.
    for (size_t i = overlayOpen ? juce::jmin (firstOverlayZone, zones.size()) : 0; i <= zones.size(); ++i)
    {
        for (; readout != readouts.end() && readout->zonesBefore <= i; ++readout)
        {
            // Under an overlay, readouts are consumed without becoming elements.
            if (overlayOpen)
                continue;

            ZoneElement::Spec spec;
            spec.key = "readout " + readout->product;
            spec.role = juce::AccessibilityRole::progressBar;
            spec.title = readout->title;
            spec.value = readout->value;
            spec.area = readout->area;
            spec.fullArea = readout->fullArea;
            spec.inPage = readout->inPage;
            spec.product = readout->product;
            specs.push_back (spec);
        }

        if (i == zones.size())
            break;

        const auto& zone = zones[i];
        const auto pageIndex = i - firstPageZone;
        const auto inPage = i >= firstPageZone && pageIndex < visiblePageZones.size();

        ZoneElement::Spec spec;
        // The key matches an element across frames. Zones alike in action, page, param and kind
        // get " 0", " 1" from seen, in reading order.
        spec.key << (int) zone.action << " " << zone.page << " " << zone.param << (zone.link ? " link" : " button");
        spec.key << " " << seen[spec.key]++;
        spec.role = zone.link ? juce::AccessibilityRole::hyperlink : juce::AccessibilityRole::button;
        spec.title = zone.title.isNotEmpty() ? zone.title : zone.label;
        spec.area = zone.area;
        spec.inPage = inPage;
        spec.pageZone = inPage ? visiblePageZones[pageIndex] : -1;
        // An in-page zone takes its unclipped area from pageZones through visiblePageZones; others
        // use the visible area.
        spec.fullArea = inPage ? pageZones[(size_t) spec.pageZone].area : zone.area;
        // These actions carry the product id in param, which refocusAfterLoss matches on.
        spec.product = actsOnProduct (zone.action) || asksAboutProduct (zone.action) ? zone.param : juce::String();
        if (zone.action == Action::toggleUninstallModel)
        {
            spec.role = juce::AccessibilityRole::toggleButton;
            spec.checked = uninstallRemovesModel;
        }

        // The zone is captured by value, so a press runs it as described in this frame.
        spec.press = [this, zone] { run (zone); };
        specs.push_back (spec);
    }

    return specs;
}

juce::String HubView::pageTitle (int pageToShow, const juce::String& label, int updatesAvailable)
{
    // An index outside pageNames falls back to the label as the name.
    const auto name = juce::isPositiveAndBelow (pageToShow, juce::numElementsInArray (pageNames)) ? juce::String (pageNames[pageToShow]) : label;

    // On the updates page with 2 waiting, the name gets ", 2 available" and no ", page".
    if (pageToShow == updates && updatesAvailable > 0)
        return name + ", " + juce::String (updatesAvailable) + " available";

    // "Home" labelled "Home" reads "Home, page"; another label goes first, as in "Studio, Home,
    // page".
    return (label.isEmpty() || label == name ? name : label + ", " + name) + ", page";
}

juce::String HubView::installValueText() const
{
    // Truncated toward zero: a progress of 0.429 gives "42 percent".
    const auto percent = juce::String ((int) (displayProgress() * 100.0f)) + " percent";

    if (! isShowingStagedInstall() && installer.getPhase() == HubInstaller::downloading)
    {
        if (const auto wait = installer.getBusyHostWaitSeconds(); wait > 0)
            return "Downloading, " + percent + ", the host is busy, trying again in " + juce::String (wait) + " seconds";

        return "Downloading, " + percent;
    }

    // Trailing full stops go; only a staged install adds the percentage.
    const auto phase = installPhaseText().trimCharactersAtEnd (".");
    return isShowingStagedInstall() ? phase + ", " + percent : phase;
}

// One element per exposed zone, kept from frame to frame while its zone stays, so that the
// focus and a screen reader's place survive the repaints.
void HubView::exposeZones()
{
    const auto specs = describeZones();
    auto* focused = focusedElement();
    std::unique_ptr<ZoneElement> lost;
    std::vector<std::unique_ptr<ZoneElement>> exposed;
    exposed.reserve (specs.size());

    for (const auto& spec : specs)
    {
        // A null entry was already moved into exposed this pass, so no element is claimed twice.
        const auto same = std::find_if (zoneElements.begin(), zoneElements.end(),
                                        [&spec] (const auto& e) { return e != nullptr && e->getSpec().key == spec.key; });

        if (same != zoneElements.end())
        {
            (*same)->update (spec);
            exposed.push_back (std::move (*same));
        }
        else
        {
            auto element = std::make_unique<ZoneElement> (spec);
            element->onFocusGained = [this] (ZoneElement& e, FocusChangeType cause)
            {
                if (cause == focusChangedByTabKey)
                    setKeyboardInUse (true);

                if (e.getSpec().inPage)
                    scrollIntoView (e.getSpec().fullArea);

                repaint (ringBounds (e));
            };
            element->onFocusLost = [this] (ZoneElement& e) { repaint (ringBounds (e)); };
            element->onTabPastVisible = [this] (ZoneElement& e, bool forwards) { return revealPageZone (e, forwards); };
            addAndMakeVisible (*element);
            exposed.push_back (std::move (element));
        }

        exposed.back()->setExplicitFocusOrder (firstZoneFocusOrder + (int) exposed.size() - 1);
    }

    for (auto& old : zoneElements)
    {
        if (old == nullptr)
            continue;

        // Leftovers had no matching Spec. The focused one is held in lost, not destroyed, so its
        // Spec can still guide refocusAfterLoss.
        removeChildComponent (old.get());
        if (old.get() == focused)
            lost = std::move (old);
    }

    zoneElements = std::move (exposed);

    // focusAfterPaint is always cleared. The pending page zone gets focus only while focus is
    // inside the view and its element is now exposed.
    if (const auto pending = std::exchange (focusAfterPaint, -1); pending >= 0 && hasKeyboardFocus (true))
    {
        for (const auto& e : zoneElements)
        {
            if (e->getSpec().pageZone == pending)
            {
                e->grabKeyboardFocus();
                return;
            }
        }
    }

    if (lost != nullptr)
        refocusAfterLoss (*lost);
    else if (overlay != Overlay::none && hasKeyboardFocus (true) && focusedElement() == nullptr)
        focusEdgeElement (true);
}

// A control that went away under the keyboard (Install became the progress panel, the panel
// became Reinstall, a row scrolled away) hands the focus on to what took its place.
void HubView::refocusAfterLoss (const ZoneElement& lost)
{
    if (! hasKeyboardFocus (true))
        return;

    const auto& gone = lost.getSpec();
    const auto find = [this] (auto&& matches) -> ZoneElement*
    {
        for (const auto& e : zoneElements)
            if (matches (e->getSpec()))
                return e.get();

        return nullptr;
    };

    // Back to the control that opened the overlay, where it is still there to go back to.
    auto* next = overlay == Overlay::none && focusAfterOverlay.isNotEmpty()
                   ? find ([this] (const ZoneElement::Spec& s) { return s.key == focusAfterOverlay; })
                   : nullptr;
    // The remembered key is tried at most once, on the first loss after the overlay closes.
    if (overlay == Overlay::none)
        focusAfterOverlay = {};

    // For example, the readout or Reinstall button that replaced a card's Install.
    if (next == nullptr && gone.product.isNotEmpty())
        next = find ([&gone] (const ZoneElement::Spec& s) { return s.product == gone.product; });

    // Scrolled away: the first control wholly in sight, which focusing will not scroll back.
    if (next == nullptr && gone.inPage)
        next = find ([] (const ZoneElement::Spec& s) { return s.inPage && s.area == s.fullArea; });

    if (next == nullptr && gone.inPage)
        next = find ([] (const ZoneElement::Spec& s) { return s.inPage; });

    // Inside an overlay, any survivor is better than none.
    if (next == nullptr && overlay != Overlay::none && ! zoneElements.empty())
        next = zoneElements.front().get();

    if (next != nullptr)
        next->grabKeyboardFocus();
}

ZoneElement* HubView::focusedElement() const
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    for (const auto& e : zoneElements)
        if (e.get() == focused)
            return e.get();

    return nullptr;
}

bool HubView::focusEdgeElement (bool first)
{
    // Returns false when the view holds nothing focusable.
    const auto all = createKeyboardFocusTraverser()->getAllComponents (this);
    if (all.empty())
        return false;

    (first ? all.front() : all.back())->grabKeyboardFocus();
    return true;
}

// Tab past the last control in sight goes on down the page, scrolling to the next one,
// rather than back to the rail with the rest of the page out of reach.
bool HubView::revealPageZone (const ZoneElement& from, bool forwards)
{
    const auto& spec = from.getSpec();
    if (! spec.inPage || spec.pageZone < 0)
        return false;

    const auto at = std::find_if (zoneElements.begin(), zoneElements.end(), [&from] (const auto& e) { return e.get() == &from; });
    if (at == zoneElements.end())
        return false;

    const auto inPage = [] (const auto& e) { return e->getSpec().inPage; };
    // If another in-page element lies further in the tab direction, ordinary Tab reaches it, so
    // this declines.
    const auto anotherInSight = forwards ? std::any_of (std::next (at), zoneElements.end(), inPage) : std::any_of (zoneElements.begin(), at, inPage);
    // Leaving page zone 7 forwards targets 8, provided pageZones has more than 8 entries.
    const auto target = spec.pageZone + (forwards ? 1 : -1);

    if (anotherInSight || ! juce::isPositiveAndBelow (target, (int) pageZones.size()))
        return false;

    // The target's element may not exist until the scroll repaints; exposeZones focuses it then.
    focusAfterPaint = target;
    scrollIntoView (pageZones[(size_t) target].area);
    return true;
}

bool HubView::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) && overlay != Overlay::none)
    {
        // Escape runs the same action as the overlay's close control, with no product.
        run ({ {}, Action::closeOverlay, -1, {}, {}, false });
        return true;
    }

    // Only when the view itself, not a child, holds focus: Tab goes to the first element,
    // Shift+Tab to the last.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
        return focusEdgeElement (! key.getModifiers().isShiftDown());

    return scrollByKey (key);
}

bool HubView::keyStateChanged (bool isKeyDown)
{
    if (isKeyDown)
        setKeyboardInUse (true);

    // Returning false leaves the key to other listeners.
    return false;
}

// The ring is for finding one's place by keyboard; a click hides it until the next key.
void HubView::setKeyboardInUse (bool inUse)
{
    if (keyboardInUse == inUse)
        return;

    keyboardInUse = inUse;
    repaintFocusRing();
}

void HubView::repaintFocusRing()
{
    if (auto* e = focusedElement())
        repaint (ringBounds (*e));
}

void HubView::paintFocusRing (juce::Graphics& g)
{
    if (! keyboardInUse)
        return;

    if (auto* e = focusedElement())
    {
        const auto& spec = e->getSpec();
        g.setColour (Palette::accent);
        // Links get tighter corners (4) than buttons (12).
        g.drawRoundedRectangle (spec.area.expanded (ringOutset), spec.role == juce::AccessibilityRole::hyperlink ? 4.0f : 12.0f, 2.0f);
    }
}

void HubView::announce (const juce::String& text)
{
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high);

    // Besides the platform announcement, onAnnouncement, when set, gets the same text.
    if (onAnnouncement != nullptr)
        onAnnouncement (text);
}
