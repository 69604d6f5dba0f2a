#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// An invisible, focusable stand-in for one thing the view paints itself (a button, a link,
// an install panel), so that the keyboard and assistive technology can reach it. It draws
// nothing and lets the mouse through; the view keeps one per visible zone.
class ZoneElement : public juce::Component
{
public:
    struct Spec
    {
        juce::String key; // the same control from one frame to the next
        juce::AccessibilityRole role = juce::AccessibilityRole::button;
        juce::String title, value;
        juce::Rectangle<float> area;     // what is visible of it
        juce::Rectangle<float> fullArea; // all of it, as painted, scrolled or not
        bool inPage = false;
        int pageZone = -1; // its place among the page's zones, visible or not
        juce::String product;
        std::optional<bool> checked; // a check box: whether it is ticked
        std::function<void()> press; // none for a readout
    };

    explicit ZoneElement (const Spec& spec);

    void update (const Spec& spec);
    const Spec& getSpec() const { return spec; }

    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    // Public, unlike Component's: the accessibility tree is read in tests without a window.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void (ZoneElement&, FocusChangeType)> onFocusGained;
    std::function<void (ZoneElement&)> onFocusLost;

    // Tab at either end of the visible page: true when the view scrolled to go on.
    std::function<bool (ZoneElement&, bool forwards)> onTabPastVisible;

private:
    void notify (juce::AccessibilityEvent event);

    Spec spec;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneElement)
};
