#include "platform/Platform.h"

namespace platform
{
    juce::int64 bytesFreeOn (const juce::File& folder)
    {
        // The folder may not be made yet; its nearest existing parent is on the same volume.
        auto existing = folder;
        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        const auto free = existing.getBytesFreeOnVolume();
        return free > 0 ? free : (existing.isDirectory() ? 0 : -1);
    }
} // namespace platform
