// The owner of the socket at the other end of an accepted loopback
// connection, asked of each source: the kernel's socket diagnostics, the
// socket tables, and both as the servers ask.
#include <windows.h>
#include <LoopbackPeer.h>

#include "AnotherUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using jov::testing::AnotherUser;
using jov::testing::LoopbackRoute;

// Makes loopback TCP connections and asks whether the socket at the other end belongs to the
// current user, once for each source of that answer. A Listener accepts; the client side is opened
// either by this process or by another user, along routes that give the target and, where set, the
// source address and port. The accepted descriptor then goes to Ours, which picks the function for
// the source under test. Since the tests are parameterised, every one runs for all three sources,
// except that diagnostics are skipped on a kernel without them.
enum class Source { Servers, Diagnostics, Tables };

// Becomes the last part of the test's name, so the strings must be unique and hold only letters,
// digits or underscores.
std::string Name(const testing::TestParamInfo<Source>& info) {
    switch (info.param) {
        case Source::Servers: return "AsTheServersAsk";
        case Source::Diagnostics: return "SocketDiagnostics";
        case Source::Tables: return "SocketTables";
    }
    return "Unknown";
}

// Test names and failures say the source.
void PrintTo(Source source, std::ostream* out) {
    *out << (source == Source::Servers ? "as the servers ask" : source == Source::Diagnostics ? "socket diagnostics"
                                                                                               : "socket tables");
}

// One switch for all sources, so the tests state their expectation once. The server case passes no
// source and leaves the choice to the function.
BOOL Ours(int connection, Source source) {
    switch (source) {
        case Source::Servers: return IsLoopbackPeerOfCurrentUser(connection);
        case Source::Diagnostics:
            return JovIsLoopbackPeerOfCurrentUserBy(connection, JovLoopbackPeerSource::SocketDiagnostics);
        case Source::Tables: return JovIsLoopbackPeerOfCurrentUserBy(connection, JovLoopbackPeerSource::SocketTables);
    }
    return FALSE;
}

// Probes by opening such a socket: creation fails if the kernel does not offer the protocol.
bool KernelHasSocketDiagnostics() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A listener on a loopback address ("127.0.0.1" or "::1") and a port the
// system picks; connections are accepted one at a time.
class Listener {
public:
    // A colon occurs in IPv6 text but not in IPv4, which is enough to tell the two families apart.
    explicit Listener(const std::string& address) : v6_(address.find(':') != std::string::npos) {
        fd_ = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port stays 0 and bind lets the system choose one; getsockname later reads
        // it back into the same storage.
        sockaddr_storage where{};
        socklen_t size = 0;
        if (v6_) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(where);
            in6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
            size = sizeof in6;
        } else {
            auto& in = reinterpret_cast<sockaddr_in&>(where);
            in.sin_family = AF_INET;
            ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
            size = sizeof in;
        }
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&where), size)) << address;
        // The backlog holds connections that are complete but not yet accepted. The tests connect
        // first and accept afterwards, in one case after a whole list of routes.
        EXPECT_EQ(0, ::listen(fd_, 64));
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size);
        port_ = ntohs(v6_ ? reinterpret_cast<sockaddr_in6&>(where).sin6_port
                          : reinterpret_cast<sockaddr_in&>(where).sin_port);
    }
    ~Listener() { ::close(fd_); }
    unsigned short Port() const { return port_; }
    // Blocks until a connection is queued, and returns -1 on failure. Close-on-exec is asked for
    // again because an accepted socket does not inherit it.
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    bool v6_;
    int fd_ = -1;
    unsigned short port_ = 0;
};

// The peer of an accepted connection as "address:port".
std::string PeerOf(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    }
    const auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in6.sin6_port));
}

// The peer address a route shows to the server, for the route's local port.
std::string PeerOf(const LoopbackRoute& route, unsigned short localPort) {
    std::string address = route.from;
    if (address.empty()) address = route.to.rfind("::ffff:", 0) == 0 ? route.to.substr(7) : route.to;
    return address + ":" + std::to_string(localPort);
}

// Connects along `route` as this process; the socket or -1.
int ConnectAlong(const LoopbackRoute& route) {
    sockaddr_storage from{}, to{};
    // Returns the address length, or 0 for text that does not parse; bind or connect then fails on
    // that length and the caller gets -1.
    auto fill = [](const std::string& text, unsigned short port, sockaddr_storage& storage) -> socklen_t {
        if (text.find(':') == std::string::npos) {
            auto& in = reinterpret_cast<sockaddr_in&>(storage);
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            return ::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1 ? sizeof in : 0;
        }
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        return ::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1 ? sizeof in6 : 0;
    };
    const socklen_t toSize = fill(route.to, route.toPort, to);
    // The family comes from the target, so a route's source address has to be of the same family.
    // A mapped target contains a colon and so gets an IPv6 socket.
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!route.from.empty()) {
        const socklen_t fromSize = fill(route.from, route.fromPort, from);
        // Binding must come before connect, which would otherwise choose the source address and
        // port itself.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), fromSize) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), toSize) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class KernelLoopbackPeer : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running. The other two sources do not depend
        // on this probe.
        if (GetParam() == Source::Diagnostics && !KernelHasSocketDiagnostics())
            GTEST_SKIP() << "this kernel has no socket diagnostics (NETLINK_SOCK_DIAG)";
    }
};

// The user's own connections, whatever way they take, are its own.
TEST_P(KernelLoopbackPeer, TheUsersOwnConnectionsAreItsOwn) {
    Listener v4("127.0.0.1");
    Listener v6("::1");
    const std::vector<LoopbackRoute> routes = {
        {"a plain connection", "", 0, "127.0.0.1", v4.Port()},
        {"from the listening port of 127.0.0.2", "127.0.0.2", v4.Port(), "127.0.0.1", v4.Port()},
        {"from an IPv6 socket", "", 0, "::ffff:127.0.0.1", v4.Port()},
        {"to ::1", "", 0, "::1", v6.Port()},
    };
    for (const LoopbackRoute& route : routes) {
        SCOPED_TRACE(testing::PrintToString(route));
        // Connecting before accepting works in one thread, because the kernel completes the
        // connection into the listener's backlog.
        const int client = ConnectAlong(route);
        ASSERT_GE(client, 0);
        const int accepted = (route.to == "::1" ? v6 : v4).Accept();
        ASSERT_GE(accepted, 0);
        EXPECT_TRUE(Ours(accepted, GetParam()));
        ::close(accepted);
        ::close(client);
    }
}

// Every way another user reaches the port, including those that share the
// ports of one of the user's own sockets, is another user's.
TEST_P(KernelLoopbackPeer, ConnectionsOfAnotherUserAreNotOurs) {
    if (AnotherUser::Id() == 0) GTEST_SKIP() << AnotherUser::SkipReason();
    Listener v4("127.0.0.1");
    Listener v6("::1");
    jov::testing::PlayerSocketTo player(v4.Port());
    // The colliding routes are built from this port, so the test cannot go on without one.
    ASSERT_NE(0, player.LocalPort());
    std::vector<LoopbackRoute> routes = jov::testing::CollidingRoutes(v4.Port(), player.LocalPort());
    // The one route to the IPv6 listener; the rest are accepted from v4. Added before AnotherUser
    // is made, so that its connections and ports match this list by index.
    routes.push_back({"to ::1", "", 0, "::1", v6.Port()});

    AnotherUser other(routes);
    // Fatal on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(routes.size(), other.LocalPorts().size());
    std::vector<std::string> expected;
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_NE(0, other.LocalPorts()[i]) << "the route could not be taken: " << testing::PrintToString(routes[i]);
        expected.push_back(PeerOf(routes[i], other.LocalPorts()[i]));
    }
    // Accepted in the order they connected: the IPv6 listener's last.
    for (size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(routes[i]));
        const int accepted = (routes[i].to == "::1" ? v6 : v4).Accept();
        ASSERT_GE(accepted, 0);
        // Confirms that this is the connection of route i before judging it; otherwise a refusal
        // could be about a different socket.
        EXPECT_EQ(expected[i], PeerOf(accepted));
        EXPECT_FALSE(Ours(accepted, GetParam()));
        ::close(accepted);
    }
    // The user's own connection meanwhile is still its own.
    const int client = ConnectAlong(routes[0]);
    // Made after the loop has emptied the queue, so the next accept on v4 returns this connection.
    // It guards against a source that simply answers no to everything.
    ASSERT_GE(client, 0);
    const int accepted = v4.Accept();
    EXPECT_TRUE(Ours(accepted, GetParam()));
    ::close(accepted);
    ::close(client);
}

// A socket its owner has closed belongs to no process: as root, what is
// left of it would otherwise read as root's.
TEST_P(KernelLoopbackPeer, APeerThatClosedItsSocketIsNobodys) {
    Listener listener("127.0.0.1");
    const int client = ConnectAlong({"a plain connection", "", 0, "127.0.0.1", listener.Port()});
    ASSERT_GE(client, 0);
    // Accepted while the client is still open, so the descriptor is a proper connection and
    // closing the client is the one thing that changes before the question.
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    ::close(client);
    EXPECT_FALSE(Ours(accepted, GetParam()));
    ::close(accepted);
}

TEST_P(KernelLoopbackPeer, AnythingButAConnectedTcpSocketIsNobodys) {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    // Of the right family and type but never connected, so it has no peer. The other two cases are
    // an invalid descriptor and a connected socket that is not TCP.
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int fd : {-1, pair[0], unconnected}) EXPECT_FALSE(Ours(fd, GetParam())) << fd;
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(unconnected);
}

// Name supplies the suffix, giving for example
// EachSource/KernelLoopbackPeer.APeerThatClosedItsSocketIsNobodys/SocketTables. A new source needs
// an entry here as well as in the switches above.
INSTANTIATE_TEST_SUITE_P(EachSource, KernelLoopbackPeer,
                         testing::Values(Source::Servers, Source::Diagnostics, Source::Tables), Name);

}  // namespace
