#include "cli/StatusText.h"

#include <gtest/gtest.h>

// What --status prints, from a status alone: one line per product in fixed columns with its
// state in words, and the same facts as JSON for scripts.
namespace
{
    struct StatusCase
    {
        const char* what;
        cli::Status status;
        juce::String text;
        std::vector<bool> updateAvailable; // per row, as the JSON says
    };

    const cli::StatusRow hubRow { "hub", "Glaze Hub", "0.5.1", "0.5.1" };
} // namespace

TEST (StatusText, PlainAndJsonSayTheSame)
{
    const StatusCase cases[] {
        { "an update, and the Hub current",
          { "demo@glaze.test", {}, false, true, "2026-12-13", { { "vocalglaze", "Glaze", "0.4.1", "0.4.2" }, hubRow } },
          "Signed in as demo@glaze.test\n"
          "vocalglaze    Glaze           installed 0.4.1     latest 0.4.2     update available\n"
          "hub           Glaze Hub       installed 0.5.1     latest 0.5.1     up to date",
          { true, false } },
        { "not installed, and a newer Hub",
          { "demo@glaze.test", {}, false, true, "2026-12-13", { { "glaze-eq", "GLAZE EQ", {}, "1.0" }, { "hub", "Glaze Hub", "0.5.1", "0.6.0" } } },
          "Signed in as demo@glaze.test\n"
          "glaze-eq      GLAZE EQ        installed -         latest 1.0       not installed\n"
          "hub           Glaze Hub       installed 0.5.1     latest 0.6.0     update available",
          { false, true } },
        { "offline, from an unsigned catalogue",
          { "demo@glaze.test", juce::CharPointer_UTF8 ("Offline \xc2\xb7 catalogue of 12 Dec"), true, false, {}, { { "vocalglaze", "Glaze", "0.4.3", "0.4.2" }, hubRow } },
          juce::CharPointer_UTF8 ("Signed in as demo@glaze.test\n"
                                  "Offline \xc2\xb7 catalogue of 12 Dec\n"
                                  "vocalglaze    Glaze           installed 0.4.3     latest 0.4.2     up to date\n"
                                  "hub           Glaze Hub       installed 0.5.1     latest 0.5.1     up to date"),
          { false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (cli::statusText (c.status), c.text);

        const auto json = juce::JSON::parse (cli::statusJson (c.status));
        auto* object = json.getDynamicObject();
        ASSERT_NE (object, nullptr);

        juce::StringArray keys;
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
        EXPECT_EQ (keys.joinIntoString (" "), "signed_in email offline catalogue_signed catalogue_date products") << "scripts may read them in order";

        EXPECT_TRUE ((bool) json["signed_in"]);
        EXPECT_EQ (json["email"].toString(), c.status.email);
        EXPECT_EQ ((bool) json["offline"], c.status.offline);
        EXPECT_EQ ((bool) json["catalogue_signed"], c.status.catalogueSigned);
        EXPECT_EQ (json["catalogue_date"].toString(), c.status.catalogueDate);

        const auto* products = json["products"].getArray();
        ASSERT_NE (products, nullptr);
        ASSERT_EQ ((size_t) products->size(), c.status.rows.size());
        for (size_t i = 0; i < c.status.rows.size(); ++i)
        {
            const auto& row = c.status.rows[i];
            const auto& product = products->getReference ((int) i);
            EXPECT_EQ (product["id"].toString(), row.id);
            EXPECT_EQ (product["name"].toString(), row.name);
            EXPECT_EQ (product["installed"].toString(), row.installed);
            EXPECT_EQ (product["latest"].toString(), row.latest);
            EXPECT_EQ ((bool) product["update_available"], c.updateAvailable[i]) << row.id;
        }
    }
}
