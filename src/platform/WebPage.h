#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The only way an address leaves the Hub for the browser. Catalogue and link addresses are
// outside input; handed to the system as they come, a "file:" path, a network share or a
// protocol handler would start a program instead of showing a page.
namespace webpage
{
    // An https:// address with a host, or http:// to this machine, with nothing in it that
    // a shell or the system's URL handlers could read as more than an address.
    bool isWebPageAddress (const juce::String& url);

    // What hands a checked address on: the system's browser, unless a test looks on.
    using Launcher = std::function<bool (const juce::String& checkedUrl)>;

    // Checks the address, then launches it; false, launching nothing, when it is not a web page.
    bool open (const juce::String& url, const Launcher& launch);
    bool open (const juce::String& url);
} // namespace webpage
