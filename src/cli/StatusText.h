#pragma once

#include "install/HubFlow.h"

#include <vector>

// What --status says, as lines for a person or as JSON for a script, made from what the
// flow knows and nothing else, so that both forms always say the same.
namespace cli
{
    struct StatusRow
    {
        juce::String id, name, installed, latest; // installed is empty when it is not
    };

    struct Status
    {
        juce::String email;
        juce::String connectionNote; // "Offline · catalogue of 12 Dec" while the service does not answer
        bool offline = false;
        bool catalogueSigned = false;
        juce::String catalogueDate; // YYYY-MM-DD of a signed catalogue
        std::vector<StatusRow> rows; // the listed products, then the Hub itself
    };

    Status statusOf (const HubFlow& flow);

    juce::String statusText (const Status& status);
    juce::String statusJson (const Status& status);
} // namespace cli
