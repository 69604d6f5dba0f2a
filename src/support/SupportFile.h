#pragma once

#include "account/HubClient.h"

// What a support desk needs to see why something failed on this computer, in one zip the
// user can open and read before sending it: the report (version, system, display, the
// catalogue's ids and versions, what each registry view holds, the VST3 folder, the voice
// model) and the log. Nothing secret goes in: no token, key or order, the e-mail masked.
namespace supportFile
{
    struct Written
    {
        juce::File file;
        juce::String failure; // empty when written
    };

    // "Glaze Hub support 2026-12-13 061530.zip" in the user's documents folder.
    juce::File defaultLocation();

    // catalogueNote says why the catalogue may be missing or old; display describes the screen.
    juce::String report (const HubClient& client, const juce::String& display, const juce::String& catalogueNote);

    Written write (const juce::File& destination, const HubClient& client, const juce::String& display,
                   const juce::String& catalogueNote = {});
} // namespace supportFile
