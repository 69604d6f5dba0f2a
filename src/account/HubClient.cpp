#include "account/HubClient.h"

#include "account/BearerToken.h"
#include "account/ReplyOutcome.h"
#include "account/ServiceAddresses.h"
#include "account/ServiceReply.h"
#include "account/ServiceUrl.h"
#include "net/HttpTransfer.h"
#include "support/HubLog.h"

namespace
{
    constexpr int requestTimeoutMs = 12000;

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

void HubClient::request (const juce::String& path, const juce::var& body, bool post, const juce::StringArray& headers,
                         std::function<void (const ServiceReply&)> done)
{
    // Answered as if no service were there: the caller's busy state still ends.
    if (mode == Mode::sealed)
    {
        juce::MessageManager::callAsync ([share = alive, done = std::move (done)]
                                         {
                                             if (*share && done)
                                                 done ({});
                                         });
        return;
    }

    const auto base = apiBaseUrl();
    const auto address = base + path;
    const auto bodyText = post ? juce::JSON::toString (body, true) : juce::String();

    // The account service can change under a session (a studio's policy, the environment):
    // its token goes only to the service that gave it, and any other answers as to nobody.
    const auto token = originText (base) == sessionService ? session : juce::String();
    if (token.isEmpty() && session.isNotEmpty())
        hubLog::write ("the session is not sent: it was given by another account service");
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
    outgoing.headers.addArray (headers);

    pool.addJob ([outgoing, path, post, share, stopping, done = std::move (done)]() mutable
                 {
                     ServiceReply reply;
                     const auto started = juce::Time::getMillisecondCounterHiRes();

                     if (isPermittedBaseUrl (outgoing.url))
                         reply = fetchServiceReply (outgoing, { nullptr, stopping.get() });

                     logRequest (post ? "POST" : "GET", path, reply.status, juce::Time::getMillisecondCounterHiRes() - started);

                     juce::MessageManager::callAsync ([share, done = std::move (done), reply]
                                                      {
                                                          if (*share && done)
                                                              done (reply);
                                                      });
                 });
}

void HubClient::login (const juce::String& emailText, const juce::String& credential, Done done, Waiting waiting)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", emailText.trim());

    const auto trimmed = credential.trim();
    if (trimmed.toUpperCase().startsWith ("VGLZ-"))
        body->setProperty ("license_key", trimmed.toUpperCase());
    else
        body->setProperty ("order", trimmed);

    // The refresh that follows asks for the whole catalogue: the one held was another sign-in's.
    session.clear();
    const auto issuer = originText (apiBaseUrl());
    catalogueTag.clear();
    busyServiceUntil = {};
    ++signIns;

    request ("/v1/account/login", juce::var (body), true, {}, [this, issuer, done = std::move (done), waiting = std::move (waiting)] (const ServiceReply& reply)
             {
                 const auto outcome = signInOutcome (reply.status, reply.body);

                 if (! outcome.accepted)
                 {
                     done (false, outcome.failure);
                     return;
                 }

                 email = outcome.email;
                 session = outcome.session;
                 sessionService = issuer;
                 saveSession();
                 refresh (done, waiting);
             });
}

void HubClient::refresh (Done done, Waiting waiting)
{
    askForCatalogue (true, std::move (done), std::move (waiting));
}

void HubClient::askForCatalogue (bool mayWaitForBusyService, Done done, Waiting waiting)
{
    if (session.isEmpty())
    {
        done (false, "PLEASE SIGN IN.");
        return;
    }

    const auto tagSent = refreshRules.askIfChanged && trust != Trust::none ? catalogueTag : juce::String();
    juce::StringArray headers;
    if (tagSent.isNotEmpty())
        headers.add ("If-None-Match: " + tagSent);

    request ("/v1/account/licenses", {}, false, headers,
             [this, mayWaitForBusyService, tagSent, done = std::move (done), waiting = std::move (waiting)] (const ServiceReply& reply) mutable
             {
                 if (mayWaitForBusyService)
                     if (const auto wait = busyServiceWaitMs (reply.answer, refreshRules.busyWaitCapMs))
                         return waitForBusyService (*wait, std::move (done), std::move (waiting));

                 const auto outcome = refreshOutcome (reply.status, reply.body, tagSent.isNotEmpty());

                 offline = reply.status == 0;

                 switch (outcome.step)
                 {
                     case RefreshOutcome::Step::replaceCatalogue:
                         if (const auto refusal = applyAccount (reply.body, catalogueTagOf (reply.answer)); refusal.isNotEmpty())
                             return done (false, refusal);

                         done (true, {});
                         return;

                     case RefreshOutcome::Step::keepCatalogue:
                         hubLog::write ("catalogue unchanged since it was received");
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

// Once only, and never for a sign-in: a service that stays busy, or asks for longer, gets
// its failure shown as it sent it, and the musician decides. A little is added to the wait at
// random, so that Hubs told the same wait do not come back together.
void HubClient::waitForBusyService (juce::int64 waitMs, Done done, Waiting waiting)
{
    const auto whose = signIns;
    const auto wait = waitMs + juce::Random::getSystemRandom().nextInt (1000);
    const auto until = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds (wait);
    busyServiceUntil = juce::jmax (busyServiceUntil, until);
    const auto seconds = getBusyServiceWaitSeconds();
    hubLog::write ("the account service is busy; asking again in " + juce::String (seconds) + " s");

    if (waiting)
        waiting (seconds);

    juce::Timer::callAfterDelay ((int) wait, [this, share = alive, until, whose, done = std::move (done), waiting = std::move (waiting)]() mutable
                                 {
                                     if (! *share)
                                         return;

                                     if (busyServiceUntil == until)
                                         busyServiceUntil = {};

                                     // Signed out or in again meanwhile: the account it was for has gone, and with it the question.
                                     if (whose != signIns)
                                         return done (false, {});

                                     askForCatalogue (false, std::move (done), std::move (waiting));
                                 });
}

int HubClient::getBusyServiceWaitSeconds() const
{
    const auto left = (busyServiceUntil - juce::Time::getCurrentTime()).inMilliseconds();
    return left > 0 ? (int) ((left + 999) / 1000) : 0;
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
