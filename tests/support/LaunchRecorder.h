#pragma once

#include "platform/WebPage.h"

// Notes each address the Hub would have opened in the browser, in place of the browser,
// and puts the tests' no-browser seam back afterwards.
struct LaunchRecorder
{
    LaunchRecorder()
    {
        webpage::setLauncherForTests ([this] (const juce::String& url)
                                      {
                                          launched.add (url);
                                          return true;
                                      });
    }

    ~LaunchRecorder()
    {
        webpage::setLauncherForTests ([] (const juce::String&) { return true; });
    }

    juce::StringArray launched;
};
