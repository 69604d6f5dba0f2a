#include "account/HubClient.h"

#include "account/BearerToken.h"
#include "account/ReplyOutcome.h"
#include "account/ServiceAddresses.h"
#include "account/ServiceUrl.h"
#include "net/HttpTransfer.h"
#include "support/HubLog.h"

namespace
{
    constexpr int requestTimeoutMs = 12000;

    struct Reply
    {
        int status = 0;
        juce::var body;
    };

    // A reply that broke off, went quiet or missed its deadline half way is no answer,
    // whatever its status line said: judged as it came, a cut-off 401 would sign the user
    // out and a cut-off catalogue would read as an error without words.
    Reply fetch (const net::Request& request, net::Stop stop)
    {
        juce::MemoryOutputStream bytes;
        bool tooLarge = false;

        const auto result = net::fetch (request, {}, [&bytes, &tooLarge] (const char* data, size_t size)
                                        {
                                            tooLarge = bytes.getDataSize() + size > (size_t) maxReplyBytes;
                                            return ! tooLarge && bytes.write (data, size);
                                        },
                                        stop);

        if (tooLarge)
            return { result.answer.status, {} };

        if (! result.isComplete())
            return {};

        juce::MemoryInputStream body (bytes.getData(), bytes.getDataSize(), false);
        return { result.answer.status, readReplyBody (body) };
    }

    // The path only: what was asked and how it went, never what was sent.
    void logRequest (const char* method, const juce::String& path, int status, double elapsedMs)
    {
        hubLog::write (juce::String (method) + " " + path + " " + (status == 0 ? juce::String ("no answer") : juce::String (status))
                       + " in " + juce::String (juce::roundToInt (elapsedMs)) + " ms");
    }
} // namespace

HubClient::HubClient (Mode clientMode)
    : mode (clientMode)
{
    loadSession();
    loadCatalogue();
}

HubClient::~HubClient()
{
    *alive = false;
    *closing = true;
    pool.removeAllJobs (true, requestTimeoutMs);
}

void HubClient::request (const juce::String& path, const juce::var& body, bool post, std::function<void (int, juce::var)> done)
{
    // Answered as if no service were there: the caller's busy state still ends.
    if (mode == Mode::sealed)
    {
        juce::MessageManager::callAsync ([share = alive, done = std::move (done)]
                                         {
                                             if (*share && done)
                                                 done (0, {});
                                         });
        return;
    }

    const auto base = apiBaseUrl();
    const auto address = base + path;
    const auto bodyText = post ? juce::JSON::toString (body, true) : juce::String();
    const auto token = session;
    auto share = alive;
    auto stopping = closing;

    // Requests carry secrets, the session token in a header or an order number or key in
    // the body, so their redirects stay within the request's own scheme, host and port.
    net::Request outgoing;
    outgoing.url = address;
    outgoing.method = post ? "POST" : "GET";
    outgoing.body = bodyText;
    outgoing.limits = limits;
    outgoing.sameOriginRedirectsOnly = true;
    outgoing.headers.add ("Content-Type: application/json");
    if (isBearerToken (token))
        outgoing.headers.add ("Authorization: Bearer " + token);

    pool.addJob ([outgoing, path, post, share, stopping, done = std::move (done)]() mutable
                 {
                     Reply reply;
                     const auto started = juce::Time::getMillisecondCounterHiRes();

                     if (isPermittedBaseUrl (outgoing.url))
                         reply = fetch (outgoing, { nullptr, stopping.get() });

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

                 offline = status == 0;

                 switch (outcome.step)
                 {
                     case RefreshOutcome::Step::replaceCatalogue:
                         if (const auto refusal = applyAccount (reply); refusal.isNotEmpty())
                             return done (false, refusal);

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
