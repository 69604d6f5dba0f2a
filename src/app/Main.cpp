#include "app/HubApplication.h"
#include "cli/CommandLine.h"

// What START_JUCE_APPLICATION expands to, with one step first: a program started with
// arguments is the command line, which needs neither a window nor a display.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new HubApplication(); }

#if JUCE_WINDOWS
// A GUI program's output reaches no console and its caller does not wait for it; scripts
// use GlazeHubCli.exe, which runs the same command line as a console program.
extern "C" int __stdcall WinMain (struct HINSTANCE__*, struct HINSTANCE__*, char*, int)
{
    if (const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray(); ! args.isEmpty())
        return cli::run (args);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main();
}
#else
extern "C" int main (int argc, char* argv[])
{
    if (argc > 1)
        return cli::run (juce::StringArray ((const char* const*) (argv + 1), argc - 1));

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
#endif
