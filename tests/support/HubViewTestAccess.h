#pragma once

#include "view/HubView.h"

#include <algorithm>

// Reads and nudges the view's private state the way its own timer and events would.
struct HubViewTestAccess
{
    static const std::vector<HubView::Zone>& zones (const HubView& v) { return v.zones; }
    static float contentHeight (const HubView& v) { return v.contentHeight; }
    static float scroll (const HubView& v) { return v.scroll; }
    static int page (const HubView& v) { return v.page; }
    static bool requestInFlight (const HubView& v) { return v.requestInFlight; }
    static const juce::String& toast (const HubView& v) { return v.toast; }
    static bool toastGood (const HubView& v) { return v.toastGood; }
    static bool signInFailed (const HubView& v) { return v.signInFailed; }
    static const juce::String& signInMessage (const HubView& v) { return v.signInMessage; }
    static HubView::Overlay overlay (const HubView& v) { return v.overlay; }
    static juce::Rectangle<float> viewport (const HubView& v) { return v.viewport; }
    static HubClient& client (HubView& v) { return v.client; }
    static const HubInstaller& installer (HubView& v) { return v.installer; }
    static HubFlow& flow (HubView& v) { return v.flow; }
    static juce::TextEditor& emailEditor (HubView& v) { return v.emailEditor; }
    static juce::TextEditor& keyEditor (HubView& v) { return v.keyEditor; }

    static std::vector<HubView::Zone>& zones (HubView& v) { return v.zones; }
    static void showBackdrop (HubView& v, bool shown) { v.backdropShown = shown; }
    // The page's zones as the last paint placed them, in sight or not.
    static const std::vector<HubView::Zone>& pageZones (const HubView& v) { return v.pageZones; }

    // The zones of one action, or of one action for one product, as the last paint left them.
    static std::vector<HubView::Zone> zonesFor (const HubView& v, HubView::Action action)
    {
        std::vector<HubView::Zone> found;
        for (const auto& zone : v.zones)
            if (zone.action == action)
                found.push_back (zone);
        return found;
    }
    static std::vector<HubView::Zone> zonesFor (const HubView& v, HubView::Action action, const juce::String& param)
    {
        auto found = zonesFor (v, action);
        found.erase (std::remove_if (found.begin(), found.end(), [&param] (const auto& zone) { return zone.param != param; }), found.end());
        return found;
    }
    // The first zone of an action, or of an action for one product, or null.
    static const HubView::Zone* firstZone (const HubView& v, HubView::Action action, const juce::String& param = {})
    {
        for (const auto& zone : v.zones)
            if (zone.action == action && (param.isEmpty() || zone.param == param))
                return &zone;
        return nullptr;
    }

    // The zone a click at p reaches: the last painted there, on top of any under it; or null.
    static const HubView::Zone* zoneAt (const HubView& v, juce::Point<float> p)
    {
        const HubView::Zone* found = nullptr;
        for (const auto& zone : v.zones)
            if (zone.area.contains (p))
                found = &zone;
        return found;
    }

    static int hoverIndex (const HubView& v) { return v.hoverIndex; }
    static juce::String hubBannerText (const HubView& v) { return v.hubBannerText(); }

    static bool keyboardInUse (const HubView& v) { return v.keyboardInUse; }

    // The view's accessible elements in Tab order, as the keyboard meets them.
    static std::vector<juce::Component*> tabOrder (HubView& v) { return v.createKeyboardFocusTraverser()->getAllComponents (&v); }

    static void tick (HubView& v) { v.timerCallback(); }

    // What the view has asked the window to repaint since it last painted.
    static const juce::RectangleList<int>& unpainted (const HubView& v) { return v.unpainted; }
    static void forgetRepaints (HubView& v) { v.unpainted.clear(); }
    // How many paints have laid out the frame, its zones and accessible elements, since the view was made.
    static int layoutsPainted (const HubView& v) { return v.layoutsPainted; }

    // The texts the last paint marked as live, as they were painted.
    static juce::StringArray liveTexts (const HubView& v)
    {
        juce::StringArray shown;
        for (const auto& text : v.liveTexts)
            shown.add (text.shown);
        return shown;
    }
    static void stopTimer (HubView& v) { v.stopTimer(); }

    // Moves the view's own clocks back, as if that much time had passed since they were set.
    static void age (HubView& v, double ms)
    {
        v.splashUntil -= ms;
        v.toastUntil -= ms;
    }

    static void endSplash (HubView& v) { v.splashUntil = 0; }
    static double now() { return HubView::now(); }
    // When the splash's hold ends and its fade begins, on the view's own clock.
    static double splashHoldEnds (const HubView& v) { return v.splashUntil; }
    static void setSplashHoldEnds (HubView& v, double when) { v.splashUntil = when; }
    static int countUpdates (const HubView& v) { return v.countUpdates(); }

    // Signs in the way a screenshot state does, then puts the account reply's catalogue in.
    // Installed versions then come from the registry stand-in, not the demo's fixed one.
    static void showCatalogue (HubView& v, const juce::var& reply, int pageNumber, const juce::String& state = "demo")
    {
        v.applyShotCatalogue (reply, pageNumber, state);
    }

    static void setContentHeight (HubView& v, float h) { v.contentHeight = h; }
    static void setScroll (HubView& v, float s) { v.scroll = s; }
    static void setMousePos (HubView& v, juce::Point<float> p) { v.mousePos = p; }

    static void drawLevelBars (HubView& v, juce::Graphics& g, juce::Rectangle<float> area, float progress, bool animated)
    {
        v.drawLevelBars (g, area, progress, 1.0f, animated);
    }

    static void drawLink (HubView& v, juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Justification j)
    {
        v.drawLink (g, area, text, HubView::Action::openLink, -1, "https://example.test", j);
    }

    static void drawButton (HubView& v, juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label)
    {
        v.drawButton (g, area, label, HubView::Action::closeOverlay, -1, {}, ButtonStyle::primary);
    }

    // A mouse event at p in the view's own design pixels; dragged marks a press that moved.
    static juce::MouseEvent mouseAt (HubView& v, juce::Point<float> p, bool dragged = false)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto time = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v, time, p, time, 1, dragged);
    }

    static juce::Image paint (HubView& v, float scale = 1.0f)
    {
        return v.createComponentSnapshot (v.getLocalBounds(), true, scale);
    }
};
