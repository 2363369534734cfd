// The owner of a loopback connection's peer, from the kernel's socket tables.
#include <windows.h>
#include <LoopbackPeer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A loopback listener on a port the system picks.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unsigned short port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Connects to `port`; returns the socket, its own port in `local`.
int Connect(unsigned short port, unsigned short& local) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    local = ntohs(address.sin_port);
    return fd;
}

TEST(KernelLoopbackPeer, OwnConnectionsAreOursAndUnknownPortsAreNot) {
    Listener listener;
    unsigned short local = 0;
    const int fd = Connect(listener.port, local);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsLoopbackPeerOfCurrentUser(local, listener.port));
    // A port pair that names no connection is nobody's.
    EXPECT_FALSE(IsLoopbackPeerOfCurrentUser(local, static_cast<unsigned short>(listener.port + 1)));
    ::close(fd);
}

TEST(KernelLoopbackPeer, AConnectionOfAnotherUserIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Listener listener;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // "nobody": connects, tells its port, holds the connection until
        // the parent closes its end of `release`.
        ::close(release[1]);
        ::close(report[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        unsigned short local = 0;
        const int fd = Connect(listener.port, local);
        if (fd < 0) ::_exit(3);
        if (::write(report[1], &local, sizeof local) != sizeof local) ::_exit(4);
        char byte;
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    unsigned short peerPort = 0;
    ASSERT_EQ(::read(report[0], &peerPort, sizeof peerPort), static_cast<ssize_t>(sizeof peerPort));
    EXPECT_FALSE(IsLoopbackPeerOfCurrentUser(peerPort, listener.port));
    ::close(release[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
