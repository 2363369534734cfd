// An HTTP service on the loopback interface for the companion programs.
//
// Any web page the user opens can send requests to a loopback port, so the
// service trusts nothing about who asks:
// - it listens on 127.0.0.1 only;
// - every request must name this service in its Host header ("127.0.0.1" or
//   "localhost" with the bound port), so a foreign name that resolves to
//   127.0.0.1 (DNS rebinding) gets 403 before any route runs;
// - a route that acts (starts something) answers GET only (HEAD gets 405, so
//   a probe never acts) and needs the caller's origin, from Origin or else
//   from Referer, accepted by the origin filter; its reply allows that origin
//   only. Other routes only read and allow any origin;
// - a request's body is bounded and a slow client is dropped after a time-out.
//
// Replies that fail (status 400 and above, also unknown routes) go through the
// error handler, which writes their body.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace jov::loopback {

struct Request {
    std::string method;                         // "GET" or "HEAD"
    std::string path;
    std::map<std::string, std::string> params;  // query parameters, percent-decoded; first of each name
    std::string origin;                         // the accepted caller origin (routes that act only)
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class LoopbackHttpService {
public:
    using Handler = std::function<void(const Request&, Reply&)>;
    using OriginFilter = std::function<bool(const std::string& origin)>;
    using ErrorHandler = std::function<void(int status, Reply&)>;

    LoopbackHttpService();
    ~LoopbackHttpService();
    LoopbackHttpService(const LoopbackHttpService&) = delete;
    LoopbackHttpService& operator=(const LoopbackHttpService&) = delete;

    // Register routes and handlers before Bind.
    void Read(const std::string& path, Handler handler);
    void Act(const std::string& path, Handler handler);
    // Without a filter no origin is accepted, so no route acts.
    void SetOriginFilter(OriginFilter filter);
    void SetErrorHandler(ErrorHandler handler);

    // Binds 127.0.0.1:port; false when the port is taken.
    bool Bind(int port);
    // Binds a free port chosen by the system; 0 on failure.
    int BindAnyPort();
    int Port() const { return port_; }
    // Serves on the calling thread until Stop; false when not bound.
    bool Listen();
    // From any thread: ends Listen.
    void Stop();

    // An origin text ("scheme://host[:port]", lower-case scheme and host) of
    // an absolute http(s) address; empty when it has none.
    static std::string OriginOf(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace jov::loopback
