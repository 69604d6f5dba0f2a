#include "cli/HiddenLine.h"

#include "cli/ConsoleWrite.h"

#include <cstdio>
#include <string>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <termios.h>
 #include <unistd.h>
#endif

namespace
{
    // Restores what it changed even when the read fails half way.
    class EchoOff
    {
    public:
        EchoOff()
        {
           #if JUCE_WINDOWS
            input = GetStdHandle (STD_INPUT_HANDLE);
            terminal = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode (input, &saved) != 0;
            if (terminal)
                SetConsoleMode (input, saved & ~(DWORD) ENABLE_ECHO_INPUT);
           #else
            terminal = ::isatty (STDIN_FILENO) != 0 && ::tcgetattr (STDIN_FILENO, &saved) == 0;
            if (terminal)
            {
                auto quiet = saved;
                quiet.c_lflag &= ~(tcflag_t) ECHO;
                quiet.c_lflag |= ECHONL;
                // TCSANOW: what was typed before the prompt is kept, not thrown away.
                ::tcsetattr (STDIN_FILENO, TCSANOW, &quiet);
            }
           #endif
        }

        ~EchoOff()
        {
            if (! terminal)
                return;

           #if JUCE_WINDOWS
            SetConsoleMode (input, saved);
            // The console does not echo the Enter either; the next output starts a line.
            std::fputs ("\n", stderr);
           #else
            ::tcsetattr (STDIN_FILENO, TCSANOW, &saved);
           #endif
        }

        bool isTerminal() const { return terminal; }

    private:
        bool terminal = false;
       #if JUCE_WINDOWS
        HANDLE input = nullptr;
        DWORD saved = 0;
       #else
        termios saved {};
       #endif

        JUCE_DECLARE_NON_COPYABLE (EchoOff)
    };

   #if JUCE_WINDOWS
    // The console hands over UTF-16 as typed; the C library would first squeeze it through the code page.
    std::optional<juce::String> readConsoleLine (int maxLength)
    {
        std::wstring line;
        for (;;)
        {
            wchar_t c = 0;
            DWORD got = 0;
            if (! ReadConsoleW (GetStdHandle (STD_INPUT_HANDLE), &c, 1, &got, nullptr) || got == 0)
                break;

            if (c == L'\n')
                return juce::String (line.c_str()).trimCharactersAtEnd ("\r").substring (0, maxLength + 1);

            // Read on to the line's end, so that nothing of it is left for later reads.
            if ((int) line.size() < (maxLength + 1) * 2)
                line.push_back (c);
        }

        if (line.empty())
            return std::nullopt;

        return juce::String (line.c_str()).substring (0, maxLength + 1);
    }
   #endif

    std::optional<juce::String> readStreamLine (int maxLength)
    {
        std::string bytes;
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            if ((int) bytes.size() < (maxLength + 1) * 4) // UTF-8 takes at most four bytes a character
                bytes.push_back ((char) c);

        if (bytes.empty() && std::feof (stdin))
            return std::nullopt;

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trimCharactersAtEnd ("\r").substring (0, maxLength + 1);
    }
} // namespace

namespace cli
{
    std::optional<juce::String> readHiddenLine (const juce::String& prompt, int maxLength)
    {
        const EchoOff echoOff;
        if (echoOff.isTerminal())
        {
            writeTo (stderr, prompt);
        }

       #if JUCE_WINDOWS
        return echoOff.isTerminal() ? readConsoleLine (maxLength) : readStreamLine (maxLength);
       #else
        return readStreamLine (maxLength);
       #endif
    }
} // namespace cli
