#pragma once

#include "account/HubClient.h"

#include <functional>

// Which catalogue entries are listed and which of them have an update: the window's
// Updates page, rail badge and product buttons and the command line's --status and
// --update-all all ask here, so the two faces never disagree about what is out of date.

// Negative, zero or positive as version a is older than, equal to or newer than b.
int compareVersions (const juce::String& a, const juce::String& b);

// Installed here, and older than the catalogue's latest.
bool hasUpdate (const juce::String& installed, const juce::String& latest);

// Where to send someone for a product the Hub cannot install itself.
juce::String downloadPage (const HubClient::Product& product);

namespace updates
{
    // The version installed of a product, by its registry name: the window reads through
    // its memo, the command line straight from the registry.
    using InstalledVersion = std::function<juce::String (const juce::String& productName)>;

    // A row of the Updates page and of --status: released, shown, and not the Hub, whose
    // own row always comes last.
    bool isListed (const HubClient::Product& product);
    std::vector<const HubClient::Product*> listed (const HubClient& client);

    // The listed products with an update, in the catalogue's order: what Update all runs.
    std::vector<const HubClient::Product*> outdatedListed (const HubClient& client, const InstalledVersion& installedVersion);

    // The rail's badge: hidden entries count, since an installed copy that is out of date
    // still wants updating, and so does a newer Hub.
    int count (const HubClient& client, const InstalledVersion& installedVersion, bool hubHasUpdate);

    // Whether anything on this computer is older than the catalogue, hidden entries and the
    // Hub's own entry included: the Updates page says "up to date" only when nothing is.
    bool anyInstalledIsOlder (const HubClient& client, const InstalledVersion& installedVersion);
} // namespace updates
