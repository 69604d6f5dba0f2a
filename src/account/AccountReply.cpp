/*
 * Reads the account service's reply into the client's product list and trust state. A reply
 * without a catalogue field lists its plain products as not signed. When the field is present,
 * checkCatalogue verifies it against the current service and the serial last accepted. Only an
 * accepted document replaces the products and sets expiry and serial through useCatalogue, and
 * saveCatalogue then stores it. Small readers turn loose JSON values into text and flags without
 * failing.
 */
#include "account/HubClient.h"

#include "account/ServiceUrl.h"
#include "account/SignedCatalogue.h"
#include "support/HubLog.h"

namespace
{
    // Strings pass unchanged, numbers become their decimal text, null and missing keys
    // become empty: the service is trusted to send text, and nothing here guesses.
    juce::String textOf (const juce::var& value)
    {
        if (value.isString())
            return value.toString();

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return value.toString();

        // Arrays and objects also end here, as empty text.
        return {};
    }

    bool flagOf (const juce::var& value)
    {
        if (value.isBool())
            return (bool) value;

        // Any nonzero number counts as true; a string such as "true" does not.
        if (value.isInt() || value.isInt64() || value.isDouble())
            return (double) value != 0.0;

        return false;
    }

    void readDownload (const juce::var& download, juce::String& url, juce::String& sha256)
    {
        if (download.isObject())
        {
            url = textOf (download["url"]);
            sha256 = textOf (download["sha256"]);
        }
        else
        {
            // A bare value is taken as the URL alone, and the hash is left as it was.
            url = textOf (download);
        }
    }

    // A signed document's own lists were checked to be pins before anything was read.
    HubClient::Product productFrom (const juce::var& entry, const juce::StringArray& sharedSigners)
    {
        HubClient::Product product;

        // A non-object entry still yields a product, with every field empty.
        if (! entry.isObject())
            return product;

        product.id = textOf (entry["id"]);
        product.name = textOf (entry["name"]);
        product.version = textOf (entry["version"]);
        product.tagline = textOf (entry["tagline"]);
        product.buyUrl = textOf (entry["buy_url"]);
        product.status = textOf (entry["status"]);
        product.hidden = flagOf (entry["hidden"]);

        const auto downloads = entry["downloads"];
        readDownload (downloads["windows"], product.windowsUrl, product.windowsSha256);
        readDownload (downloads["mac"], product.macUrl, product.macSha256);

        // An entry's own list replaces the shared one even when that list is empty.
        if (const auto* own = entry["signers"].getArray())
            for (const auto& pin : *own)
                product.signers.add (pin.toString());
        else
            product.signers = sharedSigners;

        return product;
    }
} // namespace

juce::String HubClient::applyAccount (const juce::var& reply, const juce::String& tag)
{
    const auto field = reply["catalogue"];

    // Absent or null: a service from before signed catalogues. What it lists is shown, and
    // the install flow refuses to act on it.
    if (field.isVoid() || field.isUndefined())
    {
        products.clear();
        if (const auto* entries = reply["products"].getArray())
            for (const auto& entry : *entries)
                products.push_back (productFrom (entry, {}));

        trust = Trust::notSigned;
        catalogueTag = tag;
        return {};
    }

    const auto catalogue = SignedCatalogue::from (field);
    // A field that gives no catalogue gets a default check, and that check's verdict then decides.
    const auto check = catalogue ? checkCatalogue (*catalogue, apiBaseUrl(), acceptedSerial) : CatalogueCheck {};

    if (! check.isAccepted())
    {
        hubLog::write ("catalogue refused: " + refusalText (check.verdict).toLowerCase());
        // The products, trust and tag stay as they were.
        return refusalText (check.verdict);
    }

    const auto received = juce::Time::getCurrentTime();
    useCatalogue (check.document, received);
    // Set before saving, because saveCatalogue writes catalogueTag into the file; saving first
    // would store the previous tag.
    catalogueTag = tag;
    saveCatalogue (*catalogue, received);
    return {};
}

void HubClient::useCatalogue (const CatalogueDocument& document, juce::Time received)
{
    products.clear();
    for (const auto& entry : document.products)
        products.push_back (productFrom (entry, document.signers));

    trust = Trust::signedByMaker;
    // The next reply's check is given this serial, while loadCatalogue passes 0.
    acceptedSerial = document.serial;
    catalogueExpires = document.expires;
    catalogueDate = received;
}

bool HubClient::isCatalogueExpired() const
{
    // Plain and absent catalogues never expire; a signed one counts as expired from the very
    // instant of its expiry.
    return trust == Trust::signedByMaker && juce::Time::getCurrentTime() >= catalogueExpires;
}
