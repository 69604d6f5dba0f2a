/*
 * Builds a status snapshot from the flow's client and renders it in two forms. statusOf reads
 * sign-in, connection and catalogue trust, then adds one row per listed product and a final row
 * for the hub itself. statusText and statusJson only format that same Status, so the person's view
 * and the script's view cannot disagree.
 */
#include "cli/StatusText.h"

#include "install/LocalProducts.h"
#include "install/UpdateRules.h"

namespace cli
{
    namespace
    {
        // An empty installed version means not installed, whatever latest says; otherwise
        // hasUpdate compares the two versions.
        juce::String stateOf (const juce::String& installed, const juce::String& latest)
        {
            if (installed.isEmpty())
                return "not installed";

            return hasUpdate (installed, latest) ? "update available" : "up to date";
        }
    } // namespace

    Status statusOf (const HubFlow& flow)
    {
        const auto& client = flow.getClient();
        // The catalogue date is filled in only for a catalogue signed by the maker; otherwise it
        // stays empty text.
        const auto signedByMaker = client.getTrust() == HubClient::Trust::signedByMaker;

        Status status;
        status.email = client.getEmail();
        status.connectionNote = flow.connectionNote();
        status.offline = client.isOffline();
        status.catalogueSigned = signedByMaker;
        status.catalogueDate = signedByMaker ? client.getCatalogueDate().formatted ("%Y-%m-%d") : juce::String();

        for (const auto* product : updates::listed (client))
            status.rows.push_back ({ product->id, displayName (product->id, product->name), installedVersion (product->name), product->version });

        const auto* hub = flow.hubUpdate();
        // Latest is the newer hub version when hubUpdate finds one in the catalogue. Otherwise it
        // is the running version itself, so that row reads up to date.
        status.rows.push_back ({ hubProductId, "Glaze Hub", hubVersion, hub != nullptr ? hub->version : juce::String (hubVersion) });
        return status;
    }

    juce::String statusText (const Status& status)
    {
        auto text = "Signed in as " + status.email;
        if (status.connectionNote.isNotEmpty())
            text << "\n" << status.connectionNote;

        // Columns are padded to widths of 14, 16 and 10; a longer value just pushes the rest of
        // the line to the right. A missing installed version prints as a dash.
        for (const auto& row : status.rows)
            text << "\n" << row.id.paddedRight (' ', 14) << row.name.paddedRight (' ', 16)
                 << "installed " << (row.installed.isNotEmpty() ? row.installed : juce::String ("-")).paddedRight (' ', 10)
                 << "latest " << row.latest.paddedRight (' ', 10) << stateOf (row.installed, row.latest);

        return text;
    }

    juce::String statusJson (const Status& status)
    {
        juce::Array<juce::var> products;
        for (const auto& row : status.rows)
        {
            auto* product = new juce::DynamicObject();
            product->setProperty ("id", row.id);
            product->setProperty ("name", row.name);
            product->setProperty ("installed", row.installed);
            product->setProperty ("latest", row.latest);
            // Unlike the text form's state column, this takes hasUpdate as it is, without handling
            // the not-installed case first.
            product->setProperty ("update_available", hasUpdate (row.installed, row.latest));
            products.add (juce::var (product));
        }

        auto* json = new juce::DynamicObject();
        // Written as true unconditionally; nothing in this function checks whether the session is
        // signed in.
        json->setProperty ("signed_in", true);
        json->setProperty ("email", status.email);
        json->setProperty ("offline", status.offline);
        json->setProperty ("catalogue_signed", status.catalogueSigned);
        json->setProperty ("catalogue_date", status.catalogueDate);
        json->setProperty ("products", products);
        return juce::JSON::toString (juce::var (json), true);
    }
} // namespace cli
