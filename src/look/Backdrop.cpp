#include "look/Backdrop.h"

#include "look/Palette.h"

#include <juce_events/juce_events.h>

namespace backdrop
{
namespace
{
    const juce::Colour top { 0xFF141219 };
    constexpr float gradientEnd = 0.6f;

    struct Run
    {
        int firstRow = 0, rows = 0;
        juce::Colour colour;
    };

    struct Rendered
    {
        juce::Rectangle<int> bounds;
        float scale = 0.0f;
        std::vector<Run> runs;
    };

    int renderCount = 0;

    std::vector<Run> render (juce::Rectangle<int> bounds, float scale)
    {
        ++renderCount;
        const auto w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
        const auto rows = juce::jmax (1, (int) std::ceil (h * scale));

        // A whole-pixel fill, so that a last row the window cuts through is covered too.
        juce::Image column (juce::Image::RGB, 1, rows, true, juce::SoftwareImageType());
        {
            juce::Graphics g (column);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setGradientFill (juce::ColourGradient (top, w / 2, 0, Palette::bg, w / 2, gradientEnd * h, false));
            g.fillRect (bounds.withZeroOrigin());
        }

        std::vector<Run> runs;
        for (int row = 0; row < rows; ++row)
        {
            const auto colour = column.getPixelAt (0, row);
            if (! runs.empty() && runs.back().colour == colour)
                ++runs.back().rows;
            else
                runs.push_back ({ row, 1, colour });
        }

        return runs;
    }

    const std::vector<Run>& runsFor (juce::Rectangle<int> bounds, float scale)
    {
        static Rendered kept;
        if (kept.bounds != bounds || kept.scale != scale)
            kept = { bounds, scale, render (bounds, scale) };

        return kept.runs;
    }
} // namespace

void paint (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& runs = runsFor (bounds, scale);
    const auto physicalWidth = std::ceil ((float) bounds.getWidth() * scale);

    // In physical pixels, where each run starts and ends on a whole row. The rectangles
    // are fractional on purpose: the renderer rounds their edges to 1/256 of a pixel, which
    // absorbs the float error of undoing the scale, where a whole-pixel rectangle would be
    // widened to the next row.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated ((float) bounds.getX(), (float) bounds.getY()));
    for (const auto& run : runs)
    {
        g.setColour (run.colour);
        g.fillRect (juce::Rectangle<float> (0.0f, (float) run.firstRow, physicalWidth, (float) run.rows));
    }
}

int renders()
{
    return renderCount;
}
} // namespace backdrop
