// A TCP log server for tests of the log channel: listens on 127.0.0.1 on a
// free port and records the bytes received on each connection it accepts.
//
//   jov::testing::LogServerSink sink;
//   sink.Start();
//   manager.StartNetWork(2, "127.0.0.1", sink.Port());
//   ASSERT_TRUE(sink.WaitForBytes(0, 2));        // the first heartbeat
//   EXPECT_EQ("1\n", sink.Received(0));
//
// It can answer the client (SendToClient), close a connection (also right
// after half a packet, every one right after accepting it, or every one a
// fixed time after accepting it), stop reading (a peer that never reads, with a small
// receive window when Options::receiveBuffer is set), and be stopped and
// started again on the same port. Connections are numbered from 0 in the
// order they were accepted, over restarts too; recorded bytes are kept.
// With Options::greeting it speaks first on every connection it accepts.
// Waits never sleep: they wake on every change and give up after a time-out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jov::testing {

class LogServerSink {
public:
    struct Options {
        // SO_RCVBUF of accepted connections; 0 keeps the system's.
        int receiveBuffer = 0;
        // Sent to every client as soon as its connection is accepted.
        std::string greeting;
        // The port to listen on; 0: a free one.
        unsigned short port = 0;
        // false: what arrives is read and dropped (a sink that runs for hours).
        bool record = true;
    };

    struct Snapshot {
        // Bytes received per connection, in accept order.
        std::vector<std::string> received;
        // Whether each connection is still open.
        std::vector<bool> open;
    };

    LogServerSink();
    explicit LogServerSink(Options options);
    ~LogServerSink();
    LogServerSink(const LogServerSink&) = delete;
    LogServerSink& operator=(const LogServerSink&) = delete;

    // Listens: the first time on Options::port (or a free port), later on
    // the same port again.
    // Throws std::runtime_error when it cannot.
    void Start();
    // Closes the listener and every connection; keeps what was received.
    void Stop();
    unsigned short Port() const { return m_port; }
    static const char* Address() { return "127.0.0.1"; }

    Snapshot Take() const;
    size_t Connections() const;
    std::string Received(size_t connection) const;
    // Everything received, connections in accept order.
    std::string ReceivedAll() const;

    // True once `predicate` holds (false after `timeoutMs`).
    bool WaitUntil(const std::function<bool(const Snapshot&)>& predicate, int timeoutMs = 10000) const;
    bool WaitForConnections(size_t count, int timeoutMs = 10000) const;
    bool WaitForBytes(size_t connection, size_t count, int timeoutMs = 10000) const;
    bool WaitForClosed(size_t connection, int timeoutMs = 10000) const;

    // Writes `bytes` to the client in one call (blocking until all are
    // taken); false when the connection is closed or the write failed.
    bool SendToClient(size_t connection, const std::string& bytes);
    // Closes the connection: with `reset`, abortively (the client sees a
    // reset instead of an orderly close).
    void CloseConnection(size_t connection, bool reset = false);
    // Bytes that arrived on the connection and were not read (yet).
    size_t Unread(size_t connection) const;
    // True once Unread(connection) is at least `count` (false after
    // `timeoutMs`). Unread bytes announce nothing, so this one polls.
    bool WaitForUnread(size_t connection, size_t count, int timeoutMs = 10000) const;
    // false: stop reading from every connection (data stays in the
    // kernel's buffers, the client's sends eventually block); true: go on.
    void SetReading(bool reading);
    // true: close every connection right after accepting it (a server that
    // is away but still listening); false: serve them again.
    void SetCloseOnAccept(bool close);
    // > 0: every connection accepted from now on is closed that many ms
    // after it was accepted (it is read until then; what arrives later is
    // lost, as with a server that goes away); 0: they stay.
    void SetCloseAfter(int ms);

private:
    struct Connection;

    void Serve();
    void Wake();
    void CloseAllLocked();

    Options m_options;
    unsigned short m_port = 0;
    int m_listener = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    bool m_stopping = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::unique_ptr<Connection>> m_connections;
    bool m_reading = true;
    bool m_closeOnAccept = false;
    int m_closeAfterMs = 0;
};

// A loopback listener whose accept queue is full, so that a further connect
// to Port() stays pending (its handshake is never answered): a log server
// that cannot be reached in time.
class PendingConnectListener {
public:
    PendingConnectListener();
    ~PendingConnectListener();
    PendingConnectListener(const PendingConnectListener&) = delete;
    PendingConnectListener& operator=(const PendingConnectListener&) = delete;
    unsigned short Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    unsigned short m_port = 0;
};

}  // namespace jov::testing
