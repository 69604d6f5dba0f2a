#include "view/HubView.h"

#include "HubArt.h"
#include "view/RepaintWatch.h"
#include "look/Fonts.h"
#include "look/Backdrop.h"
#include "look/LayerCache.h"
#include "look/Palette.h"

namespace
{
    constexpr float splashHoldMs = 1300.0f;
    constexpr float splashFadeMs = 400.0f;
    constexpr float railWidth = 236.0f;
    constexpr float unboundedPageHeight = 1.0e7f;
    constexpr int maxUnpaintedAreas = 32;
    constexpr int frameMs = 33;
    constexpr int idleTickMs = 250;
} // namespace

HubView::HubView (Mode viewMode)
    : flow (viewMode == Mode::screenshot ? HubClient::Mode::sealed : HubClient::Mode::live),
      mode (viewMode)
{
    setSize (1100, 720);

    // The view holds the keyboard and hands it from one painted control to the next; a
    // click runs its zone and leaves the focus where it was.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // Visible from the start: JUCE tells a hidden component's cached image of no repaint,
    // and the view must know of every one (see paintBehindOverlay).
    setVisible (true);
    setCachedComponentImage (new RepaintWatch (*this, [this] (juce::Rectangle<int> area)
                                               {
                                                   unpainted.add (area);
                                                   if (unpainted.getNumRectangles() > maxUnpaintedAreas)
                                                       unpainted = unpainted.getBounds();

                                                   // Whatever asks for a repaint may have set something moving.
                                                   if (getTimerInterval() > frameMs)
                                                       startTimer (frameMs);
                                               }));

    artImage = juce::ImageCache::getFromMemory (HubArt::vocalglaze_png, HubArt::vocalglaze_pngSize);
    logoImage = juce::ImageCache::getFromMemory (HubArt::glaze_logo_png, HubArt::glaze_logo_pngSize);

    setUpSignInEditors();
    addChildComponent (emailEditor);
    addChildComponent (keyEditor);
    if (client.getEmail().isNotEmpty())
        emailEditor.setText (client.getEmail(), false);

    splashUntil = now() + splashHoldMs;
    updateSignInFields();

    if (client.isSignedIn())
    {
        requestInFlight = true;
        flow.refresh (whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                                    {
                                        view.requestInFlight = false;
                                        // The start-up refresh shows the service's words as they came.
                                        if (! ok)
                                        {
                                            view.setToast (message, false);
                                            view.announce (message);
                                        }
                                        view.updateSignInFields();
                                        view.repaint();
                                    }),
                     announceBusyService());
    }

    startTimer (frameMs);
}

HubView::~HubView()
{
    stopTimer();

    // The text fields go after the members the watch writes into, and repaint their parent as they go.
    setCachedComponentImage (nullptr);
}

void HubView::resized()
{
    emailEditor.setBounds (330, 318, 440, 48);
    keyEditor.setBounds (330, 394, 440, 48);
}

void HubView::updateSignInFields()
{
    const auto show = ! client.isSignedIn() && now() >= splashUntil;
    emailEditor.setVisible (show);
    keyEditor.setVisible (show);
    resized();
}

void HubView::showToast (const juce::String& text, bool good)
{
    setToast (text, good);
    announce (text);
}

void HubView::showResult (const juce::String& title, const juce::String& body)
{
    overlay = Overlay::result;
    resultTitle = title;
    resultBody = body;
    announce (title + " " + body);
    repaint();
}

// splashUntil is when the hold ends; the splash is still there while it fades.
bool HubView::isSplashShowing() const
{
    return now() < splashUntil + splashFadeMs;
}

void HubView::timerCallback()
{
    const auto t = now();
    const auto splash = t < splashUntil + splashFadeMs;
    const auto animating = isAnimating();
    const auto splashEnded = std::exchange (splashLastTick, splash) != splash;
    const auto paceChanged = std::exchange (animatedLastTick, animating) != animating;

    // A queued job can start within a tick of the one before ending, so the pace alone
    // would not notice that the panel has moved to another product.
    const auto job = animating ? installer.getProductId() + (installer.isModelJob() ? " model" : "") : juce::String();
    const auto jobChanged = std::exchange (jobLastTick, job) != job;

    // Held still while nothing animates, so that a meter repainted for any other reason
    // (a hover, a toast over it) comes out exactly as it was.
    if (splash || animating)
        animationPhase += 1.0f / 30.0f;

    if (toast.isNotEmpty() && t > toastUntil)
        setToast ({}, toastGood);

    sampleTransferRate();

    if (t >= nextMachineLook && ! splash)
        noticeMachineChanges();

    // Starting or ending a job changes more than its panel (rows grow, buttons come and
    // go, installed versions move), so those ticks repaint everything once.
    if (splash || splashEnded || paceChanged || jobChanged)
        repaint();
    else if (animating)
        repaintMoving();

    // The sign-in fields come up on the first tick after the splash.
    if (splashEnded && ! splash)
        updateSignInFields();

    // With nothing moving, a slow tick still notices a job that starts without asking for
    // a repaint, and lets a toast go; the pace comes back with the first repaint asked.
    const auto interval = splash || animating ? frameMs : idleTickMs;
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void HubView::paint (juce::Graphics& g)
{
    if (paintMovingOnly (g))
        return;

    forgetInstalledVersionsIfRegistryChanged();
    const juce::ScopedValueSetter<bool> paintingNow (painting, true);
    ++layoutsPainted;
    layoutOfLastPaint = currentLayout();
    zones.clear();
    readouts.clear();
    pageZones.clear();
    visiblePageZones.clear();
    firstPageZone = firstOverlayZone = 0;
    movingParts.clear();
    grounds.clear();
    liveTextsBefore = std::exchange (liveTexts, {});
    askedOfThisPaint = unpainted;
    movingClip = getLocalBounds().toFloat();

    if (overlay != Overlay::none && ! isSplashShowing())
    {
        paintBehindOverlay (g);
        firstOverlayZone = zones.size();
        paintOverlay (g);
        exposeZones();
        paintFocusRing (g);
        return;
    }

    overlayBackdrop = {};
    unpainted.clear();

    paintBackdrop (g);

    if (isSplashShowing())
    {
        paintSplash (g);
        exposeZones();
        return;
    }

    if (client.isSignedIn())
        paintSignedInFrame (g);
    else
        paintSignIn (g);

    firstOverlayZone = zones.size();
    exposeZones();
    paintFocusRing (g);
}

// Dimming the frame under the result overlay is a blend over every pixel of the window,
// and that frame holds still while the overlay is up. So it is painted once, dimmed, into
// an image at the frame's resolution and copied from then on; only the areas asked to
// repaint since are painted into it again. Its zones are laid out on every paint all the
// same: outside those areas the clip is empty and the painters draw nothing.
void HubView::paintBehindOverlay (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = (int) std::ceil ((float) getWidth() * scale), height = (int) std::ceil ((float) getHeight() * scale);

    auto stale = unpainted;
    unpainted.clear();

    if (overlayBackdrop.getWidth() != width || overlayBackdrop.getHeight() != height || overlayBackdropScale != scale)
    {
        overlayBackdrop = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        overlayBackdropScale = scale;
        stale = getLocalBounds();
    }

    // A pixel more all round: at a fractional scale an area's edge cuts through physical
    // pixels, which the window then takes whole from the image.
    juce::RectangleList<int> redraw;
    for (const auto& area : stale)
        redraw.add (area.expanded (1));

    {
        juce::Graphics backdrop (overlayBackdrop);
        backdrop.addTransform (juce::AffineTransform::scale (scale));
        backdrop.reduceClipRegion (redraw);

        paintBackdrop (backdrop);
        if (client.isSignedIn())
            paintSignedInFrame (backdrop);
        else
            paintSignIn (backdrop);

        backdrop.fillAll (juce::Colours::black.withAlpha (0.62f));
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (overlayBackdrop, juce::AffineTransform::scale (1.0f / scale));
}

void HubView::paintBackdrop (juce::Graphics& g)
{
    if (backdropShown)
        backdrop::paint (g, getLocalBounds());
}

void HubView::paintSplash (juce::Graphics& g)
{
    const auto fade = juce::jlimit (0.0f, 1.0f, (float) ((splashUntil + splashFadeMs - now()) / splashFadeMs));
    const float cx = 550.0f, cy = 360.0f;

    drawArtwork (g, "logo", logoImage, { cx - 170, cy - 105, 340, 170 }, 1.0f);

    g.setColour (Palette::inkMuted.withAlpha (fade));
    g.setFont (ui::boldFont (12.0f).withExtraKerningFactor (0.4f));
    g.drawText ("HUB", juce::Rectangle<float> (cx - 100, cy + 85, 200, 18), juce::Justification::centred, true);

    drawLevelBars (g, { cx - 110, cy + 130, 220, 28 }, 1.0f, fade * 0.8f, true);
}

void HubView::paintSignedInFrame (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    auto height = (float) getHeight();
    const auto rail = juce::jmin (width, railWidth);

    drawRail (g, { 0, 0, rail, height });

    const juce::Rectangle<float> content { railWidth, 0, width - railWidth, height };
    auto top = 0.0f;

    if (auto* hub = hubUpdate())
    {
        drawHubBanner (g, { content.getX() + 28, top + 7, content.getWidth() - 56, 32 }, *hub);
        top += 46;
        height -= 46;
    }

    viewport = { content.getX() + 40, top + 26, juce::jmax (content.getWidth() - 80, 0.0f), juce::jmax (height - 52, 0.0f) };
    paintPageInViewport (g);

    if (contentHeight > viewport.getHeight() + 1)
    {
        const auto vh = viewport.getHeight();
        g.setColour (Palette::line);
        g.fillRoundedRectangle (width - 12, viewport.getY(), 4, vh, 2);

        const auto thumb = vh * vh / contentHeight;
        g.setColour (Palette::inkDim);
        g.fillRoundedRectangle (width - 12, viewport.getY() + (vh - thumb) * scroll / (contentHeight - vh), 4, thumb, 2);
    }

    if (toast.isNotEmpty())
        paintToast (g);
}

void HubView::paintPageInViewport (juce::Graphics& g)
{
    const auto clip = viewport.expanded (8).toNearestInt();
    // The painters cut their bands from what is left of the area they get; given only
    // the viewport's height they would clip their own content and nothing below the
    // first screen could ever be scrolled to. The clip keeps the drawing inside.
    const auto pageArea = [this] { return juce::Rectangle<float> { viewport.getX(), viewport.getY() - scroll, viewport.getWidth(), unboundedPageHeight }; };
    const auto firstZone = zones.size(), firstReadout = readouts.size();

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);
    const juce::ScopedValueSetter<juce::Rectangle<float>> pageClip (movingClip, clip.toFloat());
    paintPage (g, pageArea());

    // The page became shorter under a scrolled view (a smaller catalogue, another page
    // after signing in again): it is drawn once more, scrolled no further than its end.
    if (clampScroll())
    {
        zones.resize (firstZone);
        readouts.resize (firstReadout);
        paintBackdrop (g);
        paintPage (g, pageArea());
    }

    keepVisiblePageZones (firstZone, firstReadout, clip.toFloat());
}

void HubView::paintPage (juce::Graphics& g, juce::Rectangle<float> area)
{
    switch (page)
    {
        case home:       paintHome (g, area); break;
        case myProducts: paintMyProducts (g, area); break;
        case updates:    paintUpdates (g, area); break;
        case help:       paintHelp (g, area); break;
        case account:    paintAccount (g, area); break;
        default:         break;
    }
}

juce::Rectangle<float> HubView::toastBox (const juce::String& text) const
{
    const juce::Rectangle<float> content { railWidth, 0, (float) getWidth() - railWidth, (float) getHeight() };
    const auto w = juce::jmin (ui::mediumFont (14.5f).getStringWidthFloat (text) + 52, content.getWidth() - 60);
    return { content.getX() + content.getWidth() / 2 - w / 2, (float) getHeight() - 56, w, 40 };
}

void HubView::paintToast (juce::Graphics& g)
{
    const auto font = ui::mediumFont (14.5f);
    const auto box = toastBox (toast);
    const auto w = box.getWidth();

    drawCard (g, box, 10);
    drawStatusDot (g, box.getX() + 16, box.getY() + 20, toastGood ? Palette::accent : Palette::alert);

    g.setColour (Palette::ink);
    g.setFont (font);
    g.drawText (toast, juce::Rectangle<float> (box.getX() + 32, box.getY(), juce::jmax (w - 46, 0.0f), 40), juce::Justification::centredLeft, true);
}

void HubView::paintOverlay (juce::Graphics& g)
{
    if (overlay == Overlay::confirmUninstall)
        paintUninstallOverlay (g);
    else
        paintResultOverlay (g);
}

void HubView::paintResultOverlay (juce::Graphics& g)
{
    const juce::Rectangle<float> panel { 320, 195, 460, 330 };
    drawCard (g, panel, 18);
    const auto ix = panel.getX() + 36, iy = panel.getY() + 30;

    drawLevelBars (g, { ix + 40, iy + 4, 308, 52 }, 1.0f, 1.0f, false);

    const auto t = iy + 74;
    const juce::String kicker ("POURED");
    const auto kickerFont = ui::boldFont (12.0f).withExtraKerningFactor (0.18f);
    const juce::Rectangle<float> kickerArea { ix + 22, t, 366, 20 };
    g.setColour (Palette::accentLight);
    g.setFont (kickerFont);
    g.drawText (kicker, kickerArea, juce::Justification::centred, true);

    const auto a = kickerArea.getCentreX() - kickerFont.getStringWidthFloat (kicker) / 2 - 22;
    juce::Path tick;
    tick.startNewSubPath (a, t + 10);
    tick.lineTo (a + 4, t + 14);
    tick.lineTo (a + 11, t + 5);
    g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Palette::ink);
    g.setFont (ui::boldFont (32.0f));
    g.drawText (resultTitle, juce::Rectangle<float> (ix, t + 20, 388, 46), juce::Justification::centred, true);

    g.setColour (Palette::inkMuted);
    g.setFont (ui::regularFont (15.0f));
    g.drawText (resultBody, juce::Rectangle<float> (ix, t + 66, 388, 24), juce::Justification::centred, true);

    drawButton (g, { ix + 74, t + 114, 240, 48 }, "Continue", Action::closeOverlay, -1, {}, ButtonStyle::primary);
}
