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

    struct Entry
    {
        juce::String key;
        juce::Image image;
        size_t bytes = 0;
        juce::uint64 lastUse = 0;
    };

    class Cache
    {
    public:
        juce::Image find (const juce::String& key)
        {
            for (auto& entry : entries)
                if (entry.key == key)
                {
                    entry.lastUse = ++uses;
                    return entry.image;
                }

            return {};
        }

        void add (const juce::String& key, const juce::Image& image)
        {
            const auto bytes = (size_t) image.getWidth() * (size_t) image.getHeight() * (image.hasAlphaChannel() ? 4u : 3u);

            while (! entries.empty() && (entries.size() >= maxEntries || total + bytes > maxBytes))
                evictOldest();

            entries.push_back ({ key, image, bytes, ++uses });
            total += bytes;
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

    juce::Image render (const Painter& paint, juce::Rectangle<float> bounds, float scale, Placement at, bool opaque)
    {
        const auto fx = (float) at.stepsX / subPixelSteps, fy = (float) at.stepsY / subPixelSteps;
        const auto w = (int) std::ceil (fx + bounds.getWidth() * scale), h = (int) std::ceil (fy + bounds.getHeight() * scale);
        juce::Image image (opaque ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true,
                           juce::SoftwareImageType());

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scale).translated (fx, fy));
        paint (g);
        return image;
    }
} // namespace

void draw (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> bounds, const Painter& paint, float opacity, bool opaque)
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

    auto image = cache().find (fullKey);
    if (! image.isValid())
    {
        image = render (paint, bounds, scale, at, opaque);
        cache().add (fullKey, image);
    }

    // Low quality rounds the origin to the nearest pixel instead of resampling a copy
    // that is already at the frame's resolution.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (opacity);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) at.x / scale, (float) at.y / scale));
}
} // namespace layer
