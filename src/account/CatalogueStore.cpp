#include "account/HubClient.h"

#include "account/BoundedJson.h"
#include "account/PrivateFile.h"
#include "account/ReplyOutcome.h"
#include "account/ServiceUrl.h"
#include "account/SignedCatalogue.h"
#include "support/HubLog.h"

namespace
{
    juce::File catalogueFile()
    {
        return appDataFolder().getChildFile ("catalogue.json");
    }

    juce::String isoText (juce::Time time)
    {
        return time.toISO8601 (true);
    }
} // namespace

// Verified again as it is read: the file is outside input like any reply, and a key
// retired by a Hub update takes the catalogues it signed with it.
void HubClient::loadCatalogue()
{
    if (mode == Mode::sealed || ! isSignedIn())
        return;

    const auto file = catalogueFile();
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxReplyBytes * 2)
        return;

    const auto stored = parseBoundedJson (file.loadFileAsString());
    const auto catalogue = SignedCatalogue::from (stored["catalogue"]);
    const auto check = catalogue ? checkCatalogue (*catalogue, apiBaseUrl(), 0) : CatalogueCheck {};

    if (! check.isAccepted())
    {
        hubLog::write ("kept catalogue not used: " + refusalText (check.verdict).toLowerCase());
        return;
    }

    const auto received = juce::Time::fromISO8601 (stored["received"].toString());
    useCatalogue (check.document, received.toMilliseconds() > 0 ? received : file.getLastModificationTime());

    // Only a tag that could have come from the service goes back to it in a header.
    const auto tag = stored["tag"].toString();
    catalogueTag = isSendableTag (tag) ? tag : juce::String();
}

void HubClient::saveCatalogue (const SignedCatalogue& catalogue, juce::Time received)
{
    if (mode == Mode::sealed || ! isSignedIn())
        return;

    auto* object = new juce::DynamicObject();
    object->setProperty ("catalogue", catalogue.toVar());
    object->setProperty ("received", isoText (received));
    if (catalogueTag.isNotEmpty())
        object->setProperty ("tag", catalogueTag);

    createPrivateFolder (appDataFolder());
    if (! replacePrivately (catalogueFile(), juce::JSON::toString (juce::var (object), true)))
        hubLog::write ("the catalogue could not be kept for working offline");
}

void HubClient::forgetCatalogue()
{
    acceptedSerial = 0;
    catalogueTag.clear();

    if (mode == Mode::live)
        catalogueFile().deleteFile();
}
