#pragma once

#include <juce_core/juce_core.h>

// What a screenshot state paints in place of this machine: the main product installed at a
// fixed older version, and an install held part-way. Only a view made for screenshots holds
// one, so none of it can reach a live window, or one test from the one before.
class ShotStage
{
public:
    explicit ShotStage (const juce::String& state);

    juce::String installedVersion (const juce::String& productName) const;
    bool isInstalling() const { return installProgress >= 0.0f; }
    float getInstallProgress() const { return installProgress; }

    // For catalogues painted against the registry stand-in rather than the fixed version.
    void readInstalledVersionsFromMachine() { demoVersion.clear(); }

private:
    juce::String demoVersion;
    float installProgress = -1.0f;
};
