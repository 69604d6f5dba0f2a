/*
 * Checks that net::fetch over HTTPS talks only to a server whose certificate chains to a root it
 * was given and names the host it asked for. Once per suite, openssl makes two roots in a temp
 * folder, each signing a server certificate for its own list of names. Each case starts a loopback
 * httplib SSL server using the "mine" certificate and fetches /hello, with the caFile the case
 * picks. It then checks the ending, the body, and whether the server's handler counted a request.
 */
#include "net/HttpTransfer.h"
#include "support/ScratchHome.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

// Certificates are checked on every connection: a server whose certificate does not lead
// to a trusted root, or names another host, gets no request, and nothing falls back to an
// unchecked connection. The test makes its own roots and server certificates.
namespace
{
    bool run (const juce::String& command)
    {
        // A POSIX shell redirect hides the output; success means a zero exit status.
        return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
    }

    // A root and a server certificate it signed for `names` (a subjectAltName list).
    struct Certificates
    {
        juce::File root, serverCertificate, serverKey;
    };

    Certificates makeCertificates (const juce::File& folder, const juce::String& tag, const juce::String& names)
    {
        // Paths are quoted for the shell and prefixed with the tag, so both certificate sets can
        // share one folder.
        const auto path = [&] (const juce::String& name) { return folder.getChildFile (tag + "-" + name).getFullPathName().quoted(); };
        // A P-256 EC key, written unencrypted by -nodes, so the server can load it without a
        // passphrase.
        const auto key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        // A one-line extension file, passed to the signing step with -extfile, which puts the
        // names into the server certificate.
        folder.getChildFile (tag + "-ext").replaceWithText ("subjectAltName=" + names + "\n");

        // Three steps: a self-signed root, a request for the server key, and the root signing that
        // request with the names; && stops at the first failure.
        const auto made = run ("openssl req -x509" + juce::String (key) + "-keyout " + path ("root.key") + " -out " + path ("root.pem")
                               + " -days 2 -subj /CN=Glaze-Hub-Test-Root-" + tag)
                       && run ("openssl req" + juce::String (key) + "-keyout " + path ("server.key") + " -out " + path ("server.csr")
                               + " -subj /CN=glaze-hub-test-server")
                       && run ("openssl x509 -req -in " + path ("server.csr") + " -CA " + path ("root.pem") + " -CAkey " + path ("root.key")
                               + " -CAcreateserial -days 2 -out " + path ("server.pem") + " -extfile " + path ("ext"));

        // EXPECT rather than ASSERT, because the paths are returned either way; if openssl failed,
        // the later fetches fail too.
        EXPECT_TRUE (made) << "openssl could not make the certificates";
        return { folder.getChildFile (tag + "-root.pem"), folder.getChildFile (tag + "-server.pem"), folder.getChildFile (tag + "-server.key") };
    }

    class LocalTlsServer
    {
    public:
        explicit LocalTlsServer (const Certificates& certificates)
            : routes (certificates.serverCertificate.getFullPathName().toRawUTF8(), certificates.serverKey.getFullPathName().toRawUTF8())
        {
            routes.Get ("/hello", [this] (const httplib::Request&, httplib::Response& response)
                        {
                            ++served;
                            response.set_content ("hello over tls", "text/plain");
                        });
            port = routes.bind_to_any_port ("127.0.0.1");
            thread = std::thread ([this] { routes.listen_after_bind(); });
            // Waits until the listener runs, so the first fetch does not race the start of the
            // server.
            while (! routes.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~LocalTlsServer()
        {
            // stop must come before join, or listen_after_bind never returns and the join blocks.
            routes.stop();
            thread.join();
        }

        httplib::SSLServer routes;
        int port = 0;
        // Incremented on the server thread and read on the test thread.
        std::atomic<int> served { 0 };

    private:
        std::thread thread;
    };

    struct TlsCase
    {
        const char* what;
        const char* trusted; // whose root the client trusts: "none" for the system's alone
        const char* host;
        bool accepted;
    };
} // namespace

class Tls : public ::testing::TestWithParam<TlsCase>
{
protected:
    static void SetUpTestSuite()
    {
        // A heap pointer because a static juce::File member would outlive the test run;
        // createTempFile gives a unique path, which is then made a directory.
        folder = new juce::File (juce::File::createTempFile ("glaze-hub-tls"));
        folder->createDirectory();
        mine = makeCertificates (*folder, "mine", "IP:127.0.0.1");
        // This certificate also names localhost, but only its root is used, for the case that
        // trusts the wrong root.
        other = makeCertificates (*folder, "other", "IP:127.0.0.1,DNS:localhost");
    }

    static void TearDownTestSuite()
    {
        folder->deleteRecursively();
        delete folder;
    }

    static inline juce::File* folder = nullptr;
    static inline Certificates mine, other;
};

TEST_P (Tls, OnlyACertificateFromATrustedRootForThisHostIsAccepted)
{
    const auto& c = GetParam();
    LocalTlsServer server (mine);

    net::Request request;
    request.url = "https://" + juce::String (c.host) + ":" + juce::String (server.port) + "/hello";
    // A 5000 ms limit, so a stalled handshake fails the case instead of hanging it.
    request.limits.deadlineMs = 5000;
    // With "none", caFile is left unset and only the system's roots are used.
    if (juce::String (c.trusted) == "mine")
        request.caFile = mine.root;
    if (juce::String (c.trusted) == "other")
        request.caFile = other.root;

    std::string body;
    // The sink keeps each chunk and returns true so the transfer goes on.
    const auto result = net::fetch (request, {}, [&body] (const char* data, size_t size)
                                    {
                                        body.append (data, size);
                                        return true;
                                    });

    if (c.accepted)
    {
        EXPECT_EQ (result.ending, net::Ending::complete) << c.what << ": " << result.detail;
        EXPECT_EQ (body, "hello over tls") << c.what;
        EXPECT_EQ (server.served.load(), 1) << c.what;
    }
    else
    {
        EXPECT_EQ (result.ending, net::Ending::untrusted) << c.what << ": " << result.detail;
        // Status 0: the handshake failed, so there is no HTTP answer at all.
        EXPECT_EQ (result.answer.status, 0) << c.what;
        EXPECT_EQ (server.served.load(), 0) << c.what << ": a request went to a server that was not trusted";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, Tls, ::testing::Values (
    TlsCase { "the system's roots alone", "none", "127.0.0.1", false },
    TlsCase { "another root", "other", "127.0.0.1", false },
    TlsCase { "the server's root, by address", "mine", "127.0.0.1", true },
    TlsCase { "the server's root, by a name the certificate does not hold", "mine", "localhost", false }));
