/*
 * Draws the view's level bars, links and buttons into offscreen images through the test access
 * class and checks the pixels and clickable zones they leave, plus the shared font helpers.
 * drawBars renders the bars scaled up, and barsAlongMiddle reads them back as one colour per bar
 * by scanning the middle row, so the bar tests count and compare colours rather than shapes. Every
 * test but the font one runs on ScratchView, whose scratch home is built before its view because
 * members are made in declaration order.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;

namespace
{
    // Scale applied before drawing; with 20 units of height the image is 80 pixels tall.
    constexpr float zoom = 4.0f;

    // Bars drawn four times larger so that antialiasing cannot close the gaps between them.
    juce::Image drawBars (HubView& view, float width, float progress, bool animated = false)
    {
        // Eight spare pixels of width past the scaled bar area; width 100 gives a 408 by 80 pixel
        // image.
        juce::Image image (juce::Image::ARGB, (int) (width * zoom) + 8, (int) (20 * zoom), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        A::drawLevelBars (view, g, { 0, 0, width, 20 }, progress, animated);
        return image;
    }

    // Records one colour at each step from see-through to solid (alpha above 200), so the vector's
    // size is the bar count; the colour is sampled three pixels into the bar rather than at its
    // antialiased edge.
    std::vector<juce::Colour> barsAlongMiddle (const juce::Image& image)
    {
        std::vector<juce::Colour> bars;
        auto inside = false;
        const auto y = image.getHeight() / 2;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto solid = pixel.getAlpha() > 200;
            if (solid && ! inside)
                bars.push_back (image.getPixelAt (x + 3, y));
            // Remembering the previous pixel means a bar many pixels wide is counted once.
            inside = solid;
        }
        return bars;
    }

    // A live view reads the stored session as it is made, so none may be made under the real HOME.
    struct ScratchView : ::testing::Test
    {
        ScratchHome scratch;
        HubView view;
    };
} // namespace

using LevelBars = ScratchView;
using Link = ScratchView;
using Button = ScratchView;

// Width 30 would give fewer than eight bars, so the floor applies; 400 and 222 give 80 and 44, one
// bar per five units of width rounded down.
TEST_F (LevelBars, CountFollowsWidthWithAFloorOfEight)
{
    struct Case { float width; size_t bars; };
    for (const auto c : { Case { 30, 8 }, Case { 400, 80 }, Case { 222, 44 } })
        EXPECT_EQ (barsAlongMiddle (drawBars (view, c.width, -1.0f)).size(), c.bars) << c.width << " px wide";
}

TEST_F (LevelBars, ProgressZeroLightsOnlyTheFirstBar)
{
    const auto bars = barsAlongMiddle (drawBars (view, 100, 0.0f));
    ASSERT_EQ (bars.size(), 20u);

    // The colour a bar has when it is not lit, as barsAlongMiddle samples it.
    const auto unlit = juce::Colour (0xFF2A2336);
    EXPECT_NE (bars[0], unlit) << "the bar at t = 0 is lit by progress 0";
    for (size_t i = 1; i < bars.size(); ++i)
        EXPECT_EQ (bars[i], unlit) << "bar " << i;
}

// Two separate draws with animated left false must match pixel for pixel, so nothing in still bars
// depends on time or on earlier calls.
TEST_F (LevelBars, StillBarsAreTheSameOnEveryCall)
{
    const auto first = drawBars (view, 200, 1.0f);
    const auto second = drawBars (view, 200, 1.0f);

    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << "at " << x << ", " << y;
}

TEST_F (Link, ZoneHugsTheTextAndItsRightEdgeIsNotHovered)
{
    juce::Image image (juce::Image::ARGB, 1100, 720, true);
    juce::Graphics g (image);

    const juce::Rectangle<float> area { 100, 100, 400, 20 };
    // Zone width the link is expected to claim, measured with the font size the link draws at,
    // plus four units.
    const auto textWidth = (float) ui::mediumFont (14.5f).getStringWidth ("Check again") + 4.0f;

    // Each draw appends one zone to the view, so zones[0] is the left-justified link and zones[1]
    // the right-justified one.
    A::drawLink (view, g, area, "Check again", juce::Justification::centredLeft);
    A::drawLink (view, g, area, "Check again", juce::Justification::centredRight);
    const auto& zones = A::zones (view);
    ASSERT_EQ (zones.size(), 2u);

    EXPECT_EQ (zones[0].area, area.withWidth (textWidth));
    EXPECT_EQ (zones[1].area, area.withLeft (area.getRight() - textWidth)) << "right-justified link must hug the right side";

    const auto left = zones[0].area;
    // Hover testing is half-open: the right edge itself is outside, while a point 0.01 inside it
    // and the top-left corner are inside.
    A::setMousePos (view, { left.getRight(), left.getCentreY() });
    EXPECT_FALSE (view.isHovered (left)) << "right edge is outside (half-open)";
    A::setMousePos (view, { left.getRight() - 0.01f, left.getCentreY() });
    EXPECT_TRUE (view.isHovered (left));
    A::setMousePos (view, { left.getX(), left.getY() });
    EXPECT_TRUE (view.isHovered (left)) << "top-left corner is inside";
}

TEST_F (Button, ZoneCoversTheWholeAreaEvenWhenTheLabelIsCut)
{
    juce::Image image (juce::Image::ARGB, 1100, 720, true);
    juce::Graphics g (image);

    const juce::Rectangle<float> area { 10, 10, 60, 30 };
    // The label cannot fit in 60 units, yet the zone must still equal the full area, so a click
    // anywhere on the button counts.
    A::drawButton (view, g, area, "A label far too long for this little button");

    ASSERT_EQ (A::zones (view).size(), 1u);
    EXPECT_EQ (A::zones (view)[0].area, area);
}

TEST (Fonts, MonoIsDrawnAtEightTenthsAndFacesAreShared)
{
    // monoFont draws at eight tenths of the size asked for, so 15 gives 12, while boldFont keeps
    // its size and two sizes share one typeface object.
    EXPECT_FLOAT_EQ (ui::monoFont (15.0f).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (ui::boldFont (15.0f).getHeight(), 15.0f);
    EXPECT_EQ (ui::boldFont (12.0f).getTypefacePtr().get(), ui::boldFont (20.0f).getTypefacePtr().get()) << "the face must be parsed once";
    EXPECT_EQ (ui::boldFont (12.0f).getTypefaceName(), "Poppins");
}
