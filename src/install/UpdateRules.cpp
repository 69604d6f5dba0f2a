#include "install/UpdateRules.h"

#include "install/LocalProducts.h"

#include <cstring>

namespace
{
    // A version token's leading number, read as juce::String::getIntValue reads it (blanks,
    // an optional minus, digits, the rest ignored) but at any length: getIntValue wraps past
    // 32 bits, so 1.4294967297 would equal 1.1 and an update could go unseen.
    struct LeadingNumber
    {
        bool negative = false;
        const char* digits = nullptr; // inside the token, without leading zeros
        size_t length = 0;            // 0 for zero
    };

    LeadingNumber leadingNumber (juce::String::CharPointerType token)
    {
        auto p = token.findEndOfWhitespace();
        LeadingNumber number;
        number.negative = *p == '-';
        if (number.negative)
            ++p;

        while (*p == '0')
            ++p;

        number.digits = p.getAddress();
        while (*p >= '0' && *p <= '9')
            ++p;

        // Digits are one byte each in UTF-8.
        number.length = (size_t) (p.getAddress() - number.digits);
        number.negative = number.negative && number.length > 0;
        return number;
    }

    int compareNumbers (const LeadingNumber& a, const LeadingNumber& b)
    {
        if (a.negative != b.negative)
            return a.negative ? -1 : 1;

        auto magnitude = a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
        if (magnitude == 0 && a.length > 0)
            magnitude = juce::jlimit (-1, 1, std::memcmp (a.digits, b.digits, a.length));

        return a.negative ? -magnitude : magnitude;
    }
} // namespace

// Token by token along both strings in place: a long catalogue compares versions for every
// product on every frame, where splitting them into arrays would allocate each time. A
// side with fewer tokens reads as empty tokens, which count as 0.
int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto nextToken = [] (juce::String::CharPointerType& p)
    {
        while (! p.isEmpty() && *p != '.')
            ++p;
        if (! p.isEmpty())
            ++p;
    };

    for (auto pa = a.getCharPointer(), pb = b.getCharPointer(); ! (pa.isEmpty() && pb.isEmpty()); nextToken (pa), nextToken (pb))
        if (const auto order = compareNumbers (leadingNumber (pa), leadingNumber (pb)); order != 0)
            return order;

    return 0;
}

bool hasUpdate (const juce::String& installed, const juce::String& latest)
{
    return installed.isNotEmpty() && compareVersions (installed, latest) < 0;
}


juce::String downloadPage (const HubClient::Product& product)
{
    return product.windowsUrl.isNotEmpty() ? product.windowsUrl : product.buyUrl;
}

namespace updates
{
    bool isListed (const HubClient::Product& product)
    {
        return ! product.hidden && ! product.isAnnounced() && product.id != hubProductId;
    }

    std::vector<const HubClient::Product*> listed (const HubClient& client)
    {
        std::vector<const HubClient::Product*> rows;
        for (const auto& product : client.getProducts())
            if (isListed (product))
                rows.push_back (&product);

        return rows;
    }

    std::vector<const HubClient::Product*> outdatedListed (const HubClient& client, const InstalledVersion& installedVersion)
    {
        std::vector<const HubClient::Product*> rows;
        for (const auto& product : client.getProducts())
            if (isListed (product) && hasUpdate (installedVersion (product.name), product.version))
                rows.push_back (&product);

        return rows;
    }

    int count (const HubClient& client, const InstalledVersion& installedVersion, bool hubHasUpdate)
    {
        int outdated = hubHasUpdate ? 1 : 0;
        for (const auto& product : client.getProducts())
            if (! product.isAnnounced() && product.id != hubProductId && hasUpdate (installedVersion (product.name), product.version))
                ++outdated;

        return outdated;
    }

    bool anyInstalledIsOlder (const HubClient& client, const InstalledVersion& installedVersion)
    {
        for (const auto& product : client.getProducts())
            if (! product.isAnnounced() && hasUpdate (installedVersion (product.name), product.version))
                return true;

        return false;
    }
} // namespace updates
