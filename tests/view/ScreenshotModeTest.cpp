#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;

// Screenshots are taken on developers' and users' own machines. With a real hub.json and a
// service listening, taking one used to send the real token at start (and let the late
// reply land on the picture), and the "signin" states deleted the file.
TEST (ScreenshotMode, LeavesTheStoredSessionAndTheServiceUntouched)
{
    ScratchHome scratch;
    LocalServer service;
    service.routes.Get (".*", [] (const httplib::Request&, httplib::Response& r) { r.set_content (R"({"ok": true, "products": []})", "application/json"); });
    service.routes.Post (".*", [] (const httplib::Request&, httplib::Response& r) { r.set_content (R"({"ok": true, "session": "t2"})", "application/json"); });
    ScratchHome::setVariable ("GV_HUB_API", service.url());

    const juce::String stored ("{\r\n  \"email\": \"real@user.test\",\r\n  \"session\": \"real-token\"\r\n}");
    scratch.sessionFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (scratch.sessionFile().replaceWithText (stored, false, false, nullptr));
    const auto before = scratch.sessionFile().loadFileAsString();

    for (const auto* state : { "splash", "signin", "signin-error", "signin-other", "demo", "installing", "success" })
    {
        for (const auto page : { HubView::home, HubView::account })
        {
            HubView view (HubView::Mode::screenshot);
            A::stopTimer (view); // its first tick after a splash happens once per program, and belongs to the splash tests
            view.applyShotState (state, page);
            A::paint (view);
            view.run ({ {}, HubView::Action::refresh, -1, {} });
            view.run ({ {}, HubView::Action::install, 0, {} });
            view.run ({ {}, HubView::Action::updateHub, -1, {} });
            pumpFor (200);

            EXPECT_NE (A::client (view).getSession(), "real-token") << state << ": the real session is not in the picture";
            EXPECT_NE (A::client (view).getEmail(), "real@user.test") << state;
            EXPECT_EQ (scratch.sessionFile().loadFileAsString(), before) << state << " on page " << page;
        }
    }

    EXPECT_EQ (service.requestCount(), 0u) << "no request leaves a screenshot";
}
