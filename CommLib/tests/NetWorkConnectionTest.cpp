// The TCP connection of the log channel against a loopback log server:
// connecting, what the owner is told, sending, receiving in 8191-byte
// pieces, and stopping while other threads wait inside the connection.
#include "CTcpConnection.h"

#include "LogServerSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using jov::testing::LogServerSink;
using jov::testing::PendingConnectListener;
using namespace std::chrono_literals;

namespace {

struct Notification {
    int type;
    std::string data;
};

// An owner that records its notifications; like the channel's client it
// can reconnect when the link drops (to another port of the loopback host
// when `reconnectPort` is given).
class Recorder : public CINetWorkClient {
public:
    explicit Recorder(bool reconnect = false, unsigned short reconnectPort = 0)
        : m_reconnect(reconnect), m_reconnectPort(reconnectPort) {}

    int OnNotify(CNetWorkConnection* connection, const char* data, int length, int type) override {
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({type, data != nullptr && length > 0 ? std::string(data, length) : std::string()});
            if (m_closed) ++m_late;
        }
        m_changed.notify_all();
        if (m_onNotify) m_onNotify(connection, type);
        if (m_reconnect && (type == NETWORK_NOTIFY_RECEIVE_FAILED || type == NETWORK_NOTIFY_PEER_CLOSED)) {
            {
                std::lock_guard lock(m_mutex);
                m_reconnecting = true;
            }
            m_changed.notify_all();
            connection->Open(m_reconnectPort != 0 ? "127.0.0.1" : nullptr, m_reconnectPort);
        }
        return 1;
    }

    std::vector<Notification> Seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    bool WaitUntil(const std::function<bool(const std::vector<Notification>&)>& done, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return done(m_seen); });
    }
    bool WaitForType(int type, std::chrono::milliseconds timeout = 10s) {
        return WaitUntil([type](const auto& seen) {
            for (const auto& n : seen) {
                if (n.type == type) return true;
            }
            return false;
        }, timeout);
    }
    bool WaitForReconnecting() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_reconnecting; });
    }
    // From here on every notification counts as late.
    void MarkClosed() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    int Late() {
        std::lock_guard lock(m_mutex);
        return m_late;
    }
    // Runs inside OnNotify, on the calling (mostly the reader) thread.
    std::function<void(CNetWorkConnection*, int)> m_onNotify;

    static std::string Received(const std::vector<Notification>& seen) {
        std::string all;
        for (const auto& n : seen) {
            if (n.type == NETWORK_NOTIFY_RECEIVED) all += n.data;
        }
        return all;
    }

private:
    const bool m_reconnect;
    const unsigned short m_reconnectPort;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notification> m_seen;
    bool m_reconnecting = false;
    bool m_closed = false;
    int m_late = 0;
};

class NetWorkConnection : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        sink_.Start();
    }
    void TearDown() override { WSACleanup(); }

    // A connection with short waits, as the manager makes it.
    std::unique_ptr<CTcpConnection> Make(CINetWorkClient* owner, DWORD connectWait = 1000, DWORD writeWait = 300) {
        auto connection = std::make_unique<CTcpConnection>(owner);
        connection->SetWaits(connectWait, writeWait);
        EXPECT_TRUE(connection->CreateEvents());
        return connection;
    }

    LogServerSink sink_;
};

TEST_F(NetWorkConnection, ConnectsOnceAndReportsIt) {
    Recorder owner;
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    EXPECT_TRUE(connection->IsConnected());
    ASSERT_EQ(1u, owner.Seen().size());
    EXPECT_EQ(NETWORK_NOTIFY_CONNECTED, owner.Seen()[0].type);
    NetWorkAddress address{};
    connection->GetAddress(&address);
    EXPECT_STREQ("127.0.0.1", address.szAddress);
    EXPECT_EQ(sink_.Port(), address.nPort);

    // The same address and port again: nothing happens.
    EXPECT_EQ(0, connection->Open("127.0.0.1", sink_.Port()));
    EXPECT_EQ(0, connection->Open(nullptr, 0));
    EXPECT_TRUE(connection->IsConnected());
    ASSERT_TRUE(sink_.WaitForConnections(1));
    EXPECT_EQ(1u, owner.Seen().size());
    connection->Close();
    EXPECT_EQ(1u, sink_.Connections());
}

TEST_F(NetWorkConnection, RefusedConnectIsReportedAndTheNextSendTriesAgain) {
    unsigned short port = sink_.Port();
    sink_.Stop();
    Recorder owner;
    auto connection = Make(&owner);
    EXPECT_EQ(0, connection->Open("127.0.0.1", port));
    EXPECT_FALSE(connection->IsConnected());
    ASSERT_EQ(1u, owner.Seen().size());
    EXPECT_EQ(NETWORK_NOTIFY_CONNECT_FAILED, owner.Seen()[0].type);

    EXPECT_EQ(0, connection->Send("a\n", 2));
    sink_.Start();
    EXPECT_EQ(1, connection->Send("b\n", 2));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    EXPECT_EQ("b\n", sink_.Received(0));
    EXPECT_EQ(NETWORK_NOTIFY_CONNECTED, owner.Seen().back().type);
}

TEST_F(NetWorkConnection, SendsExactBytesAndNothingForAnEmptyBlock) {
    Recorder owner;
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    EXPECT_EQ(1, connection->Send("", 0));
    const std::string block("one\0two\n", 8);
    EXPECT_EQ(1, connection->Send(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(sink_.WaitForBytes(0, block.size()));
    EXPECT_EQ(block, sink_.Received(0));
    EXPECT_EQ(0, connection->Send(nullptr, 3));
    EXPECT_EQ(0, connection->Send("x", -1));
}

TEST_F(NetWorkConnection, ReceivesAtMost8191BytesAtATime) {
    Recorder owner;
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    ASSERT_TRUE(sink_.WaitForConnections(1));
    std::string block(8191 + 100, 'r');
    block[8190] = 'A';
    block[8191] = 'B';
    ASSERT_TRUE(sink_.SendToClient(0, block));
    ASSERT_TRUE(owner.WaitUntil([&](const auto& seen) { return Recorder::Received(seen).size() >= block.size(); }));
    std::vector<std::string> pieces;
    for (const auto& n : owner.Seen()) {
        if (n.type == NETWORK_NOTIFY_RECEIVED) pieces.push_back(n.data);
    }
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ(8191u, pieces[0].size());
    EXPECT_EQ('A', pieces[0].back());
    EXPECT_EQ('B', pieces[1].front());
    EXPECT_EQ(block, pieces[0] + pieces[1]);
}

// A server that sends without end is read at a bounded pace, whatever it
// sends: after a burst the reader takes one read per interval, and the rest
// waits in the server's socket (its sends block) instead of keeping the
// reader, and a core, busy. Slower machines only read less.
TEST_F(NetWorkConnection, AServerThatSendsWithoutEndIsReadAtABoundedPace) {
    Recorder owner;
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    ASSERT_TRUE(sink_.WaitForConnections(1));
    auto reads = [](const std::vector<Notification>& seen) {
        size_t count = 0;
        for (const auto& n : seen) count += n.type == NETWORK_NOTIFY_RECEIVED;
        return count;
    };
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string junk(1 << 20, 'g');
        while (flooding && sink_.SendToClient(0, junk)) {
        }
    });
    constexpr size_t kReads = CTcpConnection::kReadBurst + 300;
    EXPECT_TRUE(owner.WaitUntil([&](const auto& seen) { return reads(seen) >= kReads; }, 60s));
    const size_t taken = reads(owner.Seen());
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(taken, CTcpConnection::kReadBurst + static_cast<size_t>(elapsed) / CTcpConnection::kReadInterval + 1)
        << elapsed << " ms";
    flooding = false;
    // Closing with unread bytes resets the link, which ends the flood's send.
    connection->Close();
    flood.join();
}

TEST_F(NetWorkConnection, PeerCloseAndResetAreReported) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        LogServerSink sink;
        sink.Start();
        Recorder owner;
        auto connection = Make(&owner);
        ASSERT_EQ(1, connection->Open("127.0.0.1", sink.Port()));
        ASSERT_TRUE(sink.WaitForConnections(1));
        sink.CloseConnection(0, reset);
        ASSERT_TRUE(owner.WaitForType(NETWORK_NOTIFY_PEER_CLOSED));
        EXPECT_FALSE(connection->IsConnected());
        // Down: the next send connects again first.
        EXPECT_EQ(1, connection->Send("z\n", 2));
        ASSERT_TRUE(sink.WaitForBytes(1, 2));
        connection->Close();
    }
}

// The owner reconnects from inside the close notification, that is on the
// reader thread, which also handles the connect events: the new link must
// still be seen at once, reported as connected, and lose nothing the server
// says first.
TEST_F(NetWorkConnection, ReconnectOnTheReaderThreadSeesItsOwnConnect) {
    LogServerSink sink(LogServerSink::Options{.receiveBuffer = 0, .greeting = "hello"});
    sink.Start();
    Recorder owner(/*reconnect=*/true);
    // The channel's own connect wait: sitting it out would show.
    auto connection = Make(&owner, 3000, 3000);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink.Port()));
    ASSERT_TRUE(owner.WaitUntil([](const auto& seen) { return Recorder::Received(seen) == "hello"; }));

    auto start = std::chrono::steady_clock::now();
    sink.CloseConnection(0);
    auto afterClose = [](const std::vector<Notification>& seen) {
        std::vector<int> types;
        bool closed = false;
        for (const auto& n : seen) {
            if (n.type == NETWORK_NOTIFY_PEER_CLOSED) closed = true;
            else if (closed && n.type != NETWORK_NOTIFY_RECEIVED) types.push_back(n.type);
        }
        return types;
    };
    ASSERT_TRUE(owner.WaitUntil([&](const auto& seen) { return !afterClose(seen).empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_EQ(std::vector<int>{NETWORK_NOTIFY_CONNECTED}, afterClose(owner.Seen()));
    EXPECT_TRUE(connection->IsConnected());

    // The greeting of the new link arrives, and a send uses that link
    // instead of opening yet another one.
    ASSERT_TRUE(owner.WaitUntil([](const auto& seen) { return Recorder::Received(seen) == "hellohello"; }));
    EXPECT_EQ(1, connection->Send("x\n", 2));
    ASSERT_TRUE(sink.WaitForBytes(1, 2));
    EXPECT_EQ("x\n", sink.Received(1));
    EXPECT_EQ(2u, sink.Connections());
    connection->Close();
}

TEST_F(NetWorkConnection, TooLongAddressIsRefusedWithoutTouchingTheStoredOne) {
    Recorder owner;
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    const std::string tooLong = "127.000.000.0001";  // 16 characters
    EXPECT_EQ(0, connection->Open(tooLong.c_str(), sink_.Port()));
    EXPECT_EQ(0, connection->Open(std::string(4096, '9').c_str(), 1));
    NetWorkAddress address{};
    connection->GetAddress(&address);
    EXPECT_STREQ("127.0.0.1", address.szAddress);
    EXPECT_EQ(sink_.Port(), address.nPort);
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(NetWorkConnection, UnreachableServerFailsAfterTheConnectWait) {
    PendingConnectListener unreachable;
    Recorder owner;
    auto connection = Make(&owner, 300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, connection->Open("127.0.0.1", unreachable.Port()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 2000ms);
    ASSERT_FALSE(owner.Seen().empty());
    EXPECT_EQ(NETWORK_NOTIFY_CONNECT_FAILED, owner.Seen().back().type);
}

TEST_F(NetWorkConnection, PeerThatNeverReadsFailsTheSendAfterTheWriteWait) {
    LogServerSink slow(LogServerSink::Options{.receiveBuffer = 4096, .greeting = {}});
    slow.Start();
    slow.SetReading(false);
    Recorder owner;
    auto connection = Make(&owner, 1000, 200);
    ASSERT_EQ(1, connection->Open("127.0.0.1", slow.Port()));
    std::string big(32 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, connection->Send(big.data(), static_cast<int>(big.size())));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Close is not held up by the full buffers.
    start = std::chrono::steady_clock::now();
    connection->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(NetWorkConnection, CloseWakesASendWaitingForRoom) {
    LogServerSink slow(LogServerSink::Options{.receiveBuffer = 4096, .greeting = {}});
    slow.Start();
    slow.SetReading(false);
    Recorder owner;
    // Waits of the channel itself: Close must not sit them out.
    auto connection = Make(&owner, 3000, 3000);
    ASSERT_EQ(1, connection->Open("127.0.0.1", slow.Port()));
    std::string big(32 << 20, 'x');
    int result = 99;
    std::thread sender([&] { result = connection->Send(big.data(), static_cast<int>(big.size())); });
    // Bytes pile up at the peer: the sender is about to wait for room.
    ASSERT_TRUE(slow.WaitForConnections(1));
    ASSERT_TRUE(slow.WaitForUnread(0, 1));
    auto start = std::chrono::steady_clock::now();
    connection->Close();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_NE(1, result);
}

// The socket is non-blocking, so closing it with bytes the peer never took
// must not wait for them (Windows never lingers there; the connection sets a
// linger time of 1 s).
TEST_F(NetWorkConnection, CloseWithUnsentBytesDoesNotLinger) {
    LogServerSink slow(LogServerSink::Options{.receiveBuffer = 4096, .greeting = {}});
    slow.Start();
    slow.SetReading(false);
    Recorder owner;
    auto connection = Make(&owner, 1000, 100);
    ASSERT_EQ(1, connection->Open("127.0.0.1", slow.Port()));
    std::string big(32 << 20, 'x');
    ASSERT_EQ(0, connection->Send(big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(slow.WaitForUnread(0, 1));
    auto start = std::chrono::steady_clock::now();
    connection->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

// Close from inside OnNotify runs on the reader thread, which it cannot
// wait for: it is refused (an error is logged) and the link stays up.
TEST_F(NetWorkConnection, CloseFromInsideANotificationIsRefused) {
    Recorder owner;
    owner.m_onNotify = [](CNetWorkConnection* connection, int type) {
        if (type == NETWORK_NOTIFY_RECEIVED) connection->Close();
    };
    auto connection = Make(&owner);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    ASSERT_TRUE(sink_.WaitForConnections(1));
    ASSERT_TRUE(sink_.SendToClient(0, "one"));
    ASSERT_TRUE(owner.WaitUntil([](const auto& seen) { return Recorder::Received(seen) == "one"; }));
    ASSERT_TRUE(sink_.SendToClient(0, "two"));
    ASSERT_TRUE(owner.WaitUntil([](const auto& seen) { return Recorder::Received(seen) == "onetwo"; }));
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(1, connection->Send("x\n", 2));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    EXPECT_EQ("x\n", sink_.Received(0));
    connection->Close();
    EXPECT_TRUE(sink_.WaitForClosed(0));
    EXPECT_EQ(1u, sink_.Connections());
}

TEST_F(NetWorkConnection, CloseInterruptsAReconnectOnTheReaderThreadAndEndsNotifications) {
    // The reconnect goes to a server that never answers the handshake.
    PendingConnectListener unreachable;
    Recorder owner(/*reconnect=*/true, unreachable.Port());
    // The channel's own connect wait: the reconnect below would sit it out.
    auto connection = Make(&owner, 3000, 3000);
    ASSERT_EQ(1, connection->Open("127.0.0.1", sink_.Port()));
    sink_.Stop();  // the reader sees the close and reconnects, in vain
    ASSERT_TRUE(owner.WaitForReconnecting());
    auto start = std::chrono::steady_clock::now();
    connection->Close();
    owner.MarkClosed();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // Nothing reaches the owner after Close, and the connection stays shut.
    EXPECT_EQ(0, connection->Send("x\n", 2));
    EXPECT_EQ(0, connection->Open("127.0.0.1", sink_.Port()));
    EXPECT_EQ(0, owner.Late());
}

TEST(NetWorkConnectionText, DescribesTheLastSocketError) {
    struct Case {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {WSAECONNRESET, "WSAECONNRESET Connection dropped.."},
        {WSAENOTSOCK, " WSAENOTSOCK\tThe descriptor s is not a socket."},
        {WSAEWOULDBLOCK, " WSAEWOULDBLOCK\tThe socket is marked as nonblocking and the receive operation would block.\t"},
        {WSAENOTCONN, "WSAENOTCONN\tThe socket is not connected."},
        {WSANOTINITIALISED, "WSANOTINITIALISED: A successful WSAStartup call must occur before using this function."},
        {WSAECONNREFUSED, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        WSASetLastError(c.error);
        EXPECT_EQ(c.text, CNetWorkConnection::GetLastSocketErrorText()) << c.error;
    }
    WSASetLastError(WSAEMSGSIZE);
    EXPECT_EQ(0u, CNetWorkConnection::GetLastSocketErrorText().find("WSAEMSGSIZE\t"));
}

}  // namespace
