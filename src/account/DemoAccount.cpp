/*
 * Fills the client with a fixed signed-in account and catalogue for pictures, without any request
 * or file.
 */
#include "account/HubClient.h"
#include "account/ServiceUrl.h"

void HubClient::loadDemo()
{
    email = "mara@bluefoxstudio.com";
    // Any non-empty session makes isSignedIn true.
    session = "demo";
    sessionService = originText (apiBaseUrl());

    // Pictures show the account as a signed catalogue would: nothing to warn about.
    trust = Trust::signedByMaker;
    // Thirty days ahead, so isCatalogueExpired stays false while the pictures are taken.
    catalogueExpires = juce::Time::getCurrentTime() + juce::RelativeTime::days (30);
    catalogueDate = juce::Time::getCurrentTime();
    catalogueTag.clear();

    products.clear();

    Product main;
    main.id = "vocalglaze";
    main.name = "VOCALGLAZE";
    main.version = "0.4.2";
    main.tagline = "All-in-one vocal chain";
    main.windowsUrl = "x.exe";
    main.macUrl = "x.pkg";
    products.push_back (main);

    for (const auto* module : { "TUNE", "EQ", "COMP", "DOUBLE", "VERB", "DELAY" })
    {
        Product announced;
        announced.name = juce::String ("GLAZE ") + module;
        // Ids follow the module, so "EQ" gives "glaze-eq". These entries have no version or
        // download, and their status makes isAnnounced true.
        announced.id = "glaze-" + juce::String (module).toLowerCase();
        announced.tagline = "Single-module glaze";
        announced.status = "coming_soon";
        products.push_back (announced);
    }
}
