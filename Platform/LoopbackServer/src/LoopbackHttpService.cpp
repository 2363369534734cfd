#include "LoopbackHttpService.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

#include <sys/socket.h>

namespace jov::loopback {

namespace {

// Requests of the companion programs are short GETs.
constexpr size_t kMaxPayload = 4096;
constexpr time_t kReadTimeoutSeconds = 5;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool HostNamesUs(const std::string& host, int port) {
    const std::string wanted = ":" + std::to_string(port);
    const std::string lower = Lower(host);
    return lower == "127.0.0.1" + wanted || lower == "localhost" + wanted;
}

}  // namespace

struct LoopbackHttpService::Impl {
    httplib::Server server;
    OriginFilter originFilter;
    ErrorHandler errorHandler;
    std::mutex filterMutex;

    // The library's stop acts only on a server that is already serving, so
    // Stop waits for a Listen that has begun, and a Listen after Stop never starts.
    std::mutex stateMutex;
    bool bound = false;
    bool listening = false;
    bool stopped = false;
    std::atomic<bool> listenReturned{false};

    bool AcceptedOrigin(const std::string& origin) {
        if (origin.empty()) return false;
        std::lock_guard lock(filterMutex);
        return originFilter && originFilter(origin);
    }

    // The caller's origin as the browser states it: Origin, else the origin of
    // the Referer. "null" (sandboxed frames, files) is no origin.
    static std::string CallerOrigin(const httplib::Request& req) {
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            return origin == "null" ? std::string() : OriginOf(origin);
        }
        if (req.has_header("Referer")) return OriginOf(req.get_header_value("Referer"));
        return {};
    }

    static Request Convert(const httplib::Request& req) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        for (const auto& [name, value] : req.params) request.params.emplace(name, value);
        return request;
    }

    static void Write(const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    }
};

LoopbackHttpService::LoopbackHttpService() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // Reuse of an address in TIME_WAIT only: the library's default also shares
    // the port (SO_REUSEPORT), so a second service of the same user would
    // serve beside the first and a taken port would go unnoticed.
    impl->server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    impl->server.set_payload_max_length(kMaxPayload);
    impl->server.set_read_timeout(kReadTimeoutSeconds, 0);
    impl->server.set_write_timeout(kReadTimeoutSeconds, 0);
    impl->server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (HostNamesUs(req.get_header_value("Host"), port_)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    impl->server.set_error_handler(httplib::Server::HandlerWithResponse(
        [impl](const httplib::Request&, httplib::Response& res) {
        Reply reply;
        reply.status = res.status;
        if (impl->errorHandler) {
            impl->errorHandler(res.status, reply);
        } else {
            reply.body = "{\"code\":" + std::to_string(res.status) + "}";
        }
        res.set_content(reply.body, reply.contentType.c_str());
        if (!res.has_header("Access-Control-Allow-Origin")) res.set_header("Access-Control-Allow-Origin", "*");
        return httplib::Server::HandlerResponse::Handled;
    }));
}

LoopbackHttpService::~LoopbackHttpService() {
    Stop();
    bool neverServed = false;
    {
        std::lock_guard lock(impl_->stateMutex);
        neverServed = impl_->bound && !impl_->listening;
    }
    if (neverServed) {
        // The bound socket is closed only by stopping a serving server.
        // A listen that ends at once (its socket failed) never shows as running.
        std::atomic<bool> returned{false};
        std::thread serve([this, &returned] {
            impl_->server.listen_after_bind();
            returned = true;
        });
        while (!impl_->server.is_running() && !returned) std::this_thread::yield();
        impl_->server.stop();
        serve.join();
    }
}

void LoopbackHttpService::Read(const std::string& path, Handler handler) {
    impl_->server.Get(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        handler(Impl::Convert(req), reply);
        res.set_header("Access-Control-Allow-Origin", "*");
        Impl::Write(reply, res);
    });
}

void LoopbackHttpService::Act(const std::string& path, Handler handler) {
    Impl* impl = impl_.get();
    impl_->server.Get(path, [impl, handler = std::move(handler)](const httplib::Request& req,
                                                                 httplib::Response& res) {
        const std::string origin = Impl::CallerOrigin(req);
        if (!impl->AcceptedOrigin(origin)) {
            // No allowance for a refused page: it cannot even read the refusal.
            res.set_header("Access-Control-Allow-Origin", "null");
            res.status = 403;
            return;
        }
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Vary", "Origin");
        if (req.method != "GET") {
            res.set_header("Allow", "GET");
            res.status = 405;
            return;
        }
        Request request = Impl::Convert(req);
        request.origin = origin;
        Reply reply;
        handler(request, reply);
        Impl::Write(reply, res);
    });
}

void LoopbackHttpService::SetOriginFilter(OriginFilter filter) {
    std::lock_guard lock(impl_->filterMutex);
    impl_->originFilter = std::move(filter);
}

void LoopbackHttpService::SetErrorHandler(ErrorHandler handler) { impl_->errorHandler = std::move(handler); }

bool LoopbackHttpService::Bind(int port) {
    if (port <= 0 || port > 65535) return false;
    if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
    std::lock_guard lock(impl_->stateMutex);
    impl_->bound = true;
    port_ = port;
    return true;
}

int LoopbackHttpService::BindAnyPort() {
    const int port = impl_->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    std::lock_guard lock(impl_->stateMutex);
    impl_->bound = true;
    port_ = port;
    return port;
}

bool LoopbackHttpService::Listen() {
    {
        std::lock_guard lock(impl_->stateMutex);
        if (!impl_->bound || impl_->stopped || impl_->listening) return false;
        impl_->listening = true;
    }
    const bool served = impl_->server.listen_after_bind();
    impl_->listenReturned = true;
    return served;
}

void LoopbackHttpService::Stop() {
    {
        std::lock_guard lock(impl_->stateMutex);
        impl_->stopped = true;
        if (!impl_->listening) return;
    }
    while (!impl_->server.is_running() && !impl_->listenReturned) std::this_thread::yield();
    impl_->server.stop();
}

std::string LoopbackHttpService::OriginOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return {};
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    // User information never belongs to an origin; an address that carries
    // some is not one a browser states as its origin.
    if (authority.empty() || authority.find('@') != std::string::npos) return {};
    for (unsigned char c : authority) {
        if (c <= ' ' || c >= 0x7f || c == '\\') return {};
    }
    return scheme + "://" + Lower(authority);
}

}  // namespace jov::loopback
