#include "cli/CommandLine.h"

#include <juce_events/juce_events.h>

#include <windows.h>

// The command line as a Windows console program: cmd and PowerShell wait for it, show
// its output in their own console and hand its exit code to the caller, none of which a
// GUI program gets. The arguments come as UTF-16 so that no code page mangles them.
int main()
{
    SetConsoleOutputCP (CP_UTF8);
    return cli::run (juce::JUCEApplicationBase::getCommandLineParameterArray());
}
