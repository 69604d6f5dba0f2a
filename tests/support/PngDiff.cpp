// Compares two PNGs, optionally inside one region, and says how far apart they are:
//   hub_png_diff expected.png actual.png [--region x,y,w,h] [--max-mean M] [--max-bad F] [--bad-level L]
// mean is the average absolute channel difference (0..255) over the region; bad is the
// fraction of pixels whose largest channel difference exceeds L. Exits 1 when either
// figure is over its limit, 2 when an image cannot be read or the sizes differ.
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
    juce::Image load (const char* path)
    {
        return juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    }

    juce::String option (int argc, char** argv, const char* name, const char* fallback)
    {
        for (int i = 3; i + 1 < argc; ++i)
            if (juce::String (argv[i]) == name)
                return argv[i + 1];
        return fallback;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs ("usage: hub_png_diff expected.png actual.png [--region x,y,w,h] [--max-mean M] [--max-bad F] [--bad-level L]\n", stderr);
        return 2;
    }

    const auto expected = load (argv[1]), actual = load (argv[2]);
    if (expected.isNull() || actual.isNull() || expected.getBounds() != actual.getBounds())
    {
        std::fprintf (stderr, "cannot compare: %s is %dx%d, %s is %dx%d\n", argv[1], expected.getWidth(), expected.getHeight(),
                      argv[2], actual.getWidth(), actual.getHeight());
        return 2;
    }

    auto region = expected.getBounds();
    const auto regionText = option (argc, argv, "--region", "");
    if (regionText.isNotEmpty())
    {
        const auto v = juce::StringArray::fromTokens (regionText, ",", "");
        region = juce::Rectangle<int> (v[0].getIntValue(), v[1].getIntValue(), v[2].getIntValue(), v[3].getIntValue()).getIntersection (region);
    }

    const auto maxMean = option (argc, argv, "--max-mean", "255").getDoubleValue();
    const auto maxBad = option (argc, argv, "--max-bad", "1").getDoubleValue();
    const auto badLevel = option (argc, argv, "--bad-level", "64").getIntValue();

    double total = 0;
    juce::int64 bad = 0;
    const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly), b (actual, juce::Image::BitmapData::readOnly);

    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto pa = a.getPixelColour (x, y), pb = b.getPixelColour (x, y);
            const int d[] = { std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()), std::abs (pa.getBlue() - pb.getBlue()) };
            total += d[0] + d[1] + d[2];
            if (juce::jmax (d[0], d[1], d[2]) > badLevel)
                ++bad;
        }
    }

    const auto pixels = (double) juce::jmax (1, region.getWidth() * region.getHeight());
    const auto mean = total / (pixels * 3.0);
    const auto badFraction = (double) bad / pixels;

    std::printf ("region %d,%d,%d,%d: mean difference %.3f (limit %.3f), pixels off by more than %d: %.4f%% (limit %.4f%%)\n",
                 region.getX(), region.getY(), region.getWidth(), region.getHeight(), mean, maxMean, badLevel,
                 100.0 * badFraction, 100.0 * maxBad);

    return mean <= maxMean && badFraction <= maxBad ? 0 : 1;
}
