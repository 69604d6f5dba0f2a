#pragma once

#include <httplib.h>

#ifndef _WIN32
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP server on a free port of this machine, scripted per test through `routes`
// and stopped by its destructor. Every request is noted before routing, so a test can
// tell what reached the server and, as important, what never did.
class LocalServer
{
public:
    struct Seen
    {
        std::string method, path;
        httplib::Headers headers;
    };

    explicit LocalServer (const std::string& host = "127.0.0.1")
    {
        // One request per connection: each request is then its own exchange, and a
        // client that hangs on to an idle connection cannot hold up the stop.
        routes.set_keep_alive_max_count (1);
        routes.set_pre_routing_handler ([this] (const httplib::Request& request, httplib::Response&)
                                        {
                                            const std::scoped_lock guard (lock);
                                            seen.push_back ({ request.method, request.path, request.headers });
                                            return httplib::Server::HandlerResponse::Unhandled;
                                        });

        port = routes.bind_to_any_port (host);
        thread = std::thread ([this] { routes.listen_after_bind(); });

        // stop() is ignored until the accept loop runs, so do not hand out a server before then.
        while (! routes.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~LocalServer()
    {
        releasing = true;
        routes.stop();
        thread.join();
    }

    std::string url (const std::string& path = {}) const
    {
        return "http://127.0.0.1:" + std::to_string (port) + path;
    }

    std::vector<Seen> requests() const
    {
        const std::scoped_lock guard (lock);
        return seen;
    }

    size_t requestCount() const { return requests().size(); }

    // For handlers that hold a request open: waits up to `limit`, and returns at once
    // (true) when the server is being torn down, so no test waits on its own stall.
    bool waitForRelease (std::chrono::milliseconds limit) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (! releasing && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return releasing;
    }

    // A port on which nothing listens: bound once by the system's choice, then let go.
    static int unusedPort()
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
#ifdef _WIN32
        ::closesocket (fd);
#else
        ::close (fd);
#endif
        return ntohs (address.sin_port);
    }

    httplib::Server routes;
    int port = 0;

private:
    mutable std::mutex lock;
    std::vector<Seen> seen;
    std::atomic<bool> releasing { false };
    std::thread thread;
};
