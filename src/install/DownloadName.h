#pragma once

#include <juce_core/juce_core.h>

// The download's file name comes from the catalogue's URL, which is outside input: only
// an ordinary file name may name a file inside the download folder.
juce::String downloadFileName (const juce::String& url);
bool isOrdinaryFileName (const juce::String& name);

// Whether an address names an installer to download and run, or a page to show: decided
// by the last segment of its path alone, so "setup.bat?.exe" or "page#.exe" is no installer.
bool isInstallerAddress (const juce::String& url);
