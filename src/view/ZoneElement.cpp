/*
 * Gives each painted control an invisible, focusable component whose Spec holds its title, value,
 * role and press action. update takes a new Spec each frame, sends title and value events only
 * when they change, and rebuilds the accessibility handler only when the kind of handler changes.
 * Return and Space call the press action, and Tab is offered to onTabPastVisible first. The
 * handler is a read-only readout when there is no press action, a checkable toggle when checked is
 * set, and a plain control otherwise.
 */
#include "view/ZoneElement.h"

namespace
{
    // A progress panel's words, read by a screen reader as the element's value.
    class ReadoutValue : public juce::AccessibilityTextValueInterface
    {
    public:
        // It reads the element's spec on each query, so the value follows update without a new
        // handler.
        explicit ReadoutValue (const ZoneElement& e) : element (e) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return element.getSpec().value; }
        void setValueAsString (const juce::String&) override {}

    private:
        const ZoneElement& element;
    };

    // A check box says whether it is ticked, as JUCE's own toggle buttons do.
    class CheckableHandler : public juce::AccessibilityHandler
    {
    public:
        CheckableHandler (ZoneElement& e, juce::AccessibilityActions pressAndToggle)
            : juce::AccessibilityHandler (e, juce::AccessibilityRole::toggleButton, std::move (pressAndToggle)), element (e)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            // An unticked box and a box whose value is unset both report unchecked.
            return element.getSpec().checked.value_or (false) ? state.withChecked() : state;
        }

    private:
        const ZoneElement& element;
    };
} // namespace

ZoneElement::ZoneElement (const Spec& s)
    : spec (s)
{
    setWantsKeyboardFocus (true);
    // Clicks pass through to the view's own mouse handling, while keyboard focus still lands here.
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
    setTitle (spec.title);
    // A float area at x 10.5 with width 20 becomes x 10 with width 21, the smallest whole-pixel
    // box that covers it.
    setBounds (spec.area.getSmallestIntegerContainer());
}

void ZoneElement::update (const Spec& s)
{
    const auto titleChanged = s.title != spec.title;
    // A change in the ticked state counts as a value change.
    const auto valueChanged = s.value != spec.value || s.checked != spec.checked;
    // The handler is made for one role and one set of actions, and kept until told otherwise.
    const auto handlerChanged = s.role != spec.role || (s.press == nullptr) != (spec.press == nullptr)
                             || s.checked.has_value() != spec.checked.has_value();
    // All three comparisons read the old spec, so they must run before it is replaced.
    spec = s;

    setTitle (spec.title);
    setBounds (spec.area.getSmallestIntegerContainer());

    if (handlerChanged)
        invalidateAccessibilityHandler();

    if (titleChanged)
        notify (juce::AccessibilityEvent::titleChanged);

    if (valueChanged)
        notify (juce::AccessibilityEvent::valueChanged);
}

bool ZoneElement::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return onTabPastVisible != nullptr && onTabPastVisible (*this, ! key.getModifiers().isShiftDown());

    const auto pressKey = key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey);
    // Readouts ignore Return and Space.
    if (! pressKey || spec.press == nullptr)
        return false;

    spec.press();
    return true;
}

void ZoneElement::focusGained (FocusChangeType cause)
{
    if (onFocusGained != nullptr)
        onFocusGained (*this, cause);
}

void ZoneElement::focusLost (FocusChangeType)
{
    if (onFocusLost != nullptr)
        onFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> ZoneElement::createAccessibilityHandler()
{
    if (spec.press == nullptr)
        return std::make_unique<juce::AccessibilityHandler> (*this, spec.role, juce::AccessibilityActions(),
                                                             juce::AccessibilityHandler::Interfaces { std::make_unique<ReadoutValue> (*this) });

    // Both actions go through this to the current spec's press, so they keep working after update
    // replaces it.
    auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { spec.press(); });

    if (spec.checked.has_value())
        return std::make_unique<CheckableHandler> (*this, std::move (actions.addAction (juce::AccessibilityActionType::toggle, [this] { spec.press(); })));

    return std::make_unique<juce::AccessibilityHandler> (*this, spec.role, std::move (actions));
}

void ZoneElement::notify (juce::AccessibilityEvent event)
{
    // Before any handler has been created there is none, and no event is sent.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);
}
