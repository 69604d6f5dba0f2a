#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a studio's or school's administrator has set for the Hub with their own tools
// (Group Policy, Intune), under Software\Policies\VocalGlaze\GlazeHub: for the machine in
// HKEY_LOCAL_MACHINE, for one user in HKEY_CURRENT_USER. A value set for the machine wins.
// The Linux stand-in reads the same paths from the registry stand-in.
struct StudioPolicy
{
    static constexpr const char* key = "Software\\Policies\\VocalGlaze\\GlazeHub";

    // The policies as they stand now. A value of the wrong type or shape is ignored, and
    // logged once a run.
    static StudioPolicy read();

    // HubUpdates = 0: the Hub never offers to replace itself; the studio deploys it.
    bool hubUpdatesManaged() const { return hubUpdates == false; }

    // KeepInstallers = 0: no installer is kept once it has run.
    bool keepsInstallers() const { return keepInstallers != false; }

    // One line for each policy in force, with where it was set, for the support file.
    juce::StringArray describe() const;

    std::optional<bool> hubUpdates, keepInstallers;
    juce::String accountService; // a base address, with the rules of GV_HUB_API; empty when not set

    // "the machine" or "this user", for each value above that is set.
    juce::String hubUpdatesFrom, keepInstallersFrom, accountServiceFrom;
};
