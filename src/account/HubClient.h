#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "account/ReplyOutcome.h"
#include "net/HttpTransfer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct CatalogueDocument;
struct ServiceReply;
struct SignedCatalogue;

// The Hub's one connection to the account service, and the account it holds: who is
// signed in (email, session token) and the catalogue. Requests run one at a time on a
// private thread; every result comes back on the message thread.
class HubClient
{
public:
    struct Product
    {
        juce::String id, name, version, tagline, buyUrl, windowsUrl, macUrl, windowsSha256, macSha256, status;
        bool hidden = false;
        // Pins of the code-signing keys whose installers may run for this product.
        juce::StringArray signers;

        bool isAnnounced() const { return status == "coming_soon"; }
    };

    using Done = std::function<void (bool ok, juce::String message)>;
    // A refresh that waits out a busy service says so first, with the wait in seconds.
    using Waiting = std::function<void (int seconds)>;

    // How a refresh treats the service; the defaults are what users get.
    struct RefreshRules
    {
        bool askIfChanged = true; // send the held catalogue's tag, and keep it on a 304
        juce::int64 busyWaitCapMs = busyServiceWaitCapMs; // a busy service's Retry-After up to this is waited out, once; 0: never
    };

    // Where the products shown came from, which decides whether anything may be installed from them.
    enum class Trust
    {
        none,          // no catalogue yet
        signedByMaker, // a signed catalogue whose signature verified
        notSigned      // a reply without one, as older services send: shown, never installed from
    };

    // A sealed client (screenshot mode) stands for a real one in pictures only: it never
    // reads, writes or deletes the stored session and never sends a request.
    enum class Mode
    {
        live,
        sealed
    };

    explicit HubClient (Mode mode = Mode::live);
    ~HubClient();

    void login (const juce::String& email, const juce::String& credential, Done done, Waiting waiting = {});
    void refresh (Done done, Waiting waiting = {});

    // Takes the reply's catalogue: its signed one when present, which must verify, else its
    // plain products. Empty when taken; otherwise the words for the refusal, and the
    // products stay as they were. The tag, when the service gave one, goes with it.
    juce::String applyAccount (const juce::var& reply, const juce::String& tag = {});

    // For requests made from now on; the defaults are what users get, tests shorten them.
    void setLimits (const net::Limits& newLimits) { limits = newLimits; }
    void setRefreshRules (const RefreshRules& newRules) { refreshRules = newRules; }

    // While a refresh waits out a busy service, the seconds left; otherwise 0.
    int getBusyServiceWaitSeconds() const;

    void loadSession();
    void saveSession();
    void signOut();

    void loadDemo();

    // The last verified catalogue, kept as the signed bytes it came in, so a signed-in Hub
    // starts with its products and works without the service. Sign-out deletes it.
    void loadCatalogue();

    Trust getTrust() const { return trust; }
    bool isCatalogueExpired() const;
    // When the catalogue in use was received from the service.
    juce::Time getCatalogueDate() const { return catalogueDate; }
    // The last refresh found no service to answer it.
    bool isOffline() const { return offline; }

    bool isSignedIn() const { return session.isNotEmpty(); }
    bool isSealed() const { return mode == Mode::sealed; }
    const juce::String& getEmail() const { return email; }
    const juce::String& getSession() const { return session; }
    const std::vector<Product>& getProducts() const { return products; }

    // First entry with exactly this id, or null.
    const Product* findProduct (const juce::String& id) const;
    int indexOf (const Product& product) const;

private:
    void request (const juce::String& path, const juce::var& body, bool post, const juce::StringArray& headers, std::function<void (const ServiceReply&)> done);
    void askForCatalogue (bool mayWaitForBusyService, Done done, Waiting waiting);
    void waitForBusyService (juce::int64 waitMs, Done done, Waiting waiting);
    void useCatalogue (const CatalogueDocument& document, juce::Time received);
    void saveCatalogue (const SignedCatalogue& catalogue, juce::Time received);
    void forgetCatalogue();

    const Mode mode;
    juce::String email, session;
    juce::String sessionService; // the origin of the service that gave the session
    std::vector<Product> products;

    Trust trust = Trust::none;
    juce::int64 acceptedSerial = 0;
    juce::Time catalogueExpires, catalogueDate;
    juce::String catalogueTag; // the service's ETag for the catalogue held
    bool offline = false;
    juce::Time busyServiceUntil;
    int signIns = 0; // counts sign-ins and sign-outs, so a wait knows whose it was

    net::Limits limits;
    RefreshRules refreshRules;

    juce::ThreadPool pool { 1 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubClient)
};

// Where the Hub keeps its session file; not created until something is written.
juce::File appDataFolder();
