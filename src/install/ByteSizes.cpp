/*
 * Turns byte counts into short text in decimal units. sizeText rounds a stored size. transferText
 * picks one unit from the larger of received and total, and cuts both figures in that unit. It
 * then adds a rate through rateText, which only ever uses KB or MB.
 */
#include "install/ByteSizes.h"

namespace
{
    constexpr juce::int64 kilo = 1000, mega = 1000 * kilo, giga = 1000 * mega;

    struct Unit
    {
        juce::int64 bytes;
        const char* name;
        bool tenths;
    };

    // Below a megabyte the unit is KB, shown in whole numbers.
    Unit unitFor (juce::int64 bytes)
    {
        if (bytes >= giga)
            return { giga, "GB", true };

        if (bytes >= mega)
            return { mega, "MB", true };

        return { kilo, "KB", false };
    }

    juce::String cut (juce::int64 bytes, const Unit& unit)
    {
        if (! unit.tenths)
            return juce::String (bytes / unit.bytes);

        // Counts tenths by truncation: 48,299,999 bytes in MB gives 482 tenths, shown as 48.2.
        const auto tenths = bytes / (unit.bytes / 10);
        return juce::String (tenths / 10) + "." + juce::String (tenths % 10);
    }

    juce::String rateText (double bytesPerSecond)
    {
        const auto perSecond = (juce::int64) bytesPerSecond;
        const auto unit = perSecond >= mega ? Unit { mega, "MB", true } : Unit { kilo, "KB", false };
        return cut (perSecond, unit) + " " + unit.name + "/s";
    }
} // namespace

juce::String sizeText (juce::int64 bytes)
{
    bytes = juce::jmax ((juce::int64) 0, bytes);

    if (bytes >= giga)
        return juce::String ((double) bytes / (double) giga, 1) + " GB";

    // Rounds to the nearest megabyte: 1,500,000 bytes gives 2 MB.
    if (bytes >= mega)
        return juce::String ((bytes + mega / 2) / mega) + " MB";

    // Something kept never reads as nothing.
    return juce::String ((bytes + kilo - 1) / kilo) + " KB";
}

juce::String transferText (juce::int64 received, juce::int64 total, double bytesPerSecond)
{
    received = juce::jmax ((juce::int64) 0, received);
    // Both figures share one unit: 900,000 of 1,400,000,000 bytes gives 0 tenths of a GB, shown as
    // 0.0 of 1.4 GB.
    const auto unit = unitFor (juce::jmax (received, total));

    auto text = cut (received, unit);
    if (total > 0)
        text << " of " << cut (total, unit);

    text << " " << unit.name;

    if (bytesPerSecond >= 0.0)
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << rateText (bytesPerSecond);

    return text;
}
