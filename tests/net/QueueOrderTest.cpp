#include "install/HubFlow.h"
#include "install/LocalProducts.h"
#include "support/CatalogueReply.h"
#include "support/LocalServer.h"
#include "support/MessagePump.h"
#include "support/Payload.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include <gtest/gtest.h>

// The queue as the flow keeps it, with no window to show it: jobs run one at a time in the
// order they were asked for, a product asked for again while it waits runs once, and the
// Hub's own update runs after every product, whenever it was asked for.
namespace
{
    struct QueueCase
    {
        const char* what;
        std::vector<juce::String> asked; // product ids, hubProductId for the Hub's own update
        juce::StringArray started;
    };

    // The first product's installer waits for HOME/release, so the rest are asked for while it runs.
    juce::var catalogueOn (const LocalServer& cdn, const std::string& heldBytes, const std::string& quickBytes)
    {
        juce::Array<juce::var> products;
        for (const auto* id : { "glaze-a", "glaze-b", "glaze-c" })
        {
            const auto bytes = juce::String (id) == "glaze-a" ? heldBytes : quickBytes;
            products.add (catalogueReply::product (id, juce::String (id).toUpperCase(), "1.0", cdn.url ("/" + std::string (id) + ".exe"), sha256Of (bytes)));
        }
        products.add (catalogueReply::product (hubProductId, "VOCALGLAZE Hub", "9.0.0", cdn.url ("/hub.exe"), sha256Of (quickBytes)));
        return catalogueReply::of (products);
    }
} // namespace

TEST (QueueOrder, JobsStartInTheOrderAskedAndTheHubLast)
{
    const QueueCase cases[] {
        { "three products", { "glaze-a", "glaze-b", "glaze-c" }, { "glaze-a", "glaze-b", "glaze-c" } },
        { "the Hub asked for before two products", { "glaze-a", hubProductId, "glaze-b", "glaze-c" }, { "glaze-a", "glaze-b", "glaze-c", "hub" } },
        { "products asked for twice", { "glaze-a", "glaze-b", "glaze-b", "glaze-a", "glaze-c" }, { "glaze-a", "glaze-b", "glaze-c" } },
    };

    StandInInstaller held;
    held.waitsForRelease = true;
    const auto heldBytes = held.bytes(), quickBytes = StandInInstaller().bytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchHome scratch;
        LocalServer cdn;
        cdn.routes.Get (R"(/(glaze-[abc]|hub)\.exe)", [&] (const httplib::Request& request, httplib::Response& response)
                        { response.set_content (request.path == "/glaze-a.exe" ? heldBytes : quickBytes, "application/octet-stream"); });

        HubFlow flow;
        ASSERT_EQ (flow.getClient().applyAccount (catalogueOn (cdn, heldBytes, quickBytes)), "");

        juce::StringArray started;
        bool ended = false;
        flow.onJobStarted = [&started] (const juce::String& id) { started.add (id); };
        flow.onJobsEnded = [&ended] { ended = true; };

        for (const auto& id : c.asked)
        {
            if (id == hubProductId)
                EXPECT_TRUE (flow.updateHub ({}));
            else
                flow.install (*flow.getClient().findProduct (id), {}, {}, false);
        }

        ASSERT_TRUE (scratch.home().getChildFile ("release").create());
        ASSERT_TRUE (pumpUntil ([&] { return ended; }, 30000)) << "started so far: " << started.joinIntoString (", ");
        EXPECT_EQ (started.joinIntoString (", "), c.started.joinIntoString (", "));
    }
}
