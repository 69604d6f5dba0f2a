/*
 * Builds the Hub's fonts from typefaces embedded in HubFonts: three Poppins weights and Share Tech
 * Mono. Each typeface is created once and then shared, and every call returns a new Font at the
 * height asked for.
 */
#include "look/Fonts.h"

#include "HubFonts.h"

namespace ui
{
    namespace
    {
        // Function-local statics: each face is parsed once, on first use, and the
        // initialisation is thread-safe without a lock of our own.
        const juce::Typeface::Ptr& boldTypeface()
        {
            static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (HubFonts::PoppinsBold_ttf, HubFonts::PoppinsBold_ttfSize);
            return face;
        }

        const juce::Typeface::Ptr& mediumTypeface()
        {
            static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (HubFonts::PoppinsMedium_ttf, HubFonts::PoppinsMedium_ttfSize);
            return face;
        }
    } // namespace

    juce::Font boldFont (float height)
    {
        return juce::Font (boldTypeface()).withHeight (height);
    }

    juce::Font mediumFont (float height)
    {
        return juce::Font (mediumTypeface()).withHeight (height);
    }

    juce::Font regularFont (float height)
    {
        // Regular and mono keep their static inside the function itself, with the same once-only
        // initialisation as the two helpers above.
        static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (HubFonts::PoppinsRegular_ttf, HubFonts::PoppinsRegular_ttfSize);
        return juce::Font (face).withHeight (height);
    }

    juce::Font monoFont (float height)
    {
        static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (HubFonts::ShareTechMonoRegular_ttf, HubFonts::ShareTechMonoRegular_ttfSize);
        // The mono face is scaled to 0.8 of the asked height, so monoFont (15) gives a 12-high
        // font.
        return juce::Font (face).withHeight (0.8f * height);
    }
} // namespace ui
