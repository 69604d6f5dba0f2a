#pragma once

#include <juce_core/juce_core.h>

// What a listener meets on the Hub's main screens, in reading order, as "role: title": the
// in-process accessibility tree and the Windows build's UI Automation providers must both
// say exactly this. The signed-in screens are the demo account's, with the main product
// installed at the version before the catalogue's.
namespace screenElements
{
    inline const juce::StringArray rail { "button: Home, page", "button: My products, page", "button: Updates, 1 available", "button: Help, page",
                                          "button: Account, page" };

    inline juce::StringArray withRail (const juce::StringArray& page, juce::StringArray railEntries = rail)
    {
        railEntries.addArray (page);
        return railEntries;
    }

    inline const juce::StringArray signIn { "edit: E-mail", "edit: Order number or license key", "button: Pour in Glaze", "link: Contact support" };
    inline const juce::StringArray home = withRail ({ "button: Update Glaze", "link: Show Glaze in folder", "link: See all, My products, page" });
    inline const juce::StringArray myProducts = withRail ({ "link: Refresh", "button: Update Glaze", "link: Show Glaze in folder", "link: Uninstall Glaze" });
} // namespace screenElements
