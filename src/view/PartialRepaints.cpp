#include "view/HubView.h"

#include "look/Primitives.h"

#include <algorithm>
#include <tuple>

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
    return requestInFlight || installer.isThreadRunning() || isShowingStagedInstall();
}

// Painters call these for what moves between two frames with nothing else changing.
// Areas inside the page are cut to what the page shows of them.
void HubView::markMoving (juce::Rectangle<float> area, std::function<void (juce::Graphics&)> paintMoving)
{
    movingParts.push_back ({ area.getIntersection (movingClip), underlay, std::move (paintMoving) });
}

bool HubView::Layout::operator== (const Layout& other) const
{
    const auto tied = [] (const Layout& l)
    { return std::tie (l.page, l.overlay, l.hoverIndex, l.products, l.phase, l.scroll, l.requestInFlight, l.canCancel, l.keyboardInUse, l.toast, l.job, l.bounds); };
    return tied (*this) == tied (other);
}

HubView::Layout HubView::currentLayout() const
{
    return { page, (int) overlay, hoverIndex, (int) client.getProducts().size(), (int) installer.getPhase(), scroll, requestInFlight,
             flow.canCancelInstall(), keyboardInUse, toast, jobLastTick, getLocalBounds() };
}

// While only the moving parts and texts that paint themselves were asked to repaint, and
// nothing they were laid out for has changed, a frame paints each of them over the backdrop
// and its underlay, and nothing else: the zones, the accessible elements and every other
// drawing stay as they are.
bool HubView::paintMovingOnly (juce::Graphics& g)
{
    if (movingParts.empty() || unpainted.isEmpty() || overlay != Overlay::none || isSplashShowing() || ! (currentLayout() == layoutOfLastPaint))
        return false;

    struct Piece
    {
        juce::Rectangle<int> area;
        const std::function<void (juce::Graphics&)>& under;
        std::function<void (juce::Graphics&)> paint;
    };

    const auto repaintedArea = [] (juce::Rectangle<float> area) { return area.getSmallestIntegerContainer().expanded (1); };
    const auto asked = unpainted;
    std::vector<Piece> pieces;
    juce::RectangleList<int> own;

    for (const auto& part : movingParts)
        pieces.push_back ({ repaintedArea (part.area), part.under, part.paint });

    // A text changes on the worker's time, not the timer's: one that was not asked for when
    // the timer looked may have changed since. Painted, it reaches the window only inside the
    // areas asked for, so only a text wholly inside them counts as shown; any other is asked
    // for again at the next tick.
    for (auto& text : liveTexts)
        if (text.paint != nullptr)
            pieces.push_back ({ repaintedArea (text.area), text.under, [&text, &asked] (juce::Graphics& tg)
                                {
                                    const auto current = text.current();
                                    text.paint (tg, current);
                                    if (asked.containsRectangle (text.area.getSmallestIntegerContainer()))
                                    {
                                        text.shown = current;
                                        text.known = true;
                                    }
                                } });

    for (const auto& piece : pieces)
        own.add (piece.area);

    for (const auto& area : unpainted)
        if (! own.containsRectangle (area))
            return false;

    // The window also paints what it was not asked to, such as an area another window
    // uncovered: then the whole of it is painted the usual way. The clip comes back from
    // physical pixels rounded outwards, so a pixel beyond the pieces is theirs.
    juce::RectangleList<int> gaps (own.getBounds());
    gaps.subtract (own);
    if (! own.getBounds().expanded (1).contains (g.getClipBounds()))
        return false;
    for (const auto& gap : gaps)
        if (g.clipRegionIntersects (gap.reduced (1)))
            return false;

    // What is drawn over them: the toast and the focus ring.
    juce::RectangleList<int> over;
    over.add (toastArea (toast).getSmallestIntegerContainer());
    if (auto* focused = focusedElement(); focused != nullptr && keyboardInUse)
        over.add (focused->getSpec().area.expanded (8).getSmallestIntegerContainer());
    if (over.intersects (own))
        return false;

    unpainted.clear();

    // Everything under them first: where two meet, one's ground must not cover the other.
    for (const auto drawingGround : { true, false })
        for (const auto& piece : pieces)
        {
            if (! g.clipRegionIntersects (piece.area))
                continue;

            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (piece.area);

            if (drawingGround)
                drawGround (g, piece.area, piece.under);
            else
                piece.paint (g);
        }

    return true;
}

// What lies under a moving piece holds still until the frame is laid out again, so it is
// painted once into an image of the piece's physical pixels and copied on every frame after.
void HubView::drawGround (juce::Graphics& g, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& under)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto physical = area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();

    auto kept = std::find_if (grounds.begin(), grounds.end(), [&] (const Ground& ground) { return ground.area == area && ground.scale == scale; });
    if (kept == grounds.end())
    {
        Ground ground { area, scale, juce::Image (juce::Image::ARGB, physical.getWidth(), physical.getHeight(), true, juce::SoftwareImageType()) };
        {
            juce::Graphics gg (ground.image);
            gg.addTransform (juce::AffineTransform::scale (scale).translated ((float) -physical.getX(), (float) -physical.getY()));
            gg.reduceClipRegion (area);
            paintBackdrop (gg);
            if (under != nullptr)
                under (gg);
        }
        kept = grounds.insert (grounds.end(), std::move (ground));
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    g.drawImageAt (kept->image, physical.getX(), physical.getY());
}

// A text a paint computes outside the areas it was asked to cover never reaches the window,
// which still shows the one drawn before; that one is what the next tick compares with, or
// if nothing is known of it, the next tick repaints it.
void HubView::markLiveText (juce::Rectangle<float> area, const juce::String& shown, std::function<juce::String()> current, TextPainter paintText)
{
    area = area.getIntersection (movingClip);
    LiveText text { area, shown, std::move (current), true, std::move (paintText), underlay };

    if (! askedOfThisPaint.containsRectangle (area.getSmallestIntegerContainer()))
    {
        const auto before = std::find_if (liveTextsBefore.begin(), liveTextsBefore.end(), [&area] (const auto& t) { return t.area == area; });
        text.shown = before != liveTextsBefore.end() ? before->shown : juce::String();
        text.known = before != liveTextsBefore.end() && before->known;
    }

    liveTexts.push_back (std::move (text));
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
