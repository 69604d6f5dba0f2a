/*
 * Checks HubView pages painted in screenshot mode against a fake catalogue reply and a fake
 * registry: the rail's update badge and selection, the Home hero and module strip, the My Products
 * card grid, and the Updates rows, banner and Update all link. Each case builds Entry values,
 * turns them into a reply with accountReply, writes installed versions and any policies into a
 * fresh registry JSON file named by GV_HUB_REGISTRY, shows one page and paints it. Results come
 * from the zones the view reports and from sampled pixels of the painted image, with positions in
 * design pixels, page content measured from top().
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "look/Palette.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    // One catalogue product; status is empty when released and coming_soon when announced, and the
    // Windows URL and hash stay empty unless withInstaller sets them.
    struct Entry
    {
        juce::String id, name, version, status;
        bool hidden = false;
        juce::String windowsUrl, windowsSha256;
    };

    Entry released (const juce::String& id, const juce::String& name, const juce::String& version)
    {
        return { id, name, version, {}, false, {}, {} };
    }

    Entry announced (const juce::String& id, const juce::String& name, const juce::String& version = {})
    {
        return { id, name, version, "coming_soon", false, {}, {} };
    }

    Entry hiddenEntry (Entry e)
    {
        e.hidden = true;
        return e;
    }

    // At 0.4.2, an installed 0.4.1 is outdated and an installed 0.4.2 is current.
    const Entry mainProduct = released ("vocalglaze", "VOCALGLAZE", "0.4.2");
    Entry hubAt (const juce::String& version) { return released ("hub", "VOCALGLAZE Hub", version); }

    // Status and hidden are set on each object catalogueReply::product returns, so every product
    // carries both fields even when empty or false.
    juce::var accountReply (const std::vector<Entry>& entries)
    {
        juce::Array<juce::var> products;
        for (const auto& e : entries)
        {
            auto product = catalogueReply::product (e.id, e.name, e.version, e.windowsUrl, e.windowsSha256);
            product.getDynamicObject()->setProperty ("status", e.status);
            product.getDynamicObject()->setProperty ("hidden", e.hidden);
            products.add (product);
        }
        return catalogueReply::of (products);
    }

    // Product name -> the version its installer wrote to the registry.
    using Installed = std::map<juce::String, juce::String>;

    // Compares red, green and blue only, ignoring alpha, each within tolerance.
    bool near (juce::Colour seen, juce::Colour expected, int tolerance = 3)
    {
        return std::abs (seen.getRed() - expected.getRed()) <= tolerance && std::abs (seen.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (seen.getBlue() - expected.getBlue()) <= tolerance;
    }

    // The well is only a few steps darker than the page background around it.
    bool isWell (const juce::Image& image, int x, int y) { return near (image.getPixelAt (x, y), Palette::well, 1); }

    // Four separate checks so a failure names which edge or size is off, each allowed 0.01 of a
    // design pixel.
    void expectArea (juce::Rectangle<float> seen, juce::Rectangle<float> expected)
    {
        EXPECT_NEAR (seen.getX(), expected.getX(), 0.01f) << "expected " << expected.toString() << ", saw " << seen.toString();
        EXPECT_NEAR (seen.getY(), expected.getY(), 0.01f) << "expected " << expected.toString() << ", saw " << seen.toString();
        EXPECT_NEAR (seen.getWidth(), expected.getWidth(), 0.01f) << "expected " << expected.toString() << ", saw " << seen.toString();
        EXPECT_NEAR (seen.getHeight(), expected.getHeight(), 0.01f) << "expected " << expected.toString() << ", saw " << seen.toString();
    }

    struct PageFixture : ::testing::Test
    {
        void SetUp() override
        {
            A::stopTimer (view);
        }

        // The registry is written before the catalogue is shown, so the page meets this case's
        // installed versions; the painted image is kept for pixel checks.
        void show (const std::vector<Entry>& catalogue, const Installed& installed, int pageNumber, const juce::String& state = "demo")
        {
            writeRegistry (installed);
            A::showCatalogue (view, accountReply (catalogue), pageNumber, state);
            image = A::paint (view);
        }

        // A new file each time, so no cached parse of an earlier one can answer.
        void writeRegistry (const Installed& installed)
        {
            // Installed versions go under HKEY_LOCAL_MACHINE\Software\<name>\Version in the 64
            // view beside any policies by their full paths; the 32 view is written empty.
            auto* bits64 = new juce::DynamicObject();
            for (const auto& [name, version] : installed)
                bits64->setProperty ("HKEY_LOCAL_MACHINE\\Software\\" + name + "\\Version", version);
            for (const auto& [path, value] : policies)
                bits64->setProperty (path, value);

            auto* root = new juce::DynamicObject();
            root->setProperty ("64", juce::var (bits64));
            root->setProperty ("32", juce::var (new juce::DynamicObject()));

            // The counter gives each call its own name, registry-1.json then registry-2.json and
            // so on, and the environment variable is pointed at the newest.
            const auto file = home.getChildFile ("registry-" + juce::String (++registryFiles) + ".json");
            file.replaceWithText (juce::JSON::toString (juce::var (root)));
            setenv ("GV_HUB_REGISTRY", file.getFullPathName().toRawUTF8(), 1);
        }

        // The page area's top: the viewport's, moved by the scroll.
        float top() const { return A::viewport (view).getY() - A::scroll (view); }

        ScratchHome scratch;
        juce::File home { scratch.home() };
        int registryFiles = 0;
        // Kept across show calls until cleared, so a policy set once applies to every later
        // registry file.
        std::map<juce::String, juce::var> policies; // written beside the installed versions, by their full paths
        // The pages as a screenshot paints them, installs held part-way included.
        HubView view { HubView::Mode::screenshot };
        juce::Image image;
    };

    //==============================================================================
    struct BadgeCase
    {
        const char* name;
        std::vector<Entry> catalogue;
        Installed installed;
        int count;
    };

    // An installed product counts when its catalogue version is newer, compared part by part as
    // numbers so 1.10 beats 1.9; announced ones never count, hidden ones still do. A Hub release
    // counts once by its own version, 0.6.0 counting and 0.5.0 not, whatever the registry says for
    // the Hub.
    const BadgeCase badgeCases[] {
        { "empty catalogue", {}, {}, 0 },
        { "empty catalogue but a newer Hub", { hubAt ("0.6.0") }, {}, 1 },
        { "installed older plus a newer Hub", { mainProduct, hubAt ("0.6.0") }, { { "VOCALGLAZE", "0.4.1" } }, 2 },
        { "announced product never counts", { announced ("glaze-tune", "GLAZE TUNE", "1.0") }, { { "GLAZE TUNE", "0.9" } }, 0 },
        { "hidden installed older product counts", { hiddenEntry (released ("glaze-eq", "GLAZE EQ", "1.0")) }, { { "GLAZE EQ", "0.9" } }, 1 },
        { "missing, equal or newer installs do not count",
          { mainProduct, released ("glaze-eq", "GLAZE EQ", "1.0"), released ("glaze-comp", "GLAZE COMP", "1.0") },
          { { "GLAZE EQ", "1.0" }, { "GLAZE COMP", "1.1" } },
          0 },
        { "Hub entry counts only through its own version", { hubAt ("0.5.0") }, { { "VOCALGLAZE Hub", "0.4.0" } }, 0 },
        { "every outdated product counts", { mainProduct, released ("glaze-eq", "GLAZE EQ", "1.10") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "1.9" } },
          2 },
    };

    using RailBadge = PageFixture;
} // namespace

TEST_F (RailBadge, CountsOutdatedInstallsAndANewerHub)
{
    for (const auto& c : badgeCases)
    {
        SCOPED_TRACE (c.name);
        show (c.catalogue, c.installed, HubView::home);

        EXPECT_EQ (A::countUpdates (view), c.count);
        // The sampled pixel lies where the pill is painted, so the accent colour shows there only
        // when the count is above zero.
        EXPECT_EQ (near (image.getPixelAt (188, 213), Palette::accentLight), c.count > 0) << "the pill on the Updates entry";
    }
}

using Rail = PageFixture;

TEST_F (Rail, EntriesThenAccountBlockAreTheFirstZones)
{
    show ({ mainProduct }, {}, HubView::home);

    const auto& zones = A::zones (view);
    ASSERT_GE (zones.size(), 5u);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // Rail entries are 196 by 42 at x 20, starting at y 100 and stepping 46, so entry 3 starts
        // at 238; their zones come first, in page order.
        expectArea (zones[(size_t) i].area, { 20, 100.0f + 46.0f * (float) i, 196, 42 });
        EXPECT_EQ (zones[(size_t) i].action, Action::showPage);
        EXPECT_EQ (zones[(size_t) i].page, i);
    }

    // The account block follows at the rail's foot, spanning x 14 to 222 and y 646 to 704.
    expectArea (zones[4].area, { 14, 646, 208, 58 });
    EXPECT_EQ (zones[4].action, Action::showPage);
    EXPECT_EQ (zones[4].page, HubView::account);
}

TEST_F (Rail, SelectionFollowsThePage)
{
    for (int shown = HubView::home; shown <= HubView::account; ++shown)
    {
        SCOPED_TRACE (shown);
        show ({ mainProduct }, {}, shown);

        for (int entry = 0; entry < 4; ++entry)
            EXPECT_EQ (near (image.getPixelAt (22, 100 + 46 * entry + 21), Palette::accentLight), entry == shown)
                << "selection bar of entry " << entry;

        // (200, 699) lies inside the account block, which takes the well colour only while Account
        // is shown.
        EXPECT_EQ (isWell (image, 200, 699), shown == HubView::account) << "account block well";
    }
}

//==============================================================================
namespace
{
    struct HomeCase
    {
        const char* name;
        std::vector<Entry> catalogue;
        Installed installed;
        const char* state;
        float contentHeight;
        bool installButton, showInFolder;
        int tiles;
        float tileWidth;
    };

    std::vector<Entry> withModules (std::vector<Entry> entries, std::initializer_list<Entry> modules)
    {
        entries.insert (entries.end(), modules);
        return entries;
    }

    // Content heights: 360 with no main product, 456 with the hero alone, 606 once a module strip
    // shows. Tiles share 784 with 14 between, so four give (784 - 42) / 4 = 185.5, three give 252
    // and one takes all 784; of five shown announced modules only four tiles appear, and a hidden
    // one takes no slot.
    const HomeCase homeCases[] {
        { "installed older, six announced with one hidden: four tiles",
          withModules ({ mainProduct, hubAt ("0.5.1") },
                       { announced ("glaze-tune", "GLAZE TUNE"), hiddenEntry (announced ("glaze-eq", "GLAZE EQ")), announced ("glaze-comp", "GLAZE COMP"),
                         announced ("glaze-double", "GLAZE DOUBLE"), announced ("glaze-verb", "GLAZE VERB"), announced ("glaze-delay", "GLAZE DELAY") }),
          { { "VOCALGLAZE", "0.4.1" } }, "demo", 606, true, true, 4, 185.5f },
        { "three shown share the width; a hidden one leaves no gap",
          withModules ({ mainProduct }, { announced ("a", "A"), hiddenEntry (announced ("b", "B")), announced ("c", "C"), announced ("d", "D") }),
          { { "VOCALGLAZE", "0.4.2" } }, "demo", 606, true, true, 3, 252 },
        { "hidden main product is still the hero; not installed: no folder link", { hiddenEntry (mainProduct) }, {}, "demo", 456, true, false, 0, 0 },
        { "installing: the panel replaces button and link", { mainProduct }, { { "VOCALGLAZE", "0.4.1" } }, "installing", 456, false, false, 0, 0 },
        { "announced main product is not the user's yet", { announced ("vocalglaze", "VOCALGLAZE") }, { { "VOCALGLAZE", "0.4.1" } }, "demo", 606, false,
          false, 1, 784 },
        { "no main product: empty shelf", { announced ("glaze-tune", "GLAZE TUNE") }, {}, "demo", 360, false, false, 0, 0 },
        { "empty catalogue", {}, {}, "demo", 360, false, false, 0, 0 },
    };

    using HomePage = PageFixture;
} // namespace

TEST_F (HomePage, HeroZonesTilesAndHeight)
{
    for (const auto& c : homeCases)
    {
        SCOPED_TRACE (c.name);
        show (c.catalogue, c.installed, HubView::home, c.state);
        const auto y = top();
        // Without the Hub banner, top() is 26.
        ASSERT_FLOAT_EQ (y, 26) << "page area top without the banner";

        EXPECT_FLOAT_EQ (A::contentHeight (view), c.contentHeight);

        const auto buttons = A::zonesFor (view, Action::install);
        ASSERT_EQ (buttons.size(), c.installButton ? 1u : 0u);
        if (c.installButton)
        {
            // The install button is 170 by 46 at x 774.4, 268 below the page top; the folder link
            // starts at the same x, 326 down.
            expectArea (buttons[0].area, { 774.4f, y + 268, 170, 46 });
            EXPECT_EQ (buttons[0].param, "vocalglaze");
        }

        const auto folder = A::zonesFor (view, Action::showInFolder);
        ASSERT_EQ (folder.size(), c.showInFolder ? 1u : 0u);
        if (c.showInFolder)
        {
            EXPECT_FLOAT_EQ (folder[0].area.getX(), 774.4f);
            EXPECT_FLOAT_EQ (folder[0].area.getY(), y + 326);
            EXPECT_EQ (folder[0].param, "vocalglaze");
        }

        // Taking away the four rail entries and the account block leaves only the strip's See all
        // link among showPage zones.
        const auto seeAll = A::zonesFor (view, Action::showPage).size() - 5;
        EXPECT_EQ (seeAll, c.tiles > 0 ? 1u : 0u) << "\"See all\" comes with the strip";

        // Samples a row 60 into the strip, which begins 488 below the page top.
        const auto py = (int) (y + 488 + 60);
        for (int i = 0; i < c.tiles; ++i)
        {
            // Tiles start at x 276 and step tileWidth + 14; each edge must be well just inside and
            // not 2 pixels outside, so a leftover gap or a merged tile fails.
            const auto left = (int) (276.0f + (float) i * (c.tileWidth + 14));
            const auto right = (int) (276.0f + (float) i * (c.tileWidth + 14) + c.tileWidth);
            EXPECT_TRUE (isWell (image, left + 1, py)) << "left edge of tile " << i;
            EXPECT_TRUE (isWell (image, right - 1, py)) << "right edge of tile " << i;
            EXPECT_FALSE (isWell (image, left - 2, py)) << "gap before tile " << i;
            EXPECT_FALSE (isWell (image, right + 2, py)) << "gap after tile " << i;
        }
    }
}

//==============================================================================
namespace
{
    struct CardZone
    {
        const char* product;
        int column, row;
    };

    struct ShelfCase
    {
        const char* name;
        std::vector<Entry> catalogue;
        Installed installed;
        const char* state;
        std::optional<float> contentHeight;
        std::vector<CardZone> buttons;
        std::vector<juce::String> folderLinks;
    };

    // Cards sit three across in rows 316 apart; the first case's fourth shown card, in row 1, has
    // its button below the viewport and so no install zone, and only installed cards among the
    // visible ones get a folder link.
    const ShelfCase shelfCases[] {
        { "four released in two rows; hidden and Hub left out",
          { mainProduct, hubAt ("0.6.0"), released ("glaze-tune", "GLAZE TUNE", "1.0"), hiddenEntry (released ("glaze-x", "GLAZE X", "1.0")),
            released ("glaze-eq", "GLAZE EQ", "1.0"), released ("glaze-comp", "GLAZE COMP", "1.0"), announced ("glaze-double", "GLAZE DOUBLE"),
            announced ("glaze-verb", "GLAZE VERB") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE TUNE", "1.0" }, { "GLAZE COMP", "0.9" } },
          "demo",
          std::nullopt, // taller than the viewport, where the page's bands stop

          // Below the banner the second row's buttons lie under the viewport, where nothing answers.
          { { "vocalglaze", 0, 0 }, { "glaze-tune", 1, 0 }, { "glaze-eq", 2, 0 } },
          { "vocalglaze", "glaze-tune" } },
        { "installing card shows the panel, the others keep their buttons",
          { mainProduct, released ("glaze-eq", "GLAZE EQ", "1.0") }, { { "VOCALGLAZE", "0.4.1" } }, "installing", 462, { { "glaze-eq", 1, 0 } }, {} },
        { "only announced: their section, then the empty line",
          { announced ("glaze-tune", "GLAZE TUNE"), announced ("glaze-eq", "GLAZE EQ") }, { { "GLAZE TUNE", "0.1" } }, "demo", 466, {}, {} },
        { "empty catalogue: header, refresh and the empty line", {}, {}, "demo", 106, {}, {} },
    };

    using MyProductsPage = PageFixture;
} // namespace

TEST_F (MyProductsPage, CardsRowsAndZones)
{
    // (784 - 32) / 3 is about 250.67 per card, with 16 between cards.
    constexpr float cardWidth = (784.0f - 32.0f) / 3.0f;

    for (const auto& c : shelfCases)
    {
        SCOPED_TRACE (c.name);
        show (c.catalogue, c.installed, HubView::myProducts, c.state);
        const auto y = top();
        // The first card row starts 106 below the page top.
        const auto firstRow = y + 106;

        // Left unset for the first case, whose page is taller than the viewport.
        if (c.contentHeight)
        {
            EXPECT_FLOAT_EQ (A::contentHeight (view), *c.contentHeight);
        }

        const auto refresh = A::zonesFor (view, Action::refresh);
        ASSERT_EQ (refresh.size(), 1u);
        // Refresh's right edge sits at x 1060, 30 below the page top.
        EXPECT_FLOAT_EQ (refresh[0].area.getRight(), 1060);
        EXPECT_FLOAT_EQ (refresh[0].area.getY(), y + 30);

        const auto buttons = A::zonesFor (view, Action::install);
        ASSERT_EQ (buttons.size(), c.buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            const auto& expected = c.buttons[i];
            const auto cardX = 276.0f + (float) expected.column * (cardWidth + 16);
            EXPECT_EQ (buttons[i].param, expected.product);
            // A button sits 12 into its card and 246.56 down its row; its zone is expected clipped
            // to the viewport grown by 8, so a button partly out of view reports only its visible
            // part.
            const juce::Rectangle<float> painted { cardX + 12, firstRow + 316.0f * (float) expected.row + 246.56f, 124, 36 };
            expectArea (buttons[i].area, painted.getIntersection (A::viewport (view).expanded (8)));
        }

        const auto links = A::zonesFor (view, Action::showInFolder);
        ASSERT_EQ (links.size(), c.folderLinks.size());
        for (size_t i = 0; i < links.size(); ++i)
        {
            EXPECT_EQ (links[i].param, c.folderLinks[i]);
            // Looks up the install button of the same product; the cases list folder links only
            // for products that also have one here.
            const auto& button = *std::find_if (buttons.begin(), buttons.end(), [&] (const auto& b) { return b.param == links[i].param; });
            // 136 is the button's width of 124 plus the 12 gap.
            EXPECT_FLOAT_EQ (links[i].area.getX(), button.area.getX() + 136) << "12 right of the button";
            EXPECT_FLOAT_EQ (links[i].area.getY(), button.area.getY());
        }
    }
}

//==============================================================================
namespace
{
    struct UpdateZone
    {
        Action action;
        const char* product;
        // Distance of the button from the page top, 27 into its row.
        float y;
    };

    struct UpdatesCase
    {
        const char* name;
        std::vector<Entry> catalogue;
        Installed installed;
        const char* state;
        bool banner;
        // Heights add 76 to the rows at 110 each and 26 for the up-to-date line: the main and Hub
        // rows give 296, the Hub row with the line gives 212, and an installing row takes 142.
        float contentHeight;
        std::vector<UpdateZone> buttons;
    };

    // Rows start 76 below the page top and advance 110 (96 + 14); an Update button sits 27 into its row.
    const UpdatesCase updatesCases[] {
        { "outdated main product; current Hub; up-to-date line absent", { mainProduct, hubAt ("0.5.1") }, { { "VOCALGLAZE", "0.4.1" } }, "demo", false,
          296, { { Action::install, "vocalglaze", 103 } } },
        { "all current: not installed, newer installed, announced and hidden skipped; line shown",
          { mainProduct, released ("glaze-eq", "GLAZE EQ", "1.0"), announced ("glaze-tune", "GLAZE TUNE"),
            hiddenEntry (released ("glaze-comp", "GLAZE COMP", "1.0")) },
          { { "VOCALGLAZE", "0.5.0" } }, "demo", false, 76 + 3 * 110 + 26, {} },
        { "hidden outdated product has no row but holds the line back", { mainProduct, hiddenEntry (released ("glaze-comp", "GLAZE COMP", "1.0")) },
          { { "VOCALGLAZE", "0.4.2" }, { "GLAZE COMP", "0.9" } }, "demo", false, 296, {} },
        { "newer Hub: banner and the Hub row's button", { mainProduct, hubAt ("0.6.0") }, { { "VOCALGLAZE", "0.4.2" } }, "demo", true, 296,
          { { Action::updateHub, "", 76 + 110 + 27 } } },
        { "installing row grows to 128", { mainProduct, released ("glaze-eq", "GLAZE EQ", "1.0") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "0.9" } }, "installing", false, 76 + 142 + 110 + 110, { { Action::install, "glaze-eq", 76 + 142 + 27 } } },
        { "empty catalogue: Hub row and the line", {}, {}, "demo", false, 212, {} },
    };

    using UpdatesPage = PageFixture;
} // namespace

TEST_F (UpdatesPage, RowsButtonsBannerAndHeight)
{
    for (const auto& c : updatesCases)
    {
        SCOPED_TRACE (c.name);
        show (c.catalogue, c.installed, HubView::updates, c.state);
        const auto y = top();
        // The Hub banner pushes the page area from 26 down to 72.
        EXPECT_FLOAT_EQ (y, c.banner ? 72 : 26);
        EXPECT_FLOAT_EQ (A::contentHeight (view), c.contentHeight);

        std::vector<HubView::Zone> pageButtons, bannerButtons;
        // Splits install and updateHub zones by whether they sit above the page area, which only
        // the banner's button does.
        for (const auto& zone : A::zones (view))
            if (zone.action == Action::install || zone.action == Action::updateHub)
                (zone.area.getY() < y ? bannerButtons : pageButtons).push_back (zone);

        ASSERT_EQ (bannerButtons.size(), c.banner ? 1u : 0u);
        if (c.banner)
            expectArea (bannerButtons[0].area, { 938, 10, 120, 26 });

        ASSERT_EQ (pageButtons.size(), c.buttons.size());
        for (size_t i = 0; i < pageButtons.size(); ++i)
        {
            EXPECT_EQ (pageButtons[i].action, c.buttons[i].action);
            EXPECT_EQ (pageButtons[i].param, c.buttons[i].product);
            // Row buttons are 130 by 42 at x 906.
            expectArea (pageButtons[i].area, { 906, y + c.buttons[i].y, 130, 42 });
        }
    }
}

// A studio that deploys the Hub itself: the banner still tells of the new Hub, but nothing
// offers to replace it, and it is not counted among the updates.
TEST_F (UpdatesPage, UnderAStudiosHubUpdatesPolicyTheHubNeverOffersToReplaceItself)
{
    // A HubUpdates value of 0 under the policy path is written into the next registry file beside
    // the installed versions.
    policies["HKEY_LOCAL_MACHINE\\Software\\Policies\\VocalGlaze\\GlazeHub\\HubUpdates"] = 0;
    show ({ mainProduct, hubAt ("0.6.0") }, { { "VOCALGLAZE", "0.4.2" } }, HubView::updates);

    EXPECT_FLOAT_EQ (top(), 72) << "the banner is there";
    EXPECT_EQ (A::hubBannerText (view), "A new Glaze Hub is out. Your studio manages its updates.");
    EXPECT_TRUE (A::zonesFor (view, Action::updateHub).empty()) << "no Update in the banner or the Hub's row";
    // Under the policy the newer Hub is left out of the count even though the banner shows.
    EXPECT_EQ (A::countUpdates (view), 0);

    // The next show writes a registry without the policy, so Update comes back in both the banner
    // and the Hub's row, two zones.
    policies.clear();
    show ({ mainProduct, hubAt ("0.6.0") }, { { "VOCALGLAZE", "0.4.2" } }, HubView::updates);
    EXPECT_EQ (A::hubBannerText (view), "A new Glaze Hub is ready");
    EXPECT_EQ (A::zonesFor (view, Action::updateHub).size(), 2u);
}

//==============================================================================
namespace
{
    // Gives the entry a download URL and a 64-character hash; an entry without them has an update
    // that only opens a download page.
    Entry withInstaller (Entry e, const juce::String& file)
    {
        e.windowsUrl = "https://glaze.example/" + file;
        e.windowsSha256 = juce::String::repeatedString ("a", 64);
        return e;
    }

    struct UpdateAllCase
    {
        const char* name;
        std::vector<Entry> catalogue;
        Installed installed;
        bool offered;
    };

    // Update all is offered once two shown rows can install directly: the Hub row counts, while a
    // page-only update or a hidden product does not.
    const UpdateAllCase updateAllCases[] {
        { "two rows with updates", { withInstaller (mainProduct, "GlazeSetup.exe"), withInstaller (released ("glaze-eq", "GLAZE EQ", "1.0"), "EqSetup.exe") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "0.9" } }, true },
        { "one row with an update", { withInstaller (mainProduct, "GlazeSetup.exe"), withInstaller (released ("glaze-eq", "GLAZE EQ", "1.0"), "EqSetup.exe") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "1.0" } }, false },
        { "one product and the Hub", { withInstaller (mainProduct, "GlazeSetup.exe"), withInstaller (hubAt ("0.6.0"), "HubSetup.exe") },
          { { "VOCALGLAZE", "0.4.1" } }, true },
        // Its update opens a download page; one press should not open a tab per product.
        { "two updates, one only a page", { withInstaller (mainProduct, "GlazeSetup.exe"), released ("glaze-eq", "GLAZE EQ", "1.0") },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "0.9" } }, false },
        { "two outdated, one of them hidden", { withInstaller (mainProduct, "GlazeSetup.exe"), hiddenEntry (withInstaller (released ("glaze-eq", "GLAZE EQ", "1.0"), "EqSetup.exe")) },
          { { "VOCALGLAZE", "0.4.1" }, { "GLAZE EQ", "0.9" } }, false },
    };
} // namespace

TEST_F (UpdatesPage, UpdateAllSitsLeftOfCheckAgainOnceTwoRowsCanUpdate)
{
    for (const auto& c : updateAllCases)
    {
        SCOPED_TRACE (c.name);
        show (c.catalogue, c.installed, HubView::updates);

        const auto updateAll = A::zonesFor (view, Action::updateAll);
        ASSERT_EQ (updateAll.size(), c.offered ? 1u : 0u);
        if (! c.offered)
            continue;

        const auto refresh = A::zonesFor (view, Action::refresh).at (0);
        EXPECT_EQ (updateAll[0].label, "Update all");
        EXPECT_TRUE (updateAll[0].link);
        EXPECT_FLOAT_EQ (updateAll[0].area.getY(), refresh.area.getY()) << "on the title's line, beside Check again";
        EXPECT_FLOAT_EQ (updateAll[0].area.getHeight(), refresh.area.getHeight());
        // Its right edge sits 28 left of Check again.
        EXPECT_FLOAT_EQ (updateAll[0].area.getRight(), refresh.area.getX() - 28);

        // Read in the order seen: Update all, then Check again.
        juce::StringArray titles;
        // Every tab-order element's title is collected; Update all must come directly before Check
        // again.
        for (auto* element : A::tabOrder (view))
            titles.add (element->getTitle());
        EXPECT_GE (titles.indexOf ("Update all"), 0) << titles.joinIntoString (" | ");
        EXPECT_EQ (titles.indexOf ("Update all") + 1, titles.indexOf ("Check again")) << titles.joinIntoString (" | ");
    }
}
