// The service owns its listening socket and its connections; cpp-httplib
// reads each request, routes it and writes the reply (Server::process_request)
// through a stream of ours that holds the whole request to one deadline. The
// library's own loop times out each read only, so a client that sends one
// byte now and then would hold one of its threads for ever.
#include "LoopbackHttpService.h"

#include <LoopbackPeer.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace jov::loopback {

namespace {

using Clock = std::chrono::steady_clock;

// Requests of the companion programs are short GETs.
constexpr size_t kMaxPayload = 4096;
// Connections the kernel may queue while the accept loop is busy. Time spent in this queue does
// not count against the request deadline, which starts in Serve.
constexpr int kBacklog = 64;

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares the whole header, port included: with port 8080, "LocalHost:8080" passes, while
// "localhost" alone, another port or a missing Host (an empty string) does not.
bool HostNamesUs(const std::string& host, int port) {
    const std::string wanted = ":" + std::to_string(port);
    const std::string lower = Lower(host);
    return lower == "127.0.0.1" + wanted || lower == "localhost" + wanted;
}

// What a notice shows of a header value from outside: letters, digits and a
// few separators, at most 64 of them.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The cut comes before the 65th character: a text of 64 is shown whole, one of 65 as its
        // first 64 and "...". Line breaks and control characters turn into '?', so a header cannot
        // break a notice into several lines.
        if (out.size() == 64) return out + "...";
        out += std::isalnum(c) || c == '-' || c == '.' || c == ':' || c == '/' || c == '[' || c == ']' ? char(c) : '?';
    }
    return out;
}

// TimedOut is kept apart from Failed because only a passed deadline makes DeadlineStream::read
// mark the request as late.
enum class Wait { Ready, TimedOut, Failed };

// Waits until `fd` is ready for `events` or `deadline` has passed.
Wait WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Computed anew each round, so interrupting signals do not extend the wait. Rounding up
        // matters: 0.4 ms left becomes a poll of 1 ms, where rounding down would give 0 and time
        // out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::TimedOut;
        pollfd p{fd, events, 0};
        // The cap keeps the value within an int. When a capped poll ends with nothing ready, the
        // loop goes round and waits for the rest.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Failed;
        // A hang-up or socket error counts as ready: the recv or send that follows then reports
        // the end or the error itself.
        if (ready > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0 ? Wait::Ready : Wait::Failed;
    }
}

// Leaves `ip` and `port` as they were when the query fails or the socket is not IPv4.
void Address(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    if (got != 0 || address.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
}

// One connection as cpp-httplib reads and writes it: every read waits at
// most until the request's deadline and the request may hold at most
// `maxBytes`; every write waits at most the write time-out.
class DeadlineStream final : public httplib::Stream {
public:
    // The read limit is a fixed point in time shared by all reads of the request; the write limit
    // is a duration that starts afresh with each write.
    DeadlineStream(int fd, Clock::time_point readDeadline, size_t maxBytes, std::chrono::milliseconds writeTimeout)
        : fd_(fd), readDeadline_(readDeadline), maxBytes_(maxBytes), writeTimeout_(writeTimeout) {}

    using httplib::Stream::write;

    // Bytes already buffered count as readable without asking the socket, which may have nothing
    // more to give once the whole request has been received.
    bool is_readable() const override { return begin_ < end_ || WaitFor(fd_, POLLIN, readDeadline_) == Wait::Ready; }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, Clock::now() + writeTimeout_) == Wait::Ready; }

    // One recv fills the buffer and later calls hand it out piece by piece, so a parser that asks
    // for single bytes does not cost a system call for each.
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            // Checked only when more must be fetched: with a limit of 16384, a request of exactly
            // 16384 bytes is read in full, and only a read beyond it marks the request as too
            // long.
            if (received_ >= maxBytes_) {
                tooLong_ = true;
                return -1;
            }
            const Wait wait = WaitFor(fd_, POLLIN, readDeadline_);
            if (wait != Wait::Ready) {
                late_ = wait == Wait::TimedOut;
                return -1;
            }
            ssize_t got;
            do {
                // The smaller bound keeps received_ from passing maxBytes_: after 16000 of 16384
                // bytes, at most 384 more are taken.
                got = ::recv(fd_, buffer_, std::min(sizeof buffer_, maxBytes_ - received_), 0);
            } while (got < 0 && errno == EINTR);
            // 0 means the client has finished sending, and it is also what a read gets after
            // CutReading has shut the receiving side. Neither sets late_ or tooLong_, so Serve
            // gives no notice.
            if (got <= 0) return got;
            received_ += static_cast<size_t>(got);
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t take = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, take);
        begin_ += take;
        return static_cast<ssize_t>(take);
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + writeTimeout_;
        size_t sent = 0;
        while (sent < size) {
            if (WaitFor(fd_, POLLOUT, deadline) != Wait::Ready) break;
            // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which
            // by default ends the whole process.
            const ssize_t got = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) break;
            sent += static_cast<size_t>(got);
        }
        // A write cut short reports the bytes that went out; -1 means that none did. An empty
        // write returns 0 and is no failure.
        return sent == 0 && size != 0 ? -1 : static_cast<ssize_t>(sent);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    bool Late() const { return late_; }
    bool TooLong() const { return tooLong_; }

private:
    const int fd_;
    const Clock::time_point readDeadline_;
    const size_t maxBytes_;
    const std::chrono::milliseconds writeTimeout_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t received_ = 0;
    bool late_ = false;
    bool tooLong_ = false;
};

}  // namespace

// Derived from the library's server to reach its request processing.
struct LoopbackHttpService::Impl : httplib::Server {
    // Admit creates it, Serve runs on its thread and closes the socket, and Reap or Listen joins
    // the thread before the object is destroyed. The list holds it by unique_ptr, so its address
    // stays the same when Reap moves it to another list.
    struct Connection {
        explicit Connection(int socket) : fd(socket) {}
        const int fd;
        // Once closed, the descriptor number may be given to another socket or file, so CutReading
        // must not touch it any more.
        bool closed = false;  // under Impl::mutex
        // Atomic because Serve sets it outside the mutex while Admit and Reap read it.
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    OriginFilter originFilter;
    ErrorHandler errorHandler;
    Notice notice;
    Limits limits;
    int port = 0;

    std::mutex mutex;  // the state below and the connections
    int listenFd = -1;
    // Stop writes to this event counter and nothing reads it back, so it stays readable: a Stop
    // that comes before the loop polls, or during its pause, is still noticed.
    int wakeFd = -1;
    // Neither this flag nor `stopped` is ever cleared: a service goes through Bind and Listen once
    // and cannot be started again.
    bool listening = false;
    bool stopped = false;
    std::list<std::unique_ptr<Connection>> connections;

    // When this fails, wakeFd stays -1 and Listen refuses to start, since Stop could not wake its
    // poll.
    Impl() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Impl() override {
        // Covers a service that was bound but never served; Listen closes the socket itself and
        // sets listenFd to -1.
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Runs on the accepting thread and on connection threads, possibly at the same time, so the
    // notice must bear concurrent calls. No caller holds the mutex here, so a notice may call
    // Stop.
    void Tell(const std::string& text) const {
        if (notice) notice(text);
    }

    bool AcceptedOrigin(const std::string& origin) const {
        // An empty origin is refused before the filter is asked, so a filter that accepts
        // everything still does not let an unstated origin through.
        return !origin.empty() && originFilter && originFilter(origin);
    }

    // A page's origin as its browser states it: Origin, else the origin of
    // the Referer. "null" (sandboxed frames, files) is no origin.
    static std::string CallerOrigin(const httplib::Request& req) {
        // An Origin header decides alone when present: if it is "null" or malformed, the Referer
        // is not consulted and the caller has no origin.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            return origin == "null" ? std::string() : OriginOf(origin);
        }
        if (req.has_header("Referer")) return OriginOf(req.get_header_value("Referer"));
        return {};
    }

    // Why a request to a navigation route is not the browser going there
    // on its own; empty when nothing speaks against it. `origin` gets the
    // stated origin when it is accepted.
    std::string NavigationRefusal(const httplib::Request& req, std::string& origin) const {
        const std::pair<const char*, const char*> browserMarks[] = {{"Sec-Fetch-Mode", "navigate"},
                                                                    {"Sec-Fetch-Dest", "document"}};
        // Page scripts cannot set these headers, and a client that does not send them passes this
        // step. Both are needed: a page loaded into an iframe has the mode "navigate" but the
        // destination "iframe", so only the second check stops it.
        for (const auto& [header, navigation] : browserMarks) {
            if (req.has_header(header) && req.get_header_value(header) != navigation)
                return std::string("a request made by a page (") + header + " " +
                       Printable(req.get_header_value(header)) + ")";
        }
        // Every header that is present must be accepted, so a good Origin does not excuse a
        // foreign Referer. Here "Origin: null" yields an empty origin and is refused.
        for (const char* header : {"Origin", "Referer"}) {
            if (!req.has_header(header)) continue;
            const std::string stated = OriginOf(req.get_header_value(header));
            if (!AcceptedOrigin(stated)) {
                return std::string("a navigation whose ") + header + " names " +
                       (stated.empty() ? std::string("no web origin") : stated);
            }
            // Origin comes first in the list, so its value wins over the Referer's when both are
            // accepted.
            if (origin.empty()) origin = stated;
        }
        return {};
    }

    static Request Convert(const httplib::Request& req) {
        Request request;
        request.method = req.method;
        request.path = req.path;
        // emplace does nothing for a name already in the map: "?a=1&a=2" yields a=1.
        for (const auto& [name, value] : req.params) request.params.emplace(name, value);
        return request;
    }

    static void Write(const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            // Headers already on the response win, so a handler cannot replace the
            // Access-Control-Allow-Origin that Acting has set. For the same reason a name listed
            // twice in the reply goes out once, with its first value.
            if (!res.has_header(name.c_str())) res.set_header(name.c_str(), value);
        }
        res.set_content(reply.body, reply.contentType.c_str());
    }

    // Shared body of both acting routes. The caller is judged first, then the method, and only
    // then does the handler run; a refusal sets just status and headers and leaves the body to the
    // error handler.
    void Acting(const httplib::Request& req, httplib::Response& res, bool navigation,
                const LoopbackHttpService::Handler& handler) {
        std::string origin;
        std::string refusal;
        if (navigation) {
            refusal = NavigationRefusal(req, origin);
        } else {
            origin = CallerOrigin(req);
            if (!AcceptedOrigin(origin)) {
                refusal = origin.empty() ? std::string("a request that states no accepted origin")
                                         : "a request from " + origin;
            }
        }
        if (!refusal.empty()) {
            Tell("Refused " + refusal + " to " + Printable(req.path));
            // A refused page gets no allowance: it cannot even read the refusal.
            if (!navigation) res.set_header("Access-Control-Allow-Origin", "null");
            res.status = 403;
            return;
        }
        // The reply differs by caller, so Vary keeps a cache from giving one origin's reply to
        // another. Navigations get neither header, as no script is meant to read their reply.
        if (!navigation) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
        }
        // Comes after the allowance above, so an accepted page can read the 405. A HEAD request
        // from a refused origin gets 403 instead.
        if (req.method != "GET") {
            res.set_header("Allow", "GET");
            res.status = 405;
            return;
        }
        Request request = Convert(req);
        request.origin = origin;
        Reply reply;
        handler(request, reply);
        Write(reply, res);
    }

    // ---- connections

    void Admit(int fd) {
        // Done before the limit is looked at, so connections of other users do not take up places.
        if (!IsLoopbackPeerOfCurrentUser(fd)) {
            ::close(fd);
            Tell("Refused a connection from a process of another user");
            return;
        }
        std::unique_lock lock(mutex);
        // Connections that have ended but still wait for Reap are not counted; otherwise finished
        // work would use up the limit.
        const size_t open = static_cast<size_t>(std::count_if(
            connections.begin(), connections.end(), [](const auto& c) { return !c->finished; }));
        if (stopped || open >= limits.maxConnections) {
            lock.unlock();
            ::close(fd);
            if (!stopped) Tell("Refused a connection: " + std::to_string(open) + " are open");
            return;
        }
        int yes = 1;
        // Replies are small and must not wait for delayed acknowledgements.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // The entry goes in, and its thread member is assigned, while the mutex is held. Serve
        // needs that mutex before it can report itself finished, so a finished connection has a
        // thread that can be joined.
        connections.push_back(std::make_unique<Connection>(fd));
        Connection* connection = connections.back().get();
        connection->thread = std::thread([this, connection] { Serve(*connection); });
    }

    void Serve(Connection& connection) {
        DeadlineStream stream(connection.fd, Clock::now() + limits.requestDeadline, limits.maxRequestBytes,
                              limits.writeTimeout);
        bool closed = true;
        try {
            // The first `true` asks the library to close after this reply, which makes it one
            // request per connection. `closed` is only there to receive the library's answer.
            process_request(stream, true, closed, nullptr);
        } catch (...) {
            // The connection ends; the service goes on.
        }
        // These flags are set by the stream while the library reads. A client that connects and
        // sends nothing until the deadline is reported here too.
        if (stream.Late()) {
            Tell("Dropped a connection whose request did not arrive within " +
                 std::to_string(limits.requestDeadline.count()) + " ms");
        } else if (stream.TooLong()) {
            Tell("Dropped a connection whose request is longer than " + std::to_string(limits.maxRequestBytes) +
                 " bytes");
        }
        {
            // Closing and marking happen under one lock, so CutReading sees either an open
            // descriptor or the mark, not a number that has since been reused.
            std::lock_guard lock(mutex);
            ::shutdown(connection.fd, SHUT_RDWR);
            ::close(connection.fd);
            connection.closed = true;
        }
        // Last step, after the lock is released: from here on the thread no longer touches the
        // connection, and a join returns almost at once.
        connection.finished = true;
    }

    // Joins the threads of connections that have ended.
    void Reap() {
        // Ended connections are moved out under the lock and joined after it, so neither Stop nor
        // other connections wait for a join. They are destroyed on return, after the join;
        // destroying a thread still joinable would end the program.
        std::list<std::unique_ptr<Connection>> ended;
        {
            std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                if ((*it)->finished) {
                    ended.push_back(std::move(*it));
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& connection : ended) connection->thread.join();
    }

    // Connections still reading their request end at once; replies under
    // way are written.
    void CutReading() {
        // The caller must hold the mutex. Shutting only the receiving side wakes a read waiting in
        // WaitFor, which then sees the end of input, while the sending side stays open for
        // replies.
        for (auto& connection : connections) {
            if (!connection->closed) ::shutdown(connection->fd, SHUT_RD);
        }
    }

    // True when Stop ended the loop, false when polling or accepting failed for good.
    bool AcceptLoop() {
        for (;;) {
            pollfd waits[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            // Looked at before the listening socket, so once Stop is called, clients still in the
            // queue are not accepted.
            if (waits[1].revents != 0) return true;
            if ((waits[0].revents & (POLLERR | POLLNVAL)) != 0) return false;
            if ((waits[0].revents & POLLIN) == 0) continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // The client stays in the queue and the listening socket stays readable, so
                // without a pause the loop would spin. Polling the wake descriptor for 50 ms lets
                // Stop cut the pause short.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: give the open connections a moment to end.
                    pollfd wake{wakeFd, POLLIN, 0};
                    ::poll(&wake, 1, 50);
                    Reap();
                    continue;
                }
                // These concern one client or one call, not the listening socket, so serving goes
                // on.
                if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO) continue;
                return false;
            }
            // Ended threads are collected when the next client arrives, so an idle service may
            // keep some until then or until Listen ends.
            Reap();
            Admit(fd);
        }
    }
};

// The callbacks hold a plain pointer to Impl. That is sound because Impl is itself the server that
// stores them, so they do not outlive it.
LoopbackHttpService::LoopbackHttpService() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->set_payload_max_length(kMaxPayload);
    impl->set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        // The port is read at each request, since Bind sets it only after this callback is
        // installed. Unhandled lets routing go on; Handled ends it before a route runs.
        if (HostNamesUs(req.get_header_value("Host"), impl->port)) return httplib::Server::HandlerResponse::Unhandled;
        impl->Tell("Refused a request for the host " + Printable(req.get_header_value("Host")));
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    impl->set_error_handler(httplib::Server::HandlerWithResponse(
        [impl](const httplib::Request&, httplib::Response& res) {
        Reply reply;
        reply.status = res.status;
        if (impl->errorHandler) {
            impl->errorHandler(res.status, reply);
        } else {
            reply.body = "{\"code\":" + std::to_string(res.status) + "}";
        }
        // Set again because the error handler gets the whole reply and might change the status: it
        // chooses body and headers, while the client still sees the original code.
        reply.status = res.status;
        Impl::Write(reply, res);
        return httplib::Server::HandlerResponse::Handled;
    }));
}

// Stop only signals and does not wait. A thread inside Listen still uses impl_, so Listen must
// have returned before the object is destroyed.
LoopbackHttpService::~LoopbackHttpService() { Stop(); }

// No origin check applies here, only the Host check, and Request::origin stays empty. A foreign
// page can cause such a request, so a handler that changes anything belongs on an acting route.
void LoopbackHttpService::Read(const std::string& path, Handler handler) {
    impl_->Get(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        handler(Impl::Convert(req), reply);
        Impl::Write(reply, res);
    });
}

void LoopbackHttpService::Act(const std::string& path, Handler handler) {
    Impl* impl = impl_.get();
    impl_->Get(path, [impl, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        impl->Acting(req, res, false, handler);
    });
}

void LoopbackHttpService::ActOnNavigation(const std::string& path, Handler handler) {
    Impl* impl = impl_.get();
    impl_->Get(path, [impl, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        impl->Acting(req, res, true, handler);
    });
}

// These setters take no lock, and connection threads read the values without one. Changing them
// while Listen runs would be a data race.
void LoopbackHttpService::SetOriginFilter(OriginFilter filter) { impl_->originFilter = std::move(filter); }
void LoopbackHttpService::SetErrorHandler(ErrorHandler handler) { impl_->errorHandler = std::move(handler); }
void LoopbackHttpService::SetNotice(Notice notice) { impl_->notice = std::move(notice); }
void LoopbackHttpService::SetLimits(const Limits& limits) { impl_->limits = limits; }

bool LoopbackHttpService::Bind(int port) {
    // The range is checked before the cast to 16 bits, where 65536 would wrap to 0 and silently
    // bind a port of the system's choice.
    if (port < 0 || port > 65535) return false;
    std::lock_guard lock(impl_->mutex);
    if (impl_->listenFd >= 0 || impl_->stopped) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Reuse of an address in TIME_WAIT only: sharing the port (SO_REUSEPORT)
    // would let a second service serve beside the first, and a taken port
    // would go unnoticed.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    // getsockname reads back the real port, which is needed when 0 was asked for. After listen the
    // kernel already queues clients, though none is answered until Listen runs.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return false;
    }
    impl_->listenFd = fd;
    // Kept twice: Impl's copy serves the Host check, port_ serves Port().
    impl_->port = ntohs(address.sin_port);
    port_ = impl_->port;
    return true;
}

int LoopbackHttpService::BindAnyPort() { return Bind(0) ? port_ : 0; }

bool LoopbackHttpService::Listen() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->listenFd < 0 || impl_->wakeFd < 0 || impl_->stopped || impl_->listening) return false;
        impl_->listening = true;
    }
    // Runs without the mutex, because Admit, Reap, Serve and Stop each take it while the loop is
    // going.
    const bool served = impl_->AcceptLoop();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopped = true;
        impl_->CutReading();
        // The port is free again once serving has ended.
        ::close(impl_->listenFd);
        impl_->listenFd = -1;
    }
    // Joined without the mutex: each Serve needs it to close its socket, so holding it here would
    // deadlock. The list no longer changes, since only this thread adds or removes entries.
    for (auto& connection : impl_->connections) connection->thread.join();
    impl_->connections.clear();
    return served;
}

void LoopbackHttpService::Stop() {
    std::lock_guard lock(impl_->mutex);
    // Set even when nothing is being served yet, so a later Bind or Listen returns false. Stop
    // joins no thread, which is why a handler can call it without waiting for itself.
    impl_->stopped = true;
    if (impl_->wakeFd >= 0) ::eventfd_write(impl_->wakeFd, 1);
    impl_->CutReading();
}

std::string LoopbackHttpService::OriginOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return {};
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = Lower(url.substr(start, end - start));
    // User information never belongs to an origin; an address that carries
    // some is not one a browser states as its origin.
    if (authority.empty() || authority.find('@') != std::string::npos) return {};
    for (unsigned char c : authority) {
        // Blanks, control characters and non-ASCII bytes do not occur in an origin a browser
        // states. Browsers read a backslash in such an address as a slash, so keeping it would
        // yield a different host from theirs.
        if (c <= ' ' || c >= 0x7f || c == '\\') return {};
    }
    // A port is 1 to 5 digits; the scheme's default port is not written.
    const size_t close = authority.rfind(']');
    const size_t portColon = authority.rfind(':');
    // Only a colon after the closing bracket starts a port: "[::1]" has none, "[::1]:8080" has
    // 8080.
    if (portColon != std::string::npos && (close == std::string::npos || portColon > close)) {
        const std::string port = authority.substr(portColon + 1);
        // The length and digit checks come first so that std::stoi cannot throw on letters or on a
        // number too large for an int.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(port) == 0 || std::stoi(port) > 65535)
            return {};
        if ((scheme == "http" && std::stoi(port) == 80) || (scheme == "https" && std::stoi(port) == 443)) {
            authority.erase(portColon);
        }
    }
    if (authority.empty() || authority[0] == ':') return {};
    return scheme + "://" + authority;
}

}  // namespace jov::loopback
