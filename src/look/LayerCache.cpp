#include "look/LayerCache.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace layer
{
namespace
{
    // A quarter-pixel shift of an antialiased edge is below what the eye or the
    // reference images tell apart, and it keeps a scrolled card to a few images.
    constexpr int subPixelSteps = 4;
    constexpr size_t maxEntries = 48;
    constexpr size_t maxBytes = 24u * 1024u * 1024u;

    // Rows of one colour, in the image's pixels.
    struct Run
    {
        int firstRow = 0, rows = 0;
        juce::Colour colour;
    };

    // Where the image is opaque and each row one colour, in the image's pixels.
    struct Solid
    {
        juce::Rectangle<int> area;
        std::vector<Run> runs;
    };

    struct Layer
    {
        juce::Image image;
        std::vector<Solid> solids;
    };

    struct Entry
    {
        juce::String key;
        Layer layer;
        size_t bytes = 0;
        juce::uint64 lastUse = 0;
    };

    class Cache
    {
    public:
        const Layer* find (const juce::String& key)
        {
            for (auto& entry : entries)
                if (entry.key == key)
                {
                    entry.lastUse = ++uses;
                    return &entry.layer;
                }

            return nullptr;
        }

        const Layer& add (const juce::String& key, Layer layer)
        {
            const auto& image = layer.image;
            const auto bytes = (size_t) image.getWidth() * (size_t) image.getHeight() * (image.hasAlphaChannel() ? 4u : 3u);

            while (! entries.empty() && (entries.size() >= maxEntries || total + bytes > maxBytes))
                evictOldest();

            entries.push_back ({ key, std::move (layer), bytes, ++uses });
            total += bytes;
            return entries.back().layer;
        }

    private:
        void evictOldest()
        {
            const auto oldest = std::min_element (entries.begin(), entries.end(),
                                                  [] (const Entry& a, const Entry& b)
                                                  { return a.lastUse < b.lastUse; });
            total -= oldest->bytes;
            entries.erase (oldest);
        }

        std::vector<Entry> entries;
        size_t total = 0;
        juce::uint64 uses = 0;
    };

    Cache& cache()
    {
        static Cache instance;
        return instance;
    }

    // Where a layer lands in physical pixels: a whole-pixel origin plus the rounded
    // fraction the image is painted with.
    struct Placement
    {
        int x = 0, y = 0, stepsX = 0, stepsY = 0;
    };

    void snap (float physical, int& whole, int& steps)
    {
        whole = (int) std::floor (physical);
        steps = juce::roundToInt ((physical - (float) whole) * (float) subPixelSteps);
        if (steps == subPixelSteps)
        {
            ++whole;
            steps = 0;
        }
    }

    Solid solidIn (const juce::Image& image, juce::Rectangle<float> area)
    {
        // The whole pixels inside area, a pixel in from its edges for antialiasing.
        area = area.reduced (1.0f);
        Solid solid { juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (area.getX()), (int) std::ceil (area.getY()),
                                                                (int) std::floor (area.getRight()), (int) std::floor (area.getBottom()))
                          .getIntersection (image.getBounds()),
                      {} };

        for (int row = solid.area.getY(); row < solid.area.getBottom(); ++row)
        {
            const auto colour = image.getPixelAt (solid.area.getX(), row);
            if (! solid.runs.empty() && solid.runs.back().colour == colour)
                ++solid.runs.back().rows;
            else
                solid.runs.push_back ({ row, 1, colour });
        }

        return solid;
    }

    Layer render (const Painter& paint, juce::Rectangle<float> bounds, float scale, Placement at, const juce::RectangleList<float>& solidRows)
    {
        const auto fx = (float) at.stepsX / subPixelSteps, fy = (float) at.stepsY / subPixelSteps;
        const auto w = (int) std::ceil (fx + bounds.getWidth() * scale), h = (int) std::ceil (fy + bounds.getHeight() * scale);
        Layer layer;
        layer.image = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true, juce::SoftwareImageType());

        const auto toImage = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scale).translated (fx, fy);
        {
            juce::Graphics g (layer.image);
            g.addTransform (toImage);
            paint (g);
        }

        for (const auto& area : solidRows)
            if (auto solid = solidIn (layer.image, area.transformedBy (toImage)); solid.area.getWidth() > 4 && solid.area.getHeight() > 4)
                layer.solids.push_back (std::move (solid));

        return layer;
    }

    // In physical pixels, with the layer's origin at at. Fill rectangles stay fractional:
    // the renderer rounds their edges to 1/256 of a pixel, absorbing the float error of
    // undoing the scale, where whole-pixel rectangles would be widened to the next pixel.
    // The image is drawn around the fills, overlapping them by two pixels or more: it
    // holds the same colours there, and an excluded area may come out a pixel larger.
    void drawWithSolidRows (juce::Graphics& g, const Layer& layer, Placement at)
    {
        const juce::Point<int> origin { at.x, at.y };

        for (const auto& solid : layer.solids)
        {
            const auto area = solid.area.toFloat() + origin.toFloat();
            for (const auto& run : solid.runs)
            {
                g.setColour (run.colour);
                g.fillRect (juce::Rectangle<float> (area.getX(), area.getY() + (float) (run.firstRow - solid.area.getY()), area.getWidth(), (float) run.rows));
            }
        }

        for (const auto& solid : layer.solids)
            g.excludeClipRegion (solid.area.reduced (2) + origin);

        g.drawImageAt (layer.image, at.x, at.y);
    }
} // namespace

void draw (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> bounds, const Painter& paint, float opacity,
           const juce::RectangleList<float>& solidRows)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (bounds.isEmpty() || ! g.clipRegionIntersects (bounds.getSmallestIntegerContainer()))
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    Placement at;
    snap (bounds.getX() * scale, at.x, at.stepsX);
    snap (bounds.getY() * scale, at.y, at.stepsY);

    const auto fullKey = key + "|" + juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight()) + "@" + juce::String (scale)
                         + "+" + juce::String (at.stepsX) + "," + juce::String (at.stepsY);

    const auto* kept = cache().find (fullKey);
    const auto& layer = kept != nullptr ? *kept : cache().add (fullKey, render (paint, bounds, scale, at, solidRows));

    // Low quality rounds the origin to the nearest pixel instead of resampling a copy
    // that is already at the frame's resolution.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));

    if (opacity >= 1.0f && ! layer.solids.empty())
    {
        drawWithSolidRows (g, layer, at);
        return;
    }

    g.setOpacity (opacity);
    g.drawImageAt (layer.image, at.x, at.y);
}
} // namespace layer
