// An HTTP service on the loopback interface for the companion programs.
//
// Any web page the user opens, and any other user of the machine, can send
// requests to a loopback port, so the service trusts nothing about who asks:
// - it listens on 127.0.0.1 only, and a connection whose other end belongs
//   to another user of the machine, or to no process any more, is closed
//   unanswered (the kernel says who holds the socket at the other end of
//   that very connection: IsLoopbackPeerOfCurrentUser);
// - at most Limits::maxConnections connections are open at once (more are
//   closed unanswered), and a whole request must arrive within
//   Limits::requestDeadline and Limits::maxRequestBytes, or the connection is
//   dropped: a client that sends slowly holds one connection for a few
//   seconds, never the service. One request per connection;
// - every request must name this service in its Host header ("127.0.0.1" or
//   "localhost" with the bound port), so a foreign name that resolves to
//   127.0.0.1 (DNS rebinding) gets 403 before any route runs;
// - a route that acts answers GET only (HEAD gets 405, so a probe never
//   acts) and checks who sent the browser there, before the method:
//   - Act: a page's request. The caller's origin, from Origin or else from
//     Referer, must be accepted by the origin filter; its reply allows that
//     origin only;
//   - ActOnNavigation: an address the browser itself is sent to (the user,
//     or a site's redirect). A request the browser marks as made by a page
//     (Sec-Fetch-Mode other than "navigate", Sec-Fetch-Dest other than
//     "document": fetch, XHR, img, script, iframe, form into a frame, beacon)
//     gets 403, and so does an Origin or a Referer that the origin filter
//     does not accept. A navigation that states neither passes: nothing in
//     it tells a site's redirect from a foreign page's navigation, so such
//     a route needs a secret of its own (a one-time value in the address);
// - Stop ends serving whatever clients are connected: connections still
//   reading their request are cut, replies under way finish.
//
// Replies that fail (status 400 and above, also unknown routes and the
// refusals above) go through the error handler, which writes their body.
// The service adds no cross-origin header of its own except on acting routes;
// handlers add the ones they allow (Reply::headers).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jov::loopback {

struct Request {
    std::string method;                         // "GET" or "HEAD"
    std::string path;
    std::map<std::string, std::string> params;  // query parameters, percent-decoded; first of each name
    std::string origin;                         // the accepted caller origin (acting routes), or empty
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Further headers; one the service has already set on a refusal stays.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Limits {
    size_t maxConnections = 32;
    // From the connection's acceptance to the request's last byte.
    std::chrono::milliseconds requestDeadline{3000};
    // Request line, headers and body together.
    size_t maxRequestBytes = 16 * 1024;
    std::chrono::milliseconds writeTimeout{5000};
};

class LoopbackHttpService {
public:
    using Handler = std::function<void(const Request&, Reply&)>;
    using OriginFilter = std::function<bool(const std::string& origin)>;
    using ErrorHandler = std::function<void(int status, Reply&)>;
    // Told, in one line, of every connection or request the service refuses
    // (never with the request's parameters).
    using Notice = std::function<void(const std::string& text)>;

    LoopbackHttpService();
    ~LoopbackHttpService();
    LoopbackHttpService(const LoopbackHttpService&) = delete;
    LoopbackHttpService& operator=(const LoopbackHttpService&) = delete;

    // Register routes, handlers and limits before Bind.
    void Read(const std::string& path, Handler handler);
    void Act(const std::string& path, Handler handler);
    void ActOnNavigation(const std::string& path, Handler handler);
    // Without a filter no origin is accepted: Act routes never act, and
    // ActOnNavigation routes act only on navigations that state no origin.
    void SetOriginFilter(OriginFilter filter);
    void SetErrorHandler(ErrorHandler handler);
    void SetNotice(Notice notice);
    void SetLimits(const Limits& limits);

    // Binds 127.0.0.1:port; false when the port is taken.
    bool Bind(int port);
    // Binds a free port chosen by the system; 0 on failure.
    int BindAnyPort();
    int Port() const { return port_; }
    // Serves on the calling thread until Stop; false when not bound, already
    // stopped, or when accepting failed. Returns once every connection has ended.
    bool Listen();
    // From any thread, also from a handler: ends Listen.
    void Stop();

    // The origin ("scheme://host[:port]", lower-case scheme and host, no
    // default port) of an absolute http(s) address; empty when it has none.
    static std::string OriginOf(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace jov::loopback
