// TCP sockets as handles and event selection: what is recorded when, what a
// reset of the event keeps, and how errors come out.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A plain loopback listener (the peer side is not under test).
class Listener {
public:
    // Binds with port 0, so the system picks a free port and parallel runs do not collide;
    // getsockname then reads back which one it was. Once listen has run, the kernel completes
    // connections by itself, which lets a test connect first and call Accept later on the same
    // thread.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, ::listen(fd_, 16));
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        // Close leaves -1 behind, so a descriptor that was closed early is not closed a second
        // time here, when its number may already belong to something else.
        if (fd_ >= 0) ::close(fd_);
    }
    unsigned short Port() const { return port_; }
    // Blocks until a connection is there. The descriptor it returns belongs to the caller, and the
    // tests close it themselves.
    int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    // Frees the port: nothing listens there afterwards.
    void Close() {
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

// Port and address are both in network byte order: htons converts the port, and inet_addr already
// returns its result that way.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    return address;
}

// Gives each test a started Winsock, one event and one unconnected socket tied to it. Tests cause
// something on the peer side and then read through Next or Collect what was recorded for the
// socket.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        event_ = WSACreateEvent();
        ASSERT_NE(WSA_INVALID_EVENT, event_);
        socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        ASSERT_NE(INVALID_SOCKET, socket_);
        // Selecting events also switches the socket to non-blocking mode. That is why connect,
        // send and recv in the tests report WSAEWOULDBLOCK instead of waiting.
        ASSERT_EQ(0, WSAEventSelect(socket_, event_, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE));
    }
    void TearDown() override {
        // A test that closes the socket itself must set socket_ to INVALID_SOCKET, or it would be
        // closed twice.
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        WSACloseEvent(event_);
        WSACleanup();
    }

    // Only starts the connection; its outcome arrives later as FD_CONNECT. An immediate success is
    // accepted as well as WSAEWOULDBLOCK, while another error fails the test.
    void Connect(unsigned short port) {
        sockaddr_in address = Loopback(port);
        int result = connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (result == SOCKET_ERROR) {
            ASSERT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
        }
    }

    // Waits for the event, then hands out what was recorded.
    WSANETWORKEVENTS Next(DWORD milliseconds = 5000) {
        WSANETWORKEVENTS events{};
        // On a time-out the zeroed structure goes back, so callers read lNetworkEvents == 0 as
        // "nothing came".
        if (WSAWaitForMultipleEvents(1, &event_, FALSE, milliseconds, FALSE) != WSA_WAIT_EVENT_0) return events;
        // Passing the event along makes this call clear the record and reset the event together,
        // so the following Next reports only what is new.
        EXPECT_EQ(0, WSAEnumNetworkEvents(socket_, event_, &events));
        return events;
    }

    // Collects events until `wanted` were all seen.
    long Collect(long wanted, WSANETWORKEVENTS* last = nullptr) {
        long seen = 0;
        // The wanted events may come in one round or in several. With FD_CONNECT (16) and FD_WRITE
        // (2) wanted is 18: a first round with 16 alone goes on, and a second with 2 makes 18 and
        // ends the loop.
        for (int i = 0; i < 10 && (seen & wanted) != wanted; ++i) {
            WSANETWORKEVENTS events = Next();
            // A round that timed out ends the collecting, so a missing event costs one wait of
            // five seconds and not ten.
            if (events.lNetworkEvents == 0) break;
            seen |= events.lNetworkEvents;
            if (last) {
                for (int bit = 0; bit < FD_MAX_EVENTS; ++bit) {
                    // Error codes are indexed by bit number and copied only for events of this
                    // round. Copying the whole array would let a later round's zero wipe out an
                    // error recorded earlier.
                    if (events.lNetworkEvents & (1L << bit)) last->iErrorCode[bit] = events.iErrorCode[bit];
                }
                last->lNetworkEvents |= events.lNetworkEvents;
            }
        }
        return seen;
    }

    WSAEVENT event_ = WSA_INVALID_EVENT;
    SOCKET socket_ = INVALID_SOCKET;
};

// Uses no fixture, because the fixture's SetUp would call WSAStartup. It relies on no start being
// open in the process, which holds as TearDown pairs each start with a WSACleanup.
TEST(WinsockStart, SocketsNeedAStart) {
    EXPECT_EQ(INVALID_SOCKET, WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
    EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
}

TEST_F(Winsock, ConnectIsReportedWithTheFirstWrite) {
    Listener listener;
    Connect(listener.Port());
    WSANETWORKEVENTS events{};
    // The exact comparison also shows that neither FD_READ nor FD_CLOSE was recorded along with
    // the connect.
    EXPECT_EQ(FD_CONNECT | FD_WRITE, Collect(FD_CONNECT | FD_WRITE, &events));
    EXPECT_EQ(0, events.iErrorCode[FD_CONNECT_BIT]);
    // Handed out: nothing more is recorded while nothing happens.
    EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &event_, FALSE, 50, FALSE));
}

// Opening a listener and closing it again yields a port number that was free a moment ago, so the
// connect meets a port without a listener.
TEST_F(Winsock, RefusedConnectComesAsConnectEventWithItsError) {
    Listener listener;
    unsigned short port = listener.Port();
    listener.Close();
    Connect(port);
    WSANETWORKEVENTS events{};
    EXPECT_EQ(FD_CONNECT, Collect(FD_CONNECT, &events) & FD_CONNECT);
    EXPECT_EQ(WSAECONNREFUSED, events.iErrorCode[FD_CONNECT_BIT]);
    EXPECT_EQ(0, events.lNetworkEvents & FD_WRITE);
}

TEST_F(Winsock, ReadIsRecordedAgainOnlyAfterARecv) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Takes the events of the connect out of the way, so that the next one recorded comes from the
    // write below.
    Collect(FD_CONNECT | FD_WRITE);

    ASSERT_EQ(6, ::write(peer, "abcdef", 6));
    EXPECT_EQ(FD_READ, Next().lNetworkEvents);
    // More data before any recv: no second FD_READ.
    ASSERT_EQ(3, ::write(peer, "ghi", 3));
    EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &event_, FALSE, 50, FALSE));
    // A partial recv re-enables it: data is still waiting.
    char buffer[16] = {};
    // Takes "abcd" of the nine bytes sent, which leaves the five bytes "efghi" for the second
    // recv.
    EXPECT_EQ(4, recv(socket_, buffer, 4, 0));
    EXPECT_EQ(FD_READ, Next().lNetworkEvents);
    EXPECT_EQ(5, recv(socket_, buffer, sizeof buffer, 0));
    EXPECT_EQ("efghi", std::string(buffer, 5));
    // Drained: nothing to read, recv says it would block.
    EXPECT_EQ(SOCKET_ERROR, recv(socket_, buffer, sizeof buffer, 0));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    ::close(peer);
}

// The peer writes and closes at once, so data and end of stream may both be waiting before the
// first look. FD_READ must still come alone, and FD_CLOSE only after recv has taken the data.
TEST_F(Winsock, CloseComesAfterTheDataBeforeIt) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    Collect(FD_CONNECT | FD_WRITE);
    ASSERT_EQ(2, ::write(peer, "xy", 2));
    ::close(peer);
    EXPECT_EQ(FD_READ, Next().lNetworkEvents);
    char buffer[8];
    EXPECT_EQ(2, recv(socket_, buffer, sizeof buffer, 0));
    WSANETWORKEVENTS events = Next();
    EXPECT_EQ(FD_CLOSE, events.lNetworkEvents);
    // Error 0 marks an orderly close, as opposed to the reset tested next; recv then returns 0 for
    // the end of the stream.
    EXPECT_EQ(0, events.iErrorCode[FD_CLOSE_BIT]);
    EXPECT_EQ(0, recv(socket_, buffer, sizeof buffer, 0));
}

TEST_F(Winsock, ResetByPeerIsACloseWithItsError) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    Collect(FD_CONNECT | FD_WRITE);
    // Lingering switched on with a time of zero makes close abort the connection with a reset
    // instead of ending it in order.
    linger abortive{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(peer);
    WSANETWORKEVENTS events = Next();
    EXPECT_EQ(FD_CLOSE, events.lNetworkEvents);
    EXPECT_EQ(WSAECONNRESET, events.iErrorCode[FD_CLOSE_BIT]);
}

// A reset that comes while a read is still recorded (the owner has not
// called recv yet) is not seen by the read side; the send that runs into it
// records the close, so an owner waiting for FD_CLOSE is not left believing
// the link is up.
TEST_F(Winsock, SendIntoAResetLinkRecordsTheCloseOnce) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    Collect(FD_CONNECT | FD_WRITE);
    ASSERT_EQ(1, ::write(peer, "x", 1));
    // FD_READ is handed out here but deliberately not followed by a recv, so the read side stays
    // switched off when the reset arrives.
    EXPECT_EQ(FD_READ, Next().lNetworkEvents);
    linger abortive{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(peer);
    int result = 0;
    // The reset may take a moment to reach this socket, so early sends can still succeed. The loop
    // repeats until one fails, with 1000 tries as the limit.
    for (int i = 0; i < 1000 && result != SOCKET_ERROR; ++i) result = send(socket_, "ab", 2, 0);
    ASSERT_EQ(SOCKET_ERROR, result);
    EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
    WSANETWORKEVENTS events = Next();
    EXPECT_EQ(FD_CLOSE, events.lNetworkEvents & FD_CLOSE);
    EXPECT_EQ(WSAECONNRESET, events.iErrorCode[FD_CLOSE_BIT]);
    // Once only, as for a close the read side sees.
    EXPECT_EQ(SOCKET_ERROR, send(socket_, "ab", 2, 0));
    EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &event_, FALSE, 50, FALSE));
}

TEST_F(Winsock, WriteIsRecordedWhenRoomComesBackAfterABlockedSend) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    Collect(FD_CONNECT | FD_WRITE);
    // Fill both buffers: the peer does not read.
    std::string block(1 << 16, 'z');
    int result = 0;
    size_t total = 0;
    for (int i = 0; i < 10000 && result != SOCKET_ERROR; ++i) {
        // A send may take only part of the block, so the count it returns is added up and not the
        // block size. The reader below needs the exact total.
        result = send(socket_, block.data(), static_cast<int>(block.size()), 0);
        if (result > 0) total += static_cast<size_t>(result);
    }
    ASSERT_EQ(SOCKET_ERROR, result);
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    // With the buffers full there is no room to report, so FD_WRITE must stay away until the peer
    // reads.
    EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &event_, FALSE, 50, FALSE));
    // The peer reads everything: room again, FD_WRITE comes.
    std::thread reader([&] {
        std::string sink(1 << 16, '\0');
        size_t read = 0;
        // Stops at exactly the number of bytes sent: the peer descriptor is blocking and stays
        // connected, so one more read would wait forever and hang the join.
        while (read < total) {
            ssize_t n = ::read(peer, sink.data(), sink.size());
            if (n <= 0) break;
            read += static_cast<size_t>(n);
        }
    });
    EXPECT_EQ(FD_WRITE, Next().lNetworkEvents & FD_WRITE);
    // The thread uses peer, total and the descriptor by reference, so it has to end before the
    // descriptor is closed and the locals go away.
    reader.join();
    ::close(peer);
}

TEST_F(Winsock, ResettingTheEventKeepsWhatWasRecorded) {
    Listener listener;
    Connect(listener.Port());
    int peer = listener.Accept();
    Collect(FD_CONNECT | FD_WRITE);
    ASSERT_EQ(1, ::write(peer, "q", 1));
    ASSERT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(1, &event_, FALSE, 5000, FALSE));
    EXPECT_TRUE(WSAResetEvent(event_));
    // Still recorded, so still signalled, also for the plain wait.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event_, 0));
    WSANETWORKEVENTS events{};
    EXPECT_EQ(0, WSAEnumNetworkEvents(socket_, event_, &events));
    EXPECT_EQ(FD_READ, events.lNetworkEvents);
    ::close(peer);
}

TEST_F(Winsock, SetEventWakesAWaiterOnAnotherThread) {
    // Starts with a value other than WSA_WAIT_EVENT_0, so a match below can only come from the
    // waiter.
    std::atomic<DWORD> result{0xdead};
    std::thread waiter([&] { result = WSAWaitForMultipleEvents(1, &event_, FALSE, WSA_INFINITE, FALSE); });
    // It does not matter whether the waiter is already waiting: the event stays signalled, so a
    // thread that starts late returns at once.
    EXPECT_TRUE(WSASetEvent(event_));
    waiter.join();
    EXPECT_EQ(WSA_WAIT_EVENT_0, result.load());
    // Manual reset: signalled until reset.
    EXPECT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(1, &event_, FALSE, 0, FALSE));
    EXPECT_TRUE(WSAResetEvent(event_));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<DWORD>(WSA_WAIT_TIMEOUT), WSAWaitForMultipleEvents(1, &event_, FALSE, 100, FALSE));
    // Asks for 90 ms of the 100 ms wait, leaving room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST_F(Winsock, AClosedSocketIsGoneForGood) {
    SOCKET closed = socket_;
    EXPECT_EQ(0, closesocket(closed));
    // Keeps TearDown from closing the handle again; the copy in closed is used for the calls that
    // must fail.
    socket_ = INVALID_SOCKET;
    char byte = 0;
    EXPECT_EQ(SOCKET_ERROR, send(closed, &byte, 1, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, closesocket(closed));
    WSANETWORKEVENTS events{};
    EXPECT_EQ(SOCKET_ERROR, WSAEnumNetworkEvents(closed, event_, &events));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    // A new socket never gets the old handle.
    SOCKET next = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    EXPECT_NE(closed, next);
    closesocket(next);
}

// Covers a negative length, a null result pointer, an event count of zero, a send before any
// connect and a switch back to blocking mode.
TEST_F(Winsock, BadArgumentsFailClearly) {
    char byte = 0;
    EXPECT_EQ(SOCKET_ERROR, send(socket_, &byte, -1, 0));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
    EXPECT_EQ(SOCKET_ERROR, WSAEnumNetworkEvents(socket_, event_, nullptr));
    EXPECT_EQ(WSAEFAULT, WSAGetLastError());
    EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(0, &event_, FALSE, 0, FALSE));
    // Not connected yet.
    EXPECT_EQ(SOCKET_ERROR, send(socket_, &byte, 1, 0));
    // Only requires that some error is set; which one an unconnected send reports is left open.
    EXPECT_NE(0, WSAGetLastError());
    // Zero with FIONBIO asks for blocking mode, which is refused while event selection is active
    // on the socket.
    u_long blocking = 0;
    EXPECT_EQ(SOCKET_ERROR, ioctlsocket(socket_, FIONBIO, &blocking));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
}

}  // namespace
