// A second local user for the tests of the loopback servers: a child
// process that drops to a user id no account and no process has, and
// reaches a server's port the ways that fooled a check of the peer by its
// ports alone (see CollidingRoutes). Needs root (the tests run as root);
// `AnotherUser::Id()` is 0 where the test cannot act as another user, and
// the test then skips with SkipReason().
//
//   const std::vector<LoopbackRoute> routes = CollidingRoutes(port, player.LocalPort());
//   for (const auto& [route, reply] : AnotherUser::Try(routes, request)) EXPECT_EQ(...)
//
// The child only makes system calls between fork and _exit; everything it
// needs is prepared before the fork. Nothing is left behind: the child is
// waited for, its sockets die with it, and no account is created.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace jov::testing {

// One way to reach a loopback port: the address and port the socket is
// bound to first ("" and 0: the system's choice) and where it connects.
struct LoopbackRoute {
    std::string what;
    std::string from;
    unsigned short fromPort = 0;
    std::string to;
    unsigned short toPort = 0;
};

inline std::ostream& operator<<(std::ostream& out, const LoopbackRoute& route) {
    return out << route.what << " (" << (route.from.empty() ? "*" : route.from) << ":" << route.fromPort << " -> "
               << route.to << ":" << route.toPort << ")";
}

// The routes of another user to a server on 127.0.0.1:`port` that a check
// of the peer by its ports alone took for the user's own: a plain
// connection; one from 127.0.0.N with the listening port itself (the
// server's own accepted socket then has the same two ports); one from
// `playerPort`, the local port of a socket of the user whose remote port is
// `port`; and an IPv6 socket reaching the server through the mapped address.
inline std::vector<LoopbackRoute> CollidingRoutes(unsigned short port, unsigned short playerPort) {
    std::vector<LoopbackRoute> routes;
    routes.push_back({"a plain connection", "", 0, "127.0.0.1", port});
    for (int n = 2; n <= 8; ++n) {
        routes.push_back({"from the listening port of 127.0.0." + std::to_string(n),
                          "127.0.0." + std::to_string(n), port, "127.0.0.1", port});
    }
    routes.push_back({"from the local port of a socket of the user", "127.0.0.2", playerPort, "127.0.0.1", port});
    routes.push_back({"from an IPv6 socket", "", 0, "::ffff:127.0.0.1", port});
    return routes;
}

// A socket of the user (this process) whose remote port is `port`: it
// listens on 127.0.0.9:`port` (no route above binds there) and connects
// there from 127.0.0.1.
class PlayerSocketTo {
public:
    explicit PlayerSocketTo(unsigned short port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.9", &address.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0)
            return;
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        socklen_t size = sizeof address;
        if (::getsockname(client_, reinterpret_cast<sockaddr*>(&address), &size) == 0) port_ = ntohs(address.sin_port);
    }
    ~PlayerSocketTo() {
        for (int fd : {accepted_, client_, listener_})
            if (fd >= 0) ::close(fd);
    }
    PlayerSocketTo(const PlayerSocketTo&) = delete;
    PlayerSocketTo& operator=(const PlayerSocketTo&) = delete;

    // Its local port; 0 when it could not be made.
    unsigned short LocalPort() const { return port_; }

private:
    int listener_ = -1;
    int client_ = -1;
    int accepted_ = -1;
    unsigned short port_ = 0;
};

// What a connection of the other user got.
enum class PeerReply {
    NotConnected,  // the route could not be taken (bind or connect failed)
    Closed,        // closed (or reset) without a byte of answer
    Answered,      // at least one byte came back
    Silent,        // neither closed nor answered within the patience
};

inline const char* ToString(PeerReply reply) {
    switch (reply) {
        case PeerReply::NotConnected: return "not connected";
        case PeerReply::Closed: return "closed unanswered";
        case PeerReply::Answered: return "answered";
        case PeerReply::Silent: return "silent";
    }
    return "?";
}
inline std::ostream& operator<<(std::ostream& out, PeerReply reply) { return out << ToString(reply); }

class AnotherUser {
public:
    // A user id without an account and without processes; 0 when this
    // process cannot become another user.
    static uid_t Id() {
        if (::geteuid() != 0) return 0;
        static const uid_t chosen = [] {
            for (uid_t uid = 61000; uid < 65000; ++uid) {
                if (::getpwuid(uid) == nullptr && ::getgrgid(uid) == nullptr && !HasProcesses(uid)) return uid;
            }
            return uid_t{0};
        }();
        return chosen;
    }
    static const char* SkipReason() {
        return "acting as another local user needs root (setuid in a child process); not tried";
    }

    // The connections of the other user along `routes`, held open until
    // the object goes: the local port of each (0 where the route could not
    // be taken). Meanwhile the test accepts and examines them.
    explicit AnotherUser(const std::vector<LoopbackRoute>& routes) {
        std::vector<Target> targets = Prepare(routes);
        int report[2], release[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            if (!Become(Id())) ::_exit(2);
            for (const Target& target : targets) {
                unsigned short local = 0;
                const int fd = Open(target);
                if (fd >= 0) {
                    sockaddr_storage address{};
                    socklen_t size = sizeof address;
                    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
                        local = ntohs(address.ss_family == AF_INET
                                          ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                          : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
                }
                if (::write(report[1], &local, sizeof local) != sizeof local) ::_exit(3);
            }
            char byte;
            (void)::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        release_ = release[1];
        if (child_ < 0) {
            ::close(report[0]);
            return;
        }
        for (size_t i = 0; i < targets.size(); ++i) {
            unsigned short local = 0;
            if (::read(report[0], &local, sizeof local) != sizeof local) break;
            ports_.push_back(local);
        }
        ::close(report[0]);
    }
    ~AnotherUser() {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    AnotherUser(const AnotherUser&) = delete;
    AnotherUser& operator=(const AnotherUser&) = delete;

    const std::vector<unsigned short>& LocalPorts() const { return ports_; }

    // Takes each of `routes` as the other user, one connection after the
    // other: connects, sends `request`, and tells what came back within
    // `patienceMs` (a refused connection is closed at once).
    static std::vector<std::pair<LoopbackRoute, PeerReply>> Try(const std::vector<LoopbackRoute>& routes,
                                                                const std::string& request,
                                                                int patienceMs = 20000) {
        std::vector<std::pair<LoopbackRoute, PeerReply>> results;
        std::vector<Target> targets = Prepare(routes);
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return results;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            if (!Become(Id())) ::_exit(2);
            for (const Target& target : targets) {
                const char verdict = static_cast<char>(Attempt(target, request, patienceMs));
                if (::write(report[1], &verdict, 1) != 1) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        for (size_t i = 0; child > 0 && i < routes.size(); ++i) {
            char verdict = 0;
            if (::read(report[0], &verdict, 1) != 1) break;
            results.emplace_back(routes[i], static_cast<PeerReply>(verdict));
        }
        ::close(report[0]);
        if (child > 0) ::waitpid(child, nullptr, 0);
        return results;
    }

private:
    struct Target {
        sockaddr_storage from{};
        socklen_t fromSize = 0;  // 0: not bound first
        sockaddr_storage to{};
        socklen_t toSize = 0;
    };

    static bool HasProcesses(uid_t uid) {
        // A process of that user would own sockets of that user too.
        bool found = false;
        if (DIR* proc = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(proc)) {
                struct stat st {};
                if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
                if (::stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) == 0 && st.st_uid == uid) {
                    found = true;
                    break;
                }
            }
            ::closedir(proc);
        }
        return found;
    }

    static socklen_t Address(const std::string& text, unsigned short port, sockaddr_storage& storage) {
        storage = {};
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
    }

    static std::vector<Target> Prepare(const std::vector<LoopbackRoute>& routes) {
        std::vector<Target> targets(routes.size());
        for (size_t i = 0; i < routes.size(); ++i) {
            if (!routes[i].from.empty())
                targets[i].fromSize = Address(routes[i].from, routes[i].fromPort, targets[i].from);
            targets[i].toSize = Address(routes[i].to, routes[i].toPort, targets[i].to);
        }
        return targets;
    }

    // In the child: no account, no groups of root's.
    static bool Become(uid_t uid) {
        return uid != 0 && ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
    }

    // In the child: a connected socket along `target`, or -1.
    static int Open(const Target& target) {
        if (target.toSize == 0) return -1;
        const int fd = ::socket(target.to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) return -1;
        // A route taken again finds its address free even where an earlier
        // connection of it lingers.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if ((target.fromSize != 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&target.from), target.fromSize) != 0) ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&target.to), target.toSize) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // In the child: one connection along `target` with `request`.
    static PeerReply Attempt(const Target& target, const std::string& request, int patienceMs) {
        const int fd = Open(target);
        if (fd < 0) return PeerReply::NotConnected;
        // A refusal may come before the request is all sent: that is a close too.
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        PeerReply reply = PeerReply::Silent;
        if (::poll(&p, 1, patienceMs) > 0) {
            char byte;
            reply = ::recv(fd, &byte, 1, 0) == 1 ? PeerReply::Answered : PeerReply::Closed;
        }
        ::close(fd);
        return reply;
    }

    pid_t child_ = -1;
    int release_ = -1;
    std::vector<unsigned short> ports_;
};

}  // namespace jov::testing
