#pragma once

#include "platform/WebPage.h"
#include "view/HubView.h"

// Notes each address the Hub would have opened in the browser, in place of the browser.
// Given a view, it stands in for that view's browser while it lives, and afterwards
// leaves one that opens nothing.
struct LaunchRecorder
{
    LaunchRecorder() = default;

    explicit LaunchRecorder (HubView& v) : view (&v)
    {
        view->setPageLauncher (launcher());
    }

    ~LaunchRecorder()
    {
        if (view != nullptr)
            view->setPageLauncher ([] (const juce::String&) { return true; });
    }

    webpage::Launcher launcher()
    {
        return [this] (const juce::String& url)
        {
            launched.add (url);
            return true;
        };
    }

    HubView* view = nullptr;
    juce::StringArray launched;

    JUCE_DECLARE_NON_COPYABLE (LaunchRecorder)
};
