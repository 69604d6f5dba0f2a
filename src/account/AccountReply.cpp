#include "account/HubClient.h"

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

        return {};
    }

    bool flagOf (const juce::var& value)
    {
        if (value.isBool())
            return (bool) value;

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
            url = textOf (download);
        }
    }
} // namespace

void HubClient::applyAccount (const juce::var& reply)
{
    products.clear();

    const auto* entries = reply["products"].getArray();
    if (entries == nullptr)
        return;

    for (const auto& entry : *entries)
    {
        Product product;

        if (entry.isObject())
        {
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
        }

        products.push_back (std::move (product));
    }
}
