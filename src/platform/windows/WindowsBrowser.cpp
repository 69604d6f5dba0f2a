/*
 * Hands an already checked address to the Windows shell's open verb, which shows it in the default
 * browser.
 */
#include "platform/Platform.h"

#include <windows.h>
#include <shellapi.h>

namespace platform
{
    bool launchBrowser (const juce::String& checkedUrl)
    {
        const auto result = ShellExecuteW (nullptr, L"open", checkedUrl.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecuteW reports success as a value above 32.
        return reinterpret_cast<INT_PTR> (result) > 32;
    }
} // namespace platform
