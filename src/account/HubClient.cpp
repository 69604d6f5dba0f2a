#include "account/HubClient.h"

#include "account/ReplyOutcome.h"
#include "account/ServiceAddresses.h"
#include "account/ServiceUrl.h"
#include "support/HubLog.h"

namespace
{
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

        // A reply that broke off or went quiet half way is no answer, whatever its status
        // line said: judged as it came, a cut-off 401 would sign the user out and a cut-off
        // catalogue would read as an error without words. JUCE hands back no stream when
        // the exchange failed before the body was read, and flags the stream when it
        // failed during the read.
        const auto stream = url.createInputStream (options);
        if (stream == nullptr)
            return {};

        reply.body = readReplyBody (*stream);

        if (auto* web = dynamic_cast<juce::WebInputStream*> (stream.get()); web != nullptr && web->isError())
            return {};

        reply.status = juce::jmax (0, reply.status);
        return reply;
    }

    // The path only: what was asked and how it went, never what was sent.
    void logRequest (const char* method, const juce::String& path, int status, double elapsedMs)
    {
        hubLog::write (juce::String (method) + " " + path + " " + (status == 0 ? juce::String ("no answer") : juce::String (status))
                       + " in " + juce::String (juce::roundToInt (elapsedMs)) + " ms");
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

    pool.addJob ([path, address, bodyText, post, token, share, done = std::move (done)]() mutable
                 {
                     Reply reply;
                     const auto started = juce::Time::getMillisecondCounterHiRes();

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

                     logRequest (post ? "POST" : "GET", path, reply.status, juce::Time::getMillisecondCounterHiRes() - started);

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
                 const auto outcome = signInOutcome (status, reply);

                 if (! outcome.accepted)
                 {
                     done (false, outcome.failure);
                     return;
                 }

                 email = outcome.email;
                 session = outcome.session;
                 saveSession();
                 refresh (done);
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
                 const auto outcome = refreshOutcome (status, reply);

                 switch (outcome.step)
                 {
                     case RefreshOutcome::Step::replaceCatalogue:
                         applyAccount (reply);
                         done (true, {});
                         return;

                     case RefreshOutcome::Step::signOut:
                         signOut();
                         break;

                     case RefreshOutcome::Step::fail:
                         break;
                 }

                 done (false, outcome.failure);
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
