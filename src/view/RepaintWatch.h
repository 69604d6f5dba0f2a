#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// JUCE hands every repaint asked of a component, its children's included, to the
// component's cached image before passing it on to the window. This one keeps no image:
// it paints straight through and tells its owner which area was asked for.
class RepaintWatch : public juce::CachedComponentImage
{
public:
    RepaintWatch (juce::Component& watched, std::function<void (juce::Rectangle<int>)> asked)
        : owner (watched), onRepaint (std::move (asked))
    {
    }

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        onRepaint (owner.getLocalBounds());
        return true;
    }

    // Every area goes on a pixel wider, whoever asked for it: an accessible element asks
    // for its own whole-pixel bounds when it appears or moves, and where that edge falls
    // exactly on a control's edge, JUCE's renderer covers the last pixel column inside
    // the clip differently from a whole frame, leaving a seam down the control.
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        if (widening)
        {
            onRepaint (area);
            return true;
        }

        const juce::ScopedValueSetter<bool> widened (widening, true);
        owner.repaint (area.expanded (1));
        return false;
    }

    void releaseResources() override {}

private:
    juce::Component& owner;
    std::function<void (juce::Rectangle<int>)> onRepaint;
    bool widening = false;
};
