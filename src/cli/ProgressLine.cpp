/*
 * Shows work in progress on the command line, deciding once at construction whether stderr is a
 * terminal. On a terminal each show overwrites a single line using a carriage return and a 24-cell
 * bar. Otherwise it writes a line to stdout only when the phase changes, or when a download
 * reaches a new tenth. end wipes a drawn bar and resets the remembered phase and tenth, so the
 * next job's plain lines start afresh.
 */
#include "cli/ProgressLine.h"

#include "cli/ConsoleWrite.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    constexpr int barWidth = 24;

    bool stderrIsTerminal()
    {
       #if JUCE_WINDOWS
        return _isatty (_fileno (stderr)) != 0;
       #else
        return ::isatty (STDERR_FILENO) != 0;
       #endif
    }

    // Phases without words return empty text, and show then draws nothing for them.
    juce::String phaseWords (HubInstaller::Phase phase)
    {
        switch (phase)
        {
            case HubInstaller::downloading: return "downloading";
            case HubInstaller::checking:    return "checking the download";
            case HubInstaller::installing:  return "installing";
            case HubInstaller::uninstalling: return "uninstalling";
            case HubInstaller::idle:
            case HubInstaller::done:
            case HubInstaller::failed:      break;
        }

        return {};
    }
} // namespace

ProgressLine::ProgressLine()
    : onTerminal (stderrIsTerminal())
{
}

void ProgressLine::show (const juce::String& what, HubInstaller::Phase phase, float fraction)
{
    const auto words = phaseWords (phase);
    if (words.isEmpty())
        return;

    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0f));

    if (onTerminal)
    {
        // Filled cells out of 24: 50% gives 50 * 24 / 100 = 12 '#' then 12 '-'. Padding the words
        // to 22 covers a longer phase word drawn before on the same line.
        const auto lit = percent * barWidth / 100;
        cli::writeTo (stderr, "\r" + what + "  [" + juce::String::repeatedString ("#", lit) + juce::String::repeatedString ("-", barWidth - lit) + "] "
                         + juce::String (percent).paddedLeft (' ', 3) + "%  " + words.paddedRight (' ', 22));
        drawn = true;
        return;
    }

    // Phases other than downloading use -1, so each prints once. A download at 37% has tenth 3 and
    // prints again only at 40%.
    const auto tenth = phase == HubInstaller::downloading ? percent / 10 : -1;
    if ((int) phase == lastPhase && tenth == lastTenth)
        return;

    lastPhase = (int) phase;
    lastTenth = tenth;
    cli::writeTo (stdout, what + ": " + words + (tenth >= 0 ? " " + juce::String (percent) + "%" : juce::String()) + "\n");
}

void ProgressLine::end()
{
    // 79 spaces blank the bar's line, and only a line actually drawn is wiped.
    if (drawn)
        cli::writeTo (stderr, "\r" + juce::String::repeatedString (" ", 79) + "\r");

    drawn = false;
    lastPhase = -1;
    lastTenth = -1;
}
