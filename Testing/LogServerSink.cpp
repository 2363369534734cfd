/*
 * Serves TCP clients on loopback from one background thread and lets tests steer and watch it from
 * others. Start opens the listener and launches Serve, which polls, accepts, records bytes and
 * closes; Stop ends that thread before it closes the sockets. The connection list and the switches
 * are shared under m_mutex. Wake makes Serve look at them again, while m_changed tells waiting
 * tests of news. Entries are never removed from the list, so a connection's number stays valid.
 * The second class only keeps an accept queue full.
 */
#include "LogServerSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace jov::testing {

// fd and open change together under the lock: a closed connection has -1 and false but keeps its
// bytes. The list holds pointers, so an entry stays in place while the list grows and Serve still
// refers to it.
struct LogServerSink::Connection {
    int fd = -1;
    std::string received;
    bool open = true;
    // When it is closed by itself (SetCloseAfter); none: never.
    std::optional<std::chrono::steady_clock::time_point> closeAt;
};

LogServerSink::LogServerSink() : LogServerSink(Options{}) {}

LogServerSink::LogServerSink(Options options) : m_options(options), m_port(options.port) {}

LogServerSink::~LogServerSink() {
    Stop();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void LogServerSink::Start() {
    if (m_thread.joinable()) return;
    // The eventfd is kept over restarts and closed only by the destructor. It is non-blocking
    // because Serve reads it after every poll, also when only a socket was ready.
    if (m_wakeFd < 0) {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0) throw std::runtime_error("log server sink: no eventfd");
    }
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::runtime_error("log server sink: no socket");
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (m_options.receiveBuffer > 0) {
        // Set on the listener so that accepted connections start with it
        // (the window is fixed at the handshake).
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer, sizeof m_options.receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        int error = errno;
        ::close(listener);
        throw std::runtime_error(std::string("log server sink: cannot listen: ") + std::strerror(error));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel picked one. Keeping it here makes a later Start bind the same number
    // again.
    m_port = ntohs(address.sin_port);
    m_listener = listener;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { Serve(); });
}

// Ends the thread in a fixed order: set the flag, wake the poll, then join without the lock, since
// Serve needs it to see the flag. The listener is closed only after the join, because Serve uses
// it unlocked.
void LogServerSink::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    Wake();
    m_thread.join();
    std::lock_guard lock(m_mutex);
    ::close(m_listener);
    m_listener = -1;
    CloseAllLocked();
    m_changed.notify_all();
}

// The caller holds m_mutex. Only the descriptors go; the entries stay, so numbering continues
// after a restart.
void LogServerSink::CloseAllLocked() {
    for (auto& connection : m_connections) {
        if (connection->open) {
            ::close(connection->fd);
            connection->fd = -1;
            connection->open = false;
        }
    }
}

void LogServerSink::SetCloseOnAccept(bool close) {
    std::lock_guard lock(m_mutex);
    m_closeOnAccept = close;
}

void LogServerSink::SetCloseAfter(int ms) {
    {
        std::lock_guard lock(m_mutex);
        m_closeAfterMs = ms;
    }
    Wake();
}

void LogServerSink::Wake() {
    // Adds 1 to the eventfd's counter, which ends the poll. Several wakes before the next read
    // merge into one. Before the first Start the write fails, and there is no thread to wake.
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

void LogServerSink::Serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::vector<pollfd> entries;
        // polled[i] belongs to entries[i + 2], since the eventfd and the listener take the first
        // two places.
        std::vector<Connection*> polled;
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            const Clock::time_point now = Clock::now();
            bool closed = false;
            for (auto& connection : m_connections) {
                if (!connection->open || !connection->closeAt) continue;
                if (*connection->closeAt <= now) {
                    ::close(connection->fd);
                    connection->fd = -1;
                    connection->open = false;
                    closed = true;
                    continue;
                }
                // Rounded up, so that 0.4 ms becomes 1 and not 0, which would make the loop spin.
                // The nearest time wins: with 300 and 120 ms left, poll waits 120.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*connection->closeAt - now).count();
                if (timeoutMs < 0 || left < timeoutMs) timeoutMs = static_cast<int>(left);
            }
            if (closed) m_changed.notify_all();
            entries.push_back(pollfd{m_wakeFd, POLLIN, 0});
            entries.push_back(pollfd{m_listener, POLLIN, 0});
            for (auto& connection : m_connections) {
                if (!connection->open) continue;
                // Without POLLIN, poll still reports hang-ups and errors, so a reset connection is
                // noticed while reading is off.
                entries.push_back(pollfd{connection->fd, static_cast<short>(m_reading ? POLLIN : 0), 0});
                polled.push_back(connection.get());
            }
        }
        ::poll(entries.data(), entries.size(), timeoutMs);
        // Sets the counter back to zero; otherwise the next poll would return at once.
        uint64_t count;
        (void)!::read(m_wakeFd, &count, sizeof count);

        if (entries[1].revents & POLLIN) {
            // One accept a round is enough: further clients leave the listener readable, and the
            // next poll returns at once.
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                std::lock_guard lock(m_mutex);
                if (m_closeAfterMs > 0) connection->closeAt = Clock::now() + std::chrono::milliseconds(m_closeAfterMs);
                m_connections.push_back(std::move(connection));
                if (m_closeOnAccept) {
                    // Numbered like any other, then gone at once.
                    ::close(fd);
                    m_connections.back()->fd = -1;
                    m_connections.back()->open = false;
                    m_changed.notify_all();
                    continue;
                }
                // Only now: a client that got the greeting finds its
                // connection numbered.
                if (!m_options.greeting.empty()) {
                    (void)!::send(fd, m_options.greeting.data(), m_options.greeting.size(), MSG_NOSIGNAL);
                }
                m_changed.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < polled.size(); ++i) {
            Connection& connection = *polled[i];
            short revents = entries[i + 2].revents;
            // Closed meanwhile (CloseConnection): its number may be new.
            if (revents == 0 || !connection.open || connection.fd != entries[i + 2].fd) continue;
            bool closed = false;
            if (m_reading && (revents & (POLLIN | POLLHUP | POLLERR))) {
                // On a hang-up too, bytes still queued are read first; a result of 0 then marks
                // the end. More than 64 KB waits for the next round.
                ssize_t received = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (received > 0) {
                    if (m_options.record) connection.received.append(buffer.data(), static_cast<size_t>(received));
                } else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    closed = true;
                }
            } else if (revents & (POLLHUP | POLLERR)) {
                closed = true;
            }
            if (closed) {
                ::close(connection.fd);
                connection.fd = -1;
                connection.open = false;
            }
        }
        // Announced after the reads whether or not something changed; the waiters test their
        // condition again anyway.
        m_changed.notify_all();
    }
}

LogServerSink::Snapshot LogServerSink::Take() const {
    std::lock_guard lock(m_mutex);
    Snapshot snapshot;
    for (const auto& connection : m_connections) {
        snapshot.received.push_back(connection->received);
        snapshot.open.push_back(connection->open);
    }
    return snapshot;
}

size_t LogServerSink::Connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

std::string LogServerSink::Received(size_t connection) const {
    std::lock_guard lock(m_mutex);
    return connection < m_connections.size() ? m_connections[connection]->received : std::string();
}

std::string LogServerSink::ReceivedAll() const {
    std::lock_guard lock(m_mutex);
    std::string all;
    for (const auto& connection : m_connections) all += connection->received;
    return all;
}

// Tests a fresh snapshot, then sleeps until the next change. The predicate runs with m_mutex held
// here, so it must look only at the snapshot: calling Take or Received from it would lock the
// mutex twice.
bool LogServerSink::WaitUntil(const std::function<bool(const Snapshot&)>& predicate, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        Snapshot snapshot;
        for (const auto& connection : m_connections) {
            snapshot.received.push_back(connection->received);
            snapshot.open.push_back(connection->open);
        }
        if (predicate(snapshot)) return true;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the change may have come with the time-out.
            lock.unlock();
            bool done = predicate(Take());
            return done;
        }
    }
}

bool LogServerSink::WaitForConnections(size_t count, int timeoutMs) const {
    return WaitUntil([count](const Snapshot& s) { return s.received.size() >= count; }, timeoutMs);
}

// While the connection does not exist yet, the wait goes on. With Options::record false nothing is
// kept, so a count above 0 runs into the time-out.
bool LogServerSink::WaitForBytes(size_t connection, size_t count, int timeoutMs) const {
    return WaitUntil(
        [=](const Snapshot& s) { return connection < s.received.size() && s.received[connection].size() >= count; },
        timeoutMs);
}

bool LogServerSink::WaitForClosed(size_t connection, int timeoutMs) const {
    // A number not yet handed out is not closed, so this also waits for the accept.
    return WaitUntil([=](const Snapshot& s) { return connection < s.open.size() && !s.open[connection]; },
                     timeoutMs);
}

// Sends without holding the lock, so Serve goes on reading while a full window blocks the send.
bool LogServerSink::SendToClient(size_t connection, const std::string& bytes) {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        if (connection >= m_connections.size() || !m_connections[connection]->open) return false;
        // A descriptor of our own: the connection may be closed meanwhile.
        fd = ::dup(m_connections[connection]->fd);
    }
    if (fd < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part: of 10 bytes, 6 taken leave 4 from offset 6. MSG_NOSIGNAL turns
        // a broken connection into an error instead of SIGPIPE.
        ssize_t result = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR) continue;
            break;
        }
        sent += static_cast<size_t>(result);
    }
    ::close(fd);
    return sent == bytes.size();
}

void LogServerSink::CloseConnection(size_t connection, bool reset) {
    std::lock_guard lock(m_mutex);
    if (connection >= m_connections.size() || !m_connections[connection]->open) return;
    Connection& target = *m_connections[connection];
    if (reset) {
        // Lingering switched on with 0 seconds makes close send a reset and drop what was not
        // sent.
        linger abortive{1, 0};
        ::setsockopt(target.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else {
        // Ends both directions now, even while a SendToClient holds a copy.
        ::shutdown(target.fd, SHUT_RDWR);
    }
    ::close(target.fd);
    target.fd = -1;
    target.open = false;
    m_changed.notify_all();
    // Serve may be polling the old descriptor; the wake makes it build its list without it.
    Wake();
}

size_t LogServerSink::Unread(size_t connection) const {
    std::lock_guard lock(m_mutex);
    if (connection >= m_connections.size() || !m_connections[connection]->open) return 0;
    int waiting = 0;
    // FIONREAD counts what the kernel holds. While Serve is reading, this soon falls back to 0, so
    // the number is steady only with reading off.
    if (::ioctl(m_connections[connection]->fd, FIONREAD, &waiting) != 0) return 0;
    return static_cast<size_t>(waiting);
}

bool LogServerSink::WaitForUnread(size_t connection, size_t count, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Unread(connection) < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LogServerSink::SetReading(bool reading) {
    {
        std::lock_guard lock(m_mutex);
        m_reading = reading;
    }
    Wake();
}

PendingConnectListener::PendingConnectListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 holds one finished handshake; the filler takes it and
    // nobody accepts, so the kernel drops every later SYN.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 0) != 0) {
        throw std::runtime_error("pending connect listener: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes this handshake without an accept, so the queue is already full when the
    // constructor returns.
    if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("pending connect listener: cannot fill the queue");
    }
}

PendingConnectListener::~PendingConnectListener() {
    if (m_filler >= 0) ::close(m_filler);
    if (m_listener >= 0) ::close(m_listener);
}

}  // namespace jov::testing
