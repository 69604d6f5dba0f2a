// The loopback server's sockets come first: winsock2.h must precede windows.h.
#include "support/LocalServer.h"

#include "UiAutomation.h"
#include "WindowsTestSupport.h"

#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LaunchRecorder.h"
#include "support/Payload.h"
#include "support/ScratchHome.h"
#include "support/ScreenElements.h"
#include "support/StandInInstaller.h"

// What a screen reader on Windows meets in the Hub, asked of the Windows build's own UI
// Automation providers through Wine's flat client: the view in a real window, each
// element's name, control type and state, and its Invoke, which must do what a click on
// the same spot does.
using A = HubViewTestAccess;

namespace
{
    juce::String controlTypeName (int type)
    {
        switch (type)
        {
            case uia::buttonControl: return "button";
            case uia::hyperlinkControl: return "link";
            case uia::editControl: return "edit";
            case uia::progressBarControl: return "progress";
            default: return "type " + juce::String (type);
        }
    }

    // "button: Home, page", as a reader announces it; "(disabled)" or "(not focusable)" after it when so.
    juce::String describe (const uia::FlatClient::Node& node)
    {
        auto text = controlTypeName (node.controlType().value_or (0)) + ": " + node.name().value_or ("(no name)");
        if (! node.isEnabled().value_or (false))
            text << " (disabled)";
        if (! node.isKeyboardFocusable().value_or (false))
            text << " (not focusable)";
        return text;
    }

    struct Screen
    {
        const char* name;
        const char* state;
        int page;
        juce::StringArray elements;
        juce::StringArray showNothing {}; // pressed here, these change nothing a test can see
    };

    // The plug-in's folder is not there to be shown.
    const Screen screens[] {
        { "sign-in", "signin", 0, screenElements::signIn },
        { "Home", "demo", HubView::home, screenElements::home, { "button: Home, page", "link: Show Glaze in folder" } },
        { "My products", "demo", HubView::myProducts, screenElements::myProducts, { "button: My products, page", "link: Show Glaze in folder" } },
    };

    const std::string installerBytes = StandInInstaller {}.bytes();

    // The demo account's shelf, with the main product's installer on this test's own host.
    juce::var catalogueOn (const LocalServer& host)
    {
        juce::Array<juce::var> products { catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", host.url ("/GlazeSetup.exe"), sha256Of (installerBytes)) };
        for (const auto* module : { "TUNE", "EQ", "COMP" })
        {
            auto* announced = new juce::DynamicObject();
            announced->setProperty ("id", "glaze-" + juce::String (module).toLowerCase());
            announced->setProperty ("name", "GLAZE " + juce::String (module));
            announced->setProperty ("status", "coming_soon");
            products.add (juce::var (announced));
        }
        return catalogueReply::of (products);
    }

    struct ScreenReader : ::testing::Test
    {
        void SetUp() override
        {
            server.routes.Get ("/GlazeSetup.exe", [] (const httplib::Request&, httplib::Response& r) { r.set_content (installerBytes, "application/octet-stream"); });
            server.routes.Get ("/model.bin", [] (const httplib::Request&, httplib::Response& r) { r.set_content (std::string (4096, 'm'), "application/octet-stream"); });
        }

        // A fresh view in a fresh window and a fresh home, showing one screen: nothing an
        // earlier press kept (an installer, a session) changes what the next one does.
        void show (const Screen& screen)
        {
            close();
            home = std::make_unique<ScratchHome>();
            ScratchHome::setVariable ("GV_HUB_API", server.url().c_str());

            view = std::make_unique<HubView>();
            A::stopTimer (*view);
            launches = std::make_unique<LaunchRecorder> (*view);
            view->setVoiceModelSource (server.url ("/model.bin"), sha256Of (std::string (4096, 'm')));
            view->applyShotState (screen.state, screen.page);
            if (A::client (*view).isSignedIn())
                A::client (*view).applyAccount (catalogueOn (server));

            view->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            view->setVisible (true);
            window = std::make_unique<uia::ProvidedWindow> (*view);
            A::paint (*view);
        }

        // Lets what a press started end before the view goes.
        void close()
        {
            if (view == nullptr)
                return;

            pumpUntil ([this] { return ! A::requestInFlight (*view) && ! A::installer (*view).isThreadRunning(); }, 30000);
            EXPECT_EQ (window->callsFromOtherThreads(), 0) << "the client must call the providers on the window's thread";
            window.reset();
            launches.reset();
            view.reset();
            home.reset();
        }

        void TearDown() override { close(); }

        uia::FlatClient::Node element (const juce::String& description)
        {
            for (const auto& node : window->elements())
                if (describe (node) == description)
                    return node;

            ADD_FAILURE() << "no element " << description;
            return {};
        }

        // What a click or a press leaves behind that a user could tell apart.
        juce::String outcome()
        {
            auto& v = *view;
            return "page " + juce::String (A::page (v)) + (A::client (v).isSignedIn() ? ", signed in" : ", signed out")
                   + (A::overlay (v) == HubView::Overlay::none ? "" : ", overlay") + (A::signInFailed (v) ? ", sign-in refused" : "")
                   + (A::requestInFlight (v) ? ", asking the service" : "") + ", toast '" + A::toast (v) + "', job '" + A::installer (v).getProductId()
                   + "', opened '" + launches->launched.joinIntoString (" ") + "'";
        }

        // A real click, through the window's own messages, where the provider says the element is.
        void click (const uia::FlatClient::Node& node)
        {
            const auto provider = window->provider (node);
            UiaRect bounds {};
            ASSERT_TRUE (provider && SUCCEEDED (provider->get_BoundingRectangle (&bounds)));
            POINT p { (LONG) (bounds.left + bounds.width / 2), (LONG) (bounds.top + bounds.height / 2) };
            ScreenToClient (window->handle(), &p);

            const auto at = MAKELPARAM (p.x, p.y);
            SendMessageW (window->handle(), WM_MOUSEMOVE, 0, at);
            SendMessageW (window->handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW (window->handle(), WM_LBUTTONUP, 0, at);
        }

        uia::Ref<uia::IInvokeProvider> invokeOf (const uia::FlatClient::Node& node)
        {
            const auto provider = window->provider (node);
            if (! provider)
                return {};

            uia::Ref<IUnknown> pattern;
            provider->GetPatternProvider (uia::invokePattern, pattern.out());
            return pattern.as<uia::IInvokeProvider>();
        }

        int requestsFor (const std::string& path) const
        {
            int count = 0;
            for (const auto& seen : server.requests())
                count += seen.path == path ? 1 : 0;
            return count;
        }

        std::unique_ptr<ScratchHome> home;
        // The main product, installed at the version before the catalogue's.
        wintest::RegistryValues installed { { { "HKLM\\Software\\VOCALGLAZE", "Version", "0.4.1" } } };
        LocalServer server;
        std::unique_ptr<HubView> view;
        std::unique_ptr<LaunchRecorder> launches;
        std::unique_ptr<uia::ProvidedWindow> window;
    };
} // namespace

TEST_F (ScreenReader, EachScreenIsReadWithTheNamesAndRolesOfTheInProcessTree)
{
    ASSERT_TRUE (uia::FlatClient().isLoaded());

    for (const auto& screen : screens)
    {
        SCOPED_TRACE (screen.name);
        show (screen);

        ASSERT_TRUE (window->root()) << "the window gave the client no root";

        juce::StringArray read;
        for (const auto& node : window->elements())
            read.add (describe (node));

        EXPECT_EQ (read.joinIntoString ("\n"), screen.elements.joinIntoString ("\n"));
    }
}

// Each control, invoked through its provider's Invoke pattern, leaves the Hub as a click on
// it does, in two windows made alike; what has no action offers no Invoke.
TEST_F (ScreenReader, InvokingAControlDoesWhatAClickOnItDoes)
{
    for (const auto& screen : screens)
    {
        for (const auto& description : screen.elements)
        {
            SCOPED_TRACE (juce::String (screen.name) + ": " + description);

            show (screen);
            const auto node = element (description);
            if (! node)
                continue;

            const auto invoke = invokeOf (node);
            if (description.startsWith ("edit: "))
            {
                EXPECT_FALSE (invoke) << "an editor has nothing to invoke";
                continue;
            }
            if (! invoke)
            {
                ADD_FAILURE() << "a control a reader cannot press";
                continue;
            }

            const auto before = outcome();
            click (node);
            const auto clicked = outcome();
            if (! screen.showNothing.contains (description))
            {
                EXPECT_NE (clicked, before) << "the click did nothing, so the comparison proves nothing";
            }

            show (screen);
            const auto downloadsBefore = requestsFor ("/GlazeSetup.exe");
            EXPECT_EQ (invokeOf (element (description))->Invoke(), S_OK);
            EXPECT_EQ (outcome(), clicked);

            if (description == "button: Update Glaze")
            {
                EXPECT_TRUE (clicked.contains ("job 'vocalglaze'"));
                EXPECT_TRUE (pumpUntil ([&] { return requestsFor ("/GlazeSetup.exe") > downloadsBefore; }))
                    << "the invoked install asked the loopback host for nothing";
            }
        }
    }

    uia::Ref<IUnknown> pattern;
    window->rootProvider()->GetPatternProvider (uia::invokePattern, pattern.out());
    EXPECT_FALSE (pattern) << "the window itself is not a control";
}
