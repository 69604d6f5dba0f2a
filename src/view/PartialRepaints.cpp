#include "view/HubView.h"

#include "look/Primitives.h"

namespace
{
    constexpr double toastLifetimeMs = 6000.0;
} // namespace

bool HubView::isAnimating() const
{
    return busy || installer.isThreadRunning() || isShowingStagedInstall();
}

// Painters call these for what moves between two frames with nothing else changing.
// Areas inside the page are cut to what the page shows of them.
void HubView::markMoving (juce::Rectangle<float> area)
{
    movingAreas.push_back (area.getIntersection (movingClip));
}

void HubView::markLiveText (juce::Rectangle<float> area, const juce::String& shown, std::function<juce::String()> current)
{
    liveTexts.push_back ({ area.getIntersection (movingClip), shown, std::move (current) });
}

void HubView::repaintMoving()
{
    for (const auto& area : movingAreas)
        repaintArea (area);

    for (const auto& text : liveTexts)
        if (text.current() != text.shown)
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
