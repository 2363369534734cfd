// Who is at the other end of a loopback TCP connection.
//
// Windows tells the owner of each connection through its TCP table
// (GetExtendedTcpTable, by process). Here the kernel is asked for exactly
// the socket at the other end of an accepted connection, found by the whole
// connection (both addresses and both ports): its socket diagnostics
// (NETLINK_SOCK_DIAG) give that socket's owner and inode. Where the kernel
// has no socket diagnostics, the same socket is looked up by the same four
// values in /proc/net/tcp and /proc/net/tcp6. No Windows namesake: a small
// helper of this build for loopback services that must serve only the
// user's own processes.
//
// It takes the accepted connection itself, not ports or addresses a caller
// could mix up: a lookup by ports alone can be fooled by another user who
// connects from another loopback address with the listening port, or with
// the port of one of the user's own sockets.
#pragma once

#include "WinDef.h"

// TRUE when the socket at the other end of `connection` (the file
// descriptor of an accepted TCP connection, IPv4 or IPv6; not a SOCKET
// handle) is held by a process of this process's effective user. FALSE when
// it belongs to another user, when no process holds it any more (its owner
// closed it, or only its TIME_WAIT remains), or when it cannot be found or
// the kernel cannot be asked: the caller refuses the peer.
WINBASEAPI BOOL IsLoopbackPeerOfCurrentUser(int connection);

// Where the answer comes from. IsLoopbackPeerOfCurrentUser asks the socket
// diagnostics and reads the tables only where those cannot answer; tests
// ask each source alone.
enum class JovLoopbackPeerSource { SocketDiagnostics, SocketTables };

// The answer of one source alone (same meaning as above).
WINBASEAPI BOOL JovIsLoopbackPeerOfCurrentUserBy(int connection, JovLoopbackPeerSource source);
