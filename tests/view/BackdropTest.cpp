/*
 * Checks the backdrop painter two ways: that what backdrop::paint draws matches, pixel for pixel,
 * a vertical gradient filled straight over the 1100 by 720 design window at several scales, and
 * that a HubView reuses one rendering across its frames and renders again only when the paint
 * scale changes. The second test reads backdrop::renders() before and after each paint, so its
 * steps depend on running in the listed order after a first frame at scale 1.0.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "look/Backdrop.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

namespace
{
    const juce::Rectangle<int> window { 1100, 720 };

    // Sizes an image to the physical pixels the design window covers at a scale, rounding up so a
    // part-covered edge row is kept: 720 * 1.37 = 986.4 gives 987 rows.
    juce::Image physicalImage (float scale)
    {
        return { juce::Image::ARGB, (int) std::ceil (1100.0f * scale), (int) std::ceil (720.0f * scale), true };
    }

    // Walks only a's size, so b must be at least as large; two images from physicalImage at the
    // same scale always are.
    int pixelsThatDiffer (const juce::Image& a, const juce::Image& b)
    {
        int differ = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differ += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differ;
    }
} // namespace

// Filled row by row from what the gradient gave each physical row, the backdrop must be the
// gradient itself, at whole scales and at those whose rows fall between design pixels.
TEST (Backdrop, IsTheGradientToThePixelAtEveryScale)
{
    for (const auto scale : { 1.0f, 1.25f, 1.37f, 1.6f, 2.0f })
    {
        SCOPED_TRACE (scale);
        auto expected = physicalImage (scale), painted = physicalImage (scale);
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            // The reference runs from the fixed dark colour at y 0 to Palette::bg at 0.6 * 720 =
            // 432, vertically at x 550, and stays Palette::bg below that.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF141219), 550, 0, Palette::bg, 550, 0.6f * 720, false));
            g.fillRect (window);
        }
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (scale));
            backdrop::paint (g, window);
        }

        EXPECT_EQ (pixelsThatDiffer (expected, painted), 0);
    }
}

// The view's frames, whole or partial, reuse the backdrop they rendered; it is rendered
// again when the window's scale changes, once, and not otherwise.
TEST (Backdrop, IsRenderedAgainAtAScaleChangeAndOnlyThen)
{
    ScratchHome scratch;
    HubView view (HubView::Mode::screenshot);
    HubViewTestAccess::stopTimer (view);
    view.applyShotState ("demo", HubView::home);

    // Paints the whole view at a scale, optionally clipped to a small rectangle so the frame is
    // only partly redrawn.
    const auto paintAt = [&view] (float scale, bool partial)
    {
        auto image = physicalImage (scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (partial)
            g.reduceClipRegion ({ 300, 200, 120, 80 });
        view.paintEntireComponent (g, true);
    };

    // Returns how many backdrop renders one paint caused, from the counter's change across it.
    const auto rendersAfter = [] (auto paint)
    {
        const auto before = backdrop::renders();
        paint();
        return backdrop::renders() - before;
    };

    // This first frame renders the backdrop and is not counted; the first steps below expect it to
    // be reused.
    paintAt (1.0f, false);

    struct Step
    {
        const char* what;
        float scale;
        bool partial;
        int renders;
    };

    // Each expected count assumes the scale of the step before it, so the move to 1.6 renders once
    // and the return to 1.0 renders once more.
    const Step steps[] {
        { "a second frame at the same scale", 1.0f, false, 0 },
        { "a partial frame at the same scale", 1.0f, true, 0 },
        { "the window moved to a screen at 1.6", 1.6f, false, 1 },
        { "another frame at 1.6", 1.6f, false, 0 },
        { "a partial frame at 1.6", 1.6f, true, 0 },
        { "back at 1.0", 1.0f, false, 1 },
    };

    for (const auto& step : steps)
        EXPECT_EQ (rendersAfter ([&] { paintAt (step.scale, step.partial); }), step.renders) << step.what;
}
