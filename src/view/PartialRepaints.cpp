#include "view/HubView.h"

#include "look/Primitives.h"

#include <algorithm>

namespace
{
    constexpr double toastLifetimeMs = 6000.0;
    constexpr double machineLookMs = 2000.0;

    // What tells one version of a file from another without reading it.
    juce::String fileStamp (const juce::File& file)
    {
        return file.existsAsFile() ? juce::String (file.getSize()) + "@" + juce::String (file.getLastModificationTime().toMilliseconds()) : juce::String();
    }
} // namespace

juce::String HubView::machineState() const
{
    juce::String state;
    for (const auto& product : client.getProducts())
        state << product.id << '=' << installedVersionOf (product.name) << ';';

    return state;
}

void HubView::noticeMachineChanges()
{
    nextMachineLook = now() + machineLookMs;

    if (mode == Mode::screenshot || ! client.isSignedIn())
        return;

    // The products' values are read only once the registry or the model's files may have
    // changed, so a long catalogue costs nothing while nothing happens. The model's files go
    // by their stamps alone: hashing one here every two seconds would cost far more.
    const auto modelStamps = fileStamp (VoiceModelCheck::userPlace()) + ";" + fileStamp (VoiceModelCheck::sharedPlace());
    const auto modelChanged = std::exchange (lastModelStamps, modelStamps) != modelStamps;
    forgetInstalledVersionsIfRegistryChanged();
    const auto registryChanged = std::exchange (registryChangeUnseen, false);
    if (! registryChanged && ! modelChanged && lastMachineState.isNotEmpty())
        return;

    if (auto state = machineState() + modelStamps; state != lastMachineState)
    {
        const auto seenBefore = lastMachineState.isNotEmpty();
        lastMachineState = std::move (state);
        if (seenBefore)
            repaint();
    }
}

bool HubView::isAnimating() const
{
    return busy || installer.isThreadRunning() || isShowingStagedInstall();
}

// Painters call these for what moves between two frames with nothing else changing.
// Areas inside the page are cut to what the page shows of them.
void HubView::markMoving (juce::Rectangle<float> area, std::function<void (juce::Graphics&)> paintMoving)
{
    movingParts.push_back ({ area.getIntersection (movingClip), underlay, std::move (paintMoving) });
}

// Everything a frame's zones, accessible elements and moving parts depend on, beyond the
// events that repaint the whole view anyway.
juce::String HubView::layoutKey() const
{
    return juce::String (page) + "|" + juce::String (scroll) + "|" + juce::String ((int) modal) + "|" + juce::String (hoverIndex) + "|"
           + toast + "|" + juce::String ((int) client.getProducts().size()) + "|" + juce::String ((int) busy) + "|"
           + juce::String ((int) installer.getPhase()) + "|" + jobLastTick + "|" + juce::String ((int) flow.canCancelInstall()) + "|"
           + juce::String ((int) keyboardInUse) + "|"
           + juce::String (getWidth()) + "x" + juce::String (getHeight());
}

// While only the moving parts were asked to repaint and nothing they were laid out for has
// changed, a frame paints each of them over the backdrop and its underlay, and nothing
// else: the zones, the accessible elements and every other drawing stay as they are.
bool HubView::paintMovingOnly (juce::Graphics& g)
{
    if (movingParts.empty() || unpainted.isEmpty() || modal != Modal::none || isSplashShowing() || layoutKey() != layoutOfLastPaint)
        return false;

    const auto repaintedArea = [] (const MovingPart& part) { return part.area.getSmallestIntegerContainer().expanded (1); };

    juce::RectangleList<int> moving;
    for (const auto& part : movingParts)
        moving.add (repaintedArea (part));

    // The window also paints what it was not asked to, such as an area another window
    // uncovered: then the whole of that area is painted the usual way.
    for (const auto& area : unpainted)
        if (! moving.containsRectangle (area))
            return false;

    if (! moving.containsRectangle (g.getClipBounds()))
        return false;

    // What is drawn over the moving parts: the toast and the focus ring.
    juce::RectangleList<int> over;
    over.add (toastArea (toast).getSmallestIntegerContainer());
    if (auto* focused = focusedElement(); focused != nullptr && keyboardInUse)
        over.add (focused->getSpec().area.expanded (8).getSmallestIntegerContainer());
    if (over.intersects (moving))
        return false;

    unpainted.clear();

    for (const auto& part : movingParts)
    {
        const auto area = repaintedArea (part);
        if (! g.clipRegionIntersects (area))
            continue;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area);
        paintBackdrop (g);
        if (part.under != nullptr)
            part.under (g);
        part.paint (g);
    }

    return true;
}

// A text a paint computes outside the areas it was asked to cover never reaches the window,
// which still shows the one drawn before; that one is what the next tick compares with, or
// if nothing is known of it, the next tick repaints it.
void HubView::markLiveText (juce::Rectangle<float> area, const juce::String& shown, std::function<juce::String()> current)
{
    area = area.getIntersection (movingClip);

    if (askedOfThisPaint.containsRectangle (area.getSmallestIntegerContainer()))
    {
        liveTexts.push_back ({ area, shown, std::move (current) });
        return;
    }

    const auto before = std::find_if (liveTextsBefore.begin(), liveTextsBefore.end(), [&area] (const auto& text) { return text.area == area; });
    if (before != liveTextsBefore.end())
        liveTexts.push_back ({ area, before->shown, std::move (current), before->known });
    else
        liveTexts.push_back ({ area, {}, std::move (current), false });
}

void HubView::repaintMoving()
{
    for (const auto& part : movingParts)
        repaintArea (part.area);

    for (const auto& text : liveTexts)
        if (! text.known || text.current() != text.shown)
            repaintArea (text.area);
}

// The repaint watch widens every area by a pixel, so that a control's edge never meets
// the edge of the clip (see RepaintWatch).
void HubView::repaintArea (juce::Rectangle<float> area)
{
    if (! area.isEmpty())
        repaint (area.getSmallestIntegerContainer());
}

void HubView::setToast (const juce::String& text, bool good)
{
    const auto before = toastArea (toast);

    toast = text;
    toastGood = good;
    toastUntil = now() + toastLifetimeMs;

    repaintArea (before);
    repaintArea (toastArea (toast));
}

// Where a toast of this text is drawn, shadow included. Before the sign-in form has been
// laid out once, its toast line is not known yet, and the whole view stands in for it.
juce::Rectangle<float> HubView::toastArea (const juce::String& text) const
{
    if (text.isEmpty())
        return {};

    if (client.isSignedIn())
        return cardBounds (toastBox (text));

    return signInToastLine.isEmpty() ? getLocalBounds().toFloat() : signInToastLine;
}

juce::String HubView::progressText() const
{
    return juce::String ((int) (displayProgress() * 100.0f)) + "%";
}
