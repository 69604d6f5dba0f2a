#include "view/HubView.h"

// The page scrolls under a fixed rail and banner, by the wheel, by the keys a page is read
// with, and by the focus moving onto a control out of sight. Every way ends in setScroll.
namespace
{
    constexpr float arrowStep = 48.0f;
    constexpr float revealMargin = 16.0f;

    // Design pixels per unit of JUCE's wheel delta, which counts a notch of a mouse wheel as
    // about 0.2 on Linux and 0.47 on Windows: some 27 and 66 pixels, a line or two of text.
    constexpr float wheelStep = 140.0f;
} // namespace

void HubView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (overlay != Overlay::none)
        return;

    setScroll (scroll - wheel.deltaY * wheelStep);
}

void HubView::scrollIntoView (juce::Rectangle<float> areaAsPainted)
{
    const auto top = areaAsPainted.getY() + pageZonesScroll - viewport.getY();
    const auto bottom = top + areaAsPainted.getHeight();
    auto target = scroll;

    if (bottom > target + viewport.getHeight())
        target = bottom - viewport.getHeight() + revealMargin;

    if (top < target)
        target = top - revealMargin;

    setScroll (target);
}

bool HubView::scrollByKey (const juce::KeyPress& key)
{
    if (! client.isSignedIn() || isSplashShowing() || overlay != Overlay::none || key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto pageStep = juce::jmax (arrowStep, viewport.getHeight() - arrowStep);
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey)
        setScroll (scroll - arrowStep);
    else if (code == juce::KeyPress::downKey)
        setScroll (scroll + arrowStep);
    else if (code == juce::KeyPress::pageUpKey)
        setScroll (scroll - pageStep);
    else if (code == juce::KeyPress::pageDownKey)
        setScroll (scroll + pageStep);
    else if (code == juce::KeyPress::homeKey)
        setScroll (0.0f);
    else if (code == juce::KeyPress::endKey)
        setScroll (scrollLimit());
    else
        return false;

    return true;
}

void HubView::setScroll (float newScroll)
{
    newScroll = juce::jlimit (0.0f, scrollLimit(), newScroll);
    if (newScroll == scroll)
        return;

    scroll = newScroll;
    repaint();
}

bool HubView::clampScroll()
{
    const auto limit = scrollLimit();
    if (scroll <= limit)
        return false;

    scroll = limit;
    return true;
}

float HubView::scrollLimit() const
{
    return juce::jmax (0.0f, contentHeight - viewport.getHeight());
}
