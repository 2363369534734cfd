#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One side of a connection: an IPv4 address in the first 4 bytes of
// `address` (network order), or an IPv6 address in all 16.
struct Endpoint {
    int family = AF_UNSPEC;
    unsigned char address[16] = {};
    unsigned short port = 0;  // host order
};

bool operator==(const Endpoint& a, const Endpoint& b) {
    return a.family == b.family && a.port == b.port &&
           std::memcmp(a.address, b.address, a.family == AF_INET ? 4 : 16) == 0;
}

// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) is that IPv4 address:
// an IPv6 socket connected to 127.0.0.1 is listed with the mapped form.
Endpoint Plain(Endpoint endpoint) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (endpoint.family == AF_INET6 && std::memcmp(endpoint.address, kMapped, sizeof kMapped) == 0) {
        endpoint.family = AF_INET;
        std::memmove(endpoint.address, endpoint.address + 12, 4);
        std::memset(endpoint.address + 4, 0, 12);
    }
    return endpoint;
}

bool FromSockaddr(const sockaddr_storage& storage, Endpoint& endpoint) {
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        endpoint.family = AF_INET;
        std::memcpy(endpoint.address, &in.sin_addr, 4);
        endpoint.port = ntohs(in.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        endpoint.family = AF_INET6;
        std::memcpy(endpoint.address, &in6.sin6_addr, 16);
        endpoint.port = ntohs(in6.sin6_port);
    } else {
        return false;
    }
    endpoint = Plain(endpoint);
    return true;
}

// The connection as the peer's socket sees it: its own end first.
struct Connection {
    Endpoint peer;   // the socket we look for is bound here...
    Endpoint local;  // ...and connected here (our end)
};

bool ConnectionOf(int fd, Connection& connection) {
    sockaddr_storage peer{}, local{};
    socklen_t peerSize = sizeof peer, localSize = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        return false;
    if (!FromSockaddr(peer, connection.peer) || !FromSockaddr(local, connection.local)) return false;
    return connection.peer.family == connection.local.family && connection.peer.port != 0 &&
           connection.local.port != 0;
}

// What a source found out about the peer's socket.
enum class Finding {
    Ours,      // held by a process of our effective user
    NotOurs,   // another user's, or held by no process
    Unknown,   // not found, or the source could not be asked
};

// The states of a client's socket that still takes part in a connection.
// A listener, a TIME_WAIT or a half-open request is never the peer.
bool ConnectedState(unsigned state) {
    switch (state) {
        case TCP_ESTABLISHED:
        case TCP_FIN_WAIT1:
        case TCP_FIN_WAIT2:
        case TCP_CLOSE_WAIT:
        case TCP_LAST_ACK:
        case TCP_CLOSING:
            return true;
        default:
            return false;
    }
}

// A socket that no process holds (closed by its owner, or only its
// TIME_WAIT) has no inode and reads as root's: it is nobody's.
Finding Judge(unsigned state, unsigned long inode, unsigned long uid) {
    if (!ConnectedState(state) || inode == 0) return Finding::NotOurs;
    return uid == static_cast<unsigned long>(::geteuid()) ? Finding::Ours : Finding::NotOurs;
}

// ---- socket diagnostics

// Asks the kernel for the TCP socket bound to `connection.peer` and
// connected to `connection.local`: an exact lookup of the socket tables
// (not a dump), answered with the socket's state, owner and inode.
Finding AskSocketDiagnostics(const Connection& connection) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return Finding::Unknown;
    // The answer comes at once; a kernel that says nothing must not hold
    // the accepting thread.
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<__u8>(connection.peer.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // "src" is the socket's own end, "dst" the end it is connected to.
    message.request.id.idiag_sport = htons(connection.peer.port);
    message.request.id.idiag_dport = htons(connection.local.port);
    std::memcpy(message.request.id.idiag_src, connection.peer.address, sizeof connection.peer.address);
    std::memcpy(message.request.id.idiag_dst, connection.local.address, sizeof connection.local.address);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) {
        ::close(fd);
        return Finding::Unknown;
    }

    alignas(nlmsghdr) char buffer[8192];
    ssize_t got;
    sockaddr_nl sender{};
    do {
        socklen_t size = sizeof sender;
        got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    // Only the kernel's answer counts.
    if (got <= 0 || sender.nl_pid != 0) return Finding::Unknown;

    int length = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_seq != message.header.nlmsg_seq) continue;
        // An error: the socket is gone (ENOENT), or this kernel has no
        // diagnostics for the family.
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE) return Finding::Unknown;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The lookup may fall back to a listener on the peer's port: only
        // the very socket of the connection counts.
        Endpoint own, remote;
        own.family = remote.family = answer->idiag_family;
        std::memcpy(own.address, answer->id.idiag_src, sizeof own.address);
        std::memcpy(remote.address, answer->id.idiag_dst, sizeof remote.address);
        own.port = ntohs(answer->id.idiag_sport);
        remote.port = ntohs(answer->id.idiag_dport);
        if (!(Plain(own) == connection.peer) || !(Plain(remote) == connection.local)) return Finding::NotOurs;
        return Judge(answer->idiag_state, answer->idiag_inode, answer->idiag_uid);
    }
    return Finding::Unknown;
}

// ---- the socket tables

// "HEX:PORT" of a table: the address as the kernel prints it (each 32-bit
// word of the address in the machine's order, as 8 hexadecimal digits).
bool ParseTableEndpoint(const char* text, int family, Endpoint& endpoint) {
    const size_t digits = family == AF_INET ? 8 : 32;
    if (std::strlen(text) < digits + 2 || text[digits] != ':') return false;
    endpoint.family = family;
    for (size_t word = 0; word < digits / 8; ++word) {
        char part[9] = {};
        std::memcpy(part, text + word * 8, 8);
        char* end = nullptr;
        const unsigned long value = std::strtoul(part, &end, 16);
        if (end != part + 8) return false;
        const uint32_t native = static_cast<uint32_t>(value);
        std::memcpy(endpoint.address + word * 4, &native, 4);
    }
    char* end = nullptr;
    const unsigned long port = std::strtoul(text + digits + 1, &end, 16);
    if (end == text + digits + 1 || port > 0xffff) return false;
    endpoint.port = static_cast<unsigned short>(port);
    endpoint = Plain(endpoint);
    return true;
}

Finding SearchTable(const char* table, int family, const Connection& connection) {
    std::FILE* file = std::fopen(table, "re");
    if (file == nullptr) return Finding::Unknown;
    Finding finding = Finding::Unknown;
    char line[512];
    // The first line names the columns.
    if (std::fgets(line, sizeof line, file) != nullptr) {
        while (finding == Finding::Unknown && std::fgets(line, sizeof line, file) != nullptr) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            char local[64], remote[64];
            unsigned state = 0;
            unsigned long uid = 0, inode = 0;
            if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu %*s %lu", local, remote, &state, &uid,
                            &inode) != 5)
                continue;
            Endpoint own, other;
            if (!ParseTableEndpoint(local, family, own) || !ParseTableEndpoint(remote, family, other)) continue;
            if (!(own == connection.peer) || !(other == connection.local)) continue;
            // The same four values may still name an old TIME_WAIT entry
            // beside the live socket: only a live one decides.
            if (!ConnectedState(state)) continue;
            finding = Judge(state, inode, uid);
        }
    }
    std::fclose(file);
    return finding;
}

Finding AskSocketTables(const Connection& connection) {
    // An IPv6 socket that reached an IPv4 address is listed in the IPv6
    // table, with the mapped addresses.
    Finding finding = Finding::Unknown;
    if (connection.peer.family == AF_INET) finding = SearchTable("/proc/net/tcp", AF_INET, connection);
    if (finding == Finding::Unknown) finding = SearchTable("/proc/net/tcp6", AF_INET6, connection);
    return finding;
}

Finding Ask(int connection, JovLoopbackPeerSource source) {
    Connection found;
    if (!ConnectionOf(connection, found)) return Finding::Unknown;
    return source == JovLoopbackPeerSource::SocketDiagnostics ? AskSocketDiagnostics(found)
                                                               : AskSocketTables(found);
}

}  // namespace

BOOL JovIsLoopbackPeerOfCurrentUserBy(int connection, JovLoopbackPeerSource source) {
    return Ask(connection, source) == Finding::Ours ? TRUE : FALSE;
}

BOOL IsLoopbackPeerOfCurrentUser(int connection) {
    Finding finding = Ask(connection, JovLoopbackPeerSource::SocketDiagnostics);
    // Not found there, or not asked: a kernel without the diagnostics for
    // TCP says so in the same words as for a socket that is gone, and the
    // tables answer both.
    if (finding == Finding::Unknown) finding = Ask(connection, JovLoopbackPeerSource::SocketTables);
    return finding == Finding::Ours ? TRUE : FALSE;
}
