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

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        onRepaint (area);
        return true;
    }

    void releaseResources() override {}

private:
    juce::Component& owner;
    std::function<void (juce::Rectangle<int>)> onRepaint;
};
