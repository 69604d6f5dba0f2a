#pragma once

#include "install/HubInstaller.h"

// How long work shows on the command line: a bar redrawn in place when a person watches
// stderr, plain lines on stdout (a new phase, every tenth of a download) when a script
// or a log file reads it, since carriage returns make a mess there.
class ProgressLine
{
public:
    ProgressLine();

    void show (const juce::String& what, HubInstaller::Phase phase, float fraction);
    void end();

private:
    bool onTerminal = false;
    bool drawn = false;
    int lastPhase = -1;
    int lastTenth = -1;

    JUCE_DECLARE_NON_COPYABLE (ProgressLine)
};
