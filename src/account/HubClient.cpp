#include "account/HubClient.h"

#include "account/ServiceAddresses.h"
#include "account/ServiceUrl.h"

namespace
{
    const juce::String noConnectionText ("NO CONNECTION. CHECK YOUR INTERNET.");
    constexpr int requestTimeoutMs = 12000;
    constexpr int maxRedirects = 5;

    struct Reply
    {
        int status = 0;
        juce::var body;
    };

    Reply fetch (const juce::URL& url, const juce::String& headers, bool post, juce::StringPairArray* responseHeaders)
    {
        Reply reply;
        auto options = juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData : juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders (headers)
                           .withConnectionTimeoutMs (requestTimeoutMs)
                           .withHttpRequestCmd (post ? "POST" : "GET")
                           .withStatusCode (&reply.status)
                           .withNumRedirectsToFollow (0)
                           .withResponseHeaders (responseHeaders);

        if (auto stream = url.createInputStream (options))
            reply.body = juce::JSON::parse (stream->readEntireStreamAsString());

        // JUCE reports -1 when the request never got as far as the network.
        reply.status = juce::jmax (0, reply.status);
        return reply;
    }

    // Requests carry secrets, the session token in a header or an order number or key in
    // the body, and the platform HTTP layers re-send both on redirects, to any host. So
    // redirects are followed here, and only within the request's own scheme, host and port.
    Reply fetchKeepingSecretsAtHome (juce::URL url, const juce::String& headers, bool post, const juce::String& body)
    {
        for (int hop = 0;; ++hop)
        {
            juce::StringPairArray responseHeaders;
            auto reply = fetch (url, headers, post, &responseHeaders);

            if (reply.status < 300 || reply.status > 399 || hop == maxRedirects)
                return reply;

            const auto location = responseHeaders.getValue ("Location", {}).trim();
            const auto next = resolveRedirect (url, location);

            if (! next.has_value() || ! isSameOrigin (url, *next))
                return { reply.status, {} };

            url = post ? next->withPOSTData (body) : *next;
        }
    }

    juce::String textOf (const juce::var& value)
    {
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    juce::String flagText (const juce::var& reply, const char* key)
    {
        return textOf (reply.getProperty (key, {}));
    }
} // namespace

HubClient::HubClient()
{
    loadSession();
}

HubClient::~HubClient()
{
    *alive = false;
    pool.removeAllJobs (true, requestTimeoutMs);
}

void HubClient::request (const juce::String& path, const juce::var& body, bool post, std::function<void (int, juce::var)> done)
{
    const auto base = apiBaseUrl();
    const auto address = base + path;
    const auto bodyText = post ? juce::JSON::toString (body, true) : juce::String();
    const auto token = session;
    auto share = alive;

    pool.addJob ([address, bodyText, post, token, share, done = std::move (done)]() mutable
                 {
                     Reply reply;

                     if (isPermittedBaseUrl (address))
                     {
                         auto headers = juce::String ("Content-Type: application/json");
                         if (token.isNotEmpty())
                             headers << "\r\nAuthorization: Bearer " << token;

                         auto url = juce::URL (address);
                         if (post)
                             url = url.withPOSTData (bodyText);

                         reply = fetchKeepingSecretsAtHome (url, headers, post, bodyText);
                     }

                     juce::MessageManager::callAsync ([share, done = std::move (done), reply]
                                                      {
                                                          if (*share && done)
                                                              done (reply.status, reply.body);
                                                      });
                 });
}

void HubClient::login (const juce::String& emailText, const juce::String& credential, Done done)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", emailText.trim());

    const auto trimmed = credential.trim();
    if (trimmed.toUpperCase().startsWith ("VGLZ-"))
        body->setProperty ("license_key", trimmed.toUpperCase());
    else
        body->setProperty ("order", trimmed);

    session.clear();

    request ("/v1/account/login", juce::var (body), true, [this, done = std::move (done)] (int status, juce::var reply)
             {
                 if (status == 200 && (bool) reply.getProperty ("ok", false))
                 {
                     email = flagText (reply, "email");
                     session = flagText (reply, "session");
                     saveSession();
                     refresh (done);
                     return;
                 }

                 if (status == 0)
                 {
                     done (false, noConnectionText);
                     return;
                 }

                 const auto message = flagText (reply, "message");
                 done (false, message.isNotEmpty() ? message.toUpperCase() : "SIGN IN FAILED (" + juce::String (status) + ")");
             });
}

void HubClient::refresh (Done done)
{
    if (session.isEmpty())
    {
        done (false, "PLEASE SIGN IN.");
        return;
    }

    request ("/v1/account/licenses", {}, false, [this, done = std::move (done)] (int status, juce::var reply)
             {
                 if (status == 200 && (bool) reply.getProperty ("ok", false))
                 {
                     applyAccount (reply);
                     done (true, {});
                 }
                 else if (status == 401)
                 {
                     signOut();
                     done (false, "PLEASE SIGN IN AGAIN.");
                 }
                 else if (status == 0)
                 {
                     done (false, noConnectionText);
                 }
                 else
                 {
                     done (false, flagText (reply, "message").toUpperCase());
                 }
             });
}

const HubClient::Product* HubClient::findProduct (const juce::String& id) const
{
    for (const auto& product : products)
        if (product.id == id)
            return &product;

    return nullptr;
}

int HubClient::indexOf (const Product& product) const
{
    for (size_t i = 0; i < products.size(); ++i)
        if (&products[i] == &product)
            return (int) i;

    return -1;
}
