#include "platform/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>
#include <shellapi.h>

namespace platform
{
    juce::String readRegistryString (const juce::String& valuePath, RegistryView view)
    {
        return juce::WindowsRegistry::getValue (valuePath, {}, view == RegistryView::bits64 ? juce::WindowsRegistry::WoW64_64bit
                                                                                              : juce::WindowsRegistry::WoW64_32bit);
    }

    InstallerRun runElevated (const juce::File& installer)
    {
        const auto path = installer.getFullPathName();

        SHELLEXECUTEINFOW info {};
        info.cbSize = sizeof (info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"runas";
        info.lpFile = path.toWideCharPointer();
        info.lpParameters = L"/S";
        info.nShow = SW_HIDE;

        if (! ShellExecuteExW (&info) || info.hProcess == nullptr)
            return { GetLastError() == ERROR_CANCELLED ? InstallerRun::Outcome::declined : InstallerRun::Outcome::notStarted, 1 };

        WaitForSingleObject (info.hProcess, INFINITE);

        DWORD code = 1;
        GetExitCodeProcess (info.hProcess, &code);
        CloseHandle (info.hProcess);

        return { InstallerRun::Outcome::exited, (int) code };
    }

    juce::File defaultVst3Folder()
    {
        return juce::File ("C:\\Program Files\\Common Files\\VST3");
    }

    void revealInFileBrowser (const juce::File& file)
    {
        file.revealToUser();
    }
} // namespace platform
