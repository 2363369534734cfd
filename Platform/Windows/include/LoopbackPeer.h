// Who is at the other end of a loopback TCP connection.
//
// Windows tells the owner of each connection through its TCP table
// (GetExtendedTcpTable, by process); here the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6) give the user that owns the peer's
// socket, found by the connection's two ports. No Windows namesake: a small
// helper of this build for loopback services that must serve only the
// user's own processes.
#pragma once

#include "WinDef.h"

// TRUE when the socket bound to `peerPort` and connected to `serverPort` on
// loopback belongs to the effective user of this process. FALSE when it
// belongs to another user, or when no such connection is listed (the peer
// has gone, or the tables cannot be read): the caller refuses the peer.
WINBASEAPI BOOL IsLoopbackPeerOfCurrentUser(USHORT peerPort, USHORT serverPort);
