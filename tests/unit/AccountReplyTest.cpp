/*
 * Checks how HubClient::applyAccount turns a parsed account reply into the product catalogue, and
 * how findProduct and indexOf choose among duplicate ids. Each product is flattened to one line by
 * render, so a single string comparison covers every field, the hidden flag and the announced
 * state at once, and renderAll keeps the catalogue's own order. Each case owns a ScratchHome, so
 * HOME, the temp folder and the service variables the client may read stay private to the test.
 */
#include "account/HubClient.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

namespace
{
    // One catalogue entry as its non-empty fields, "key=value" in record order, then the flags that are set.
    juce::String render (const HubClient::Product& p)
    {
        // Fields follow the record's order; an empty one is left out, so a product with only an id
        // reads "{id=a}" and one with nothing set reads "{}", as the case of non-object elements
        // expects.
        const std::pair<const char*, juce::String> fields[] = {
            { "id", p.id }, { "name", p.name }, { "version", p.version }, { "tagline", p.tagline }, { "buyUrl", p.buyUrl },
            { "windowsUrl", p.windowsUrl }, { "macUrl", p.macUrl }, { "windowsSha256", p.windowsSha256 },
            { "macSha256", p.macSha256 }, { "status", p.status }
        };

        juce::StringArray parts;
        for (const auto& [key, value] : fields)
            if (value.isNotEmpty())
                parts.add (juce::String (key) + "=" + value);

        // Flags come after every field, so a product with a status and the announced state reads
        // "{id=a status=coming_soon announced}".
        if (p.hidden)
            parts.add ("hidden");
        if (p.isAnnounced())
            parts.add ("announced");

        return "{" + parts.joinIntoString (" ") + "}";
    }

    // One line per product in getProducts' order, which the duplicate-id case shows is the reply's
    // order.
    juce::StringArray renderAll (const HubClient& client)
    {
        juce::StringArray lines;
        for (const auto& product : client.getProducts())
            lines.add (render (product));
        return lines;
    }
} // namespace

// "what" names the case in a failure message; "reply" is raw JSON text; "expected" holds one
// rendered line per product, and is empty for a reply that must leave the catalogue empty.
struct ReplyCase
{
    const char* what;
    const char* reply;
    std::vector<const char*> expected;
};

class ApplyAccount : public ::testing::TestWithParam<ReplyCase>
{
protected:
    // As a member it is built before the test body makes its client and destroyed after it, so the
    // variables it saved are put back only once the client is gone.
    ScratchHome scratch;
};

// Every case starts from a filled catalogue, so a reply that yields nothing must also
// have emptied it: the list is replaced whole, never merged.
TEST_P (ApplyAccount, BuildsTheCatalogueFromTheReply)
{
    const auto& c = GetParam();
    HubClient client;
    // The demo fills the catalogue first, so a case that expects nothing proves the reply replaced
    // the list rather than left it alone.
    client.loadDemo();
    ASSERT_FALSE (client.getProducts().empty());

    // The reply reaches applyAccount already parsed, so "[1, 2]" arrives as an array, not an
    // object, and must still empty the catalogue.
    client.applyAccount (juce::JSON::parse (c.reply));

    juce::StringArray expected;
    for (const auto* line : c.expected)
        expected.add (line);

    // Joining with line breaks shows the whole catalogue on a mismatch, not just the first
    // differing product.
    EXPECT_EQ (renderAll (client).joinIntoString ("\n"), expected.joinIntoString ("\n")) << c.what;
}

// Only JSON true and the number 1 make a product hidden; 0, null and the text "true" do not, and a
// numeric version is kept as its text, 1.5 as "1.5" and 2 as "2".
INSTANTIATE_TEST_SUITE_P (Table, ApplyAccount, ::testing::Values (
    ReplyCase { "no products key", R"({"ok": true})", {} },
    ReplyCase { "products null", R"({"ok": true, "products": null})", {} },
    ReplyCase { "products an object", R"({"ok": true, "products": {"id": "vocalglaze"}})", {} },
    ReplyCase { "products a string", R"({"ok": true, "products": "windows"})", {} },
    ReplyCase { "reply not an object", R"([1, 2])", {} },
    ReplyCase { "every field",
                R"({"products": [{"id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "tagline": "All-in-one vocal chain",
                    "buy_url": "https://glaze.example/buy", "status": "",
                    "downloads": {"windows": {"url": "https://cdn.example/w.exe", "sha256": "AB12"},
                                  "mac": {"url": "https://cdn.example/m.pkg", "sha256": "cd34"}}}]})",
                { "{id=vocalglaze name=VOCALGLAZE version=0.4.2 tagline=All-in-one vocal chain buyUrl=https://glaze.example/buy "
                  "windowsUrl=https://cdn.example/w.exe macUrl=https://cdn.example/m.pkg windowsSha256=AB12 macSha256=cd34}" } },
    ReplyCase { "downloads as plain strings",
                R"({"products": [{"id": "a", "downloads": {"windows": "https://cdn.example/w.exe", "mac": null}}]})",
                { "{id=a windowsUrl=https://cdn.example/w.exe}" } },
    ReplyCase { "downloads missing, still released", R"({"products": [{"id": "a", "name": "A"}]})", { "{id=a name=A}" } },
    ReplyCase { "hidden as true, 1, 0, a string and null",
                R"({"products": [{"id": "t", "hidden": true}, {"id": "one", "hidden": 1}, {"id": "zero", "hidden": 0},
                                 {"id": "text", "hidden": "true"}, {"id": "null", "hidden": null}]})",
                { "{id=t hidden}", "{id=one hidden}", "{id=zero}", "{id=text}", "{id=null}" } },
    ReplyCase { "version as a number",
                R"({"products": [{"id": "a", "version": 1.5}, {"id": "b", "version": 2}]})",
                { "{id=a version=1.5}", "{id=b version=2}" } },
    ReplyCase { "elements that are not objects", R"({"products": [42, "x", {"id": "a"}]})", { "{}", "{}", "{id=a}" } },
    ReplyCase { "duplicate ids kept in reply order",
                R"({"products": [{"id": "a", "name": "FIRST"}, {"id": "a", "name": "SECOND"}]})",
                { "{id=a name=FIRST}", "{id=a name=SECOND}" } },
    ReplyCase { "only lower-case coming_soon is announced",
                R"({"products": [{"id": "a", "status": "coming_soon"}, {"id": "b", "status": "COMING_SOON"}]})",
                { "{id=a status=coming_soon announced}", "{id=b status=COMING_SOON}" } }));

// No demo is loaded here: the catalogue is the reply's alone, and the "x" placed first means the
// first "a" sits at index 1, not 0.
TEST (FindProduct, FindsTheFirstOfDuplicateIds)
{
    ScratchHome scratch;
    HubClient client;
    client.applyAccount (juce::JSON::parse (R"({"products": [{"id": "x"}, {"id": "a", "name": "FIRST"}, {"id": "a", "name": "SECOND"}]})"));

    const auto* found = client.findProduct ("a");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->name, "FIRST");
    EXPECT_EQ (client.indexOf (*found), 1);
    EXPECT_EQ (client.findProduct ("A"), nullptr); // ids compare exactly
}
