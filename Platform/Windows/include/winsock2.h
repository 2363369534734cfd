// The Winsock subset: starting and stopping the socket library, the
// host-name calls, which are the system's own (gethostname, gethostbyname,
// inet_addr, inet_ntoa, htons keep their Windows names and meaning here), and
// TCP sockets with event selection.
//
// Sockets. A SOCKET is a handle of the process's handle table (never reused
// while the process lives), not a file descriptor, so a socket closed by one
// thread can never be mistaken for a newer one by another. The calls that
// take a SOCKET (connect, send, recv, shutdown, setsockopt, getsockopt) are
// overloads of the system calls of the same name and win overload
// resolution for a SOCKET argument (an `int` descriptor still reaches the
// system call). Sockets are made with WSASocketW (`socket` keeps its system
// meaning). A failed call returns SOCKET_ERROR and WSAGetLastError() tells
// why, in WSAE... codes. send never raises SIGPIPE.
//
// Event selection (WSAEventSelect) follows the Windows recording rules:
//   FD_CONNECT  once per connect attempt, with the attempt's error code;
//   FD_WRITE    when a connect succeeds, and after a send that failed with
//               WSAEWOULDBLOCK as soon as there is room again;
//   FD_READ     when data is waiting; recorded again only after a recv;
//   FD_CLOSE    once, when the peer closed (error 0) or reset the link,
//               after the data before the close was read.
// Recorded events stay recorded until WSAEnumNetworkEvents hands them out.
// A WSA event is signalled while WSASetEvent set it or while a socket
// selected on it has recorded events that nobody enumerated yet, so
// resetting the event never loses an event. WSA events are handles that
// WaitForSingleObject/WaitForMultipleObjects take, but SetEvent/ResetEvent
// do not: use WSASetEvent/WSAResetEvent.
#pragma once

#include "WinDef.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <type_traits>

#ifndef MAKEWORD
#define MAKEWORD(a, b) ((WORD)(((BYTE)((a) & 0xff)) | ((WORD)((BYTE)((b) & 0xff))) << 8))
#endif

typedef UINT_PTR SOCKET;
#ifndef INVALID_SOCKET
#define INVALID_SOCKET ((SOCKET)(~0))
#endif
#ifndef SOCKET_ERROR
#define SOCKET_ERROR (-1)
#endif

// ---- error codes ------------------------------------------------------------------
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#ifndef WSAEFAULT
#define WSAEFAULT 10014
#endif
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#ifndef WSAVERNOTSUPPORTED
#define WSAVERNOTSUPPORTED 10092
#endif
#ifndef WSANOTINITIALISED
#define WSANOTINITIALISED 10093
#endif
#define WSA_INVALID_HANDLE 6
#define WSA_INVALID_PARAMETER 87
#define WSA_NOT_ENOUGH_MEMORY 8

// ---- start and stop ---------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA* LPWSADATA;

// Counts starts per process; versions 1.1 to 2.2 are accepted
// (WSAVERNOTSUPPORTED below 1.1, WSAEFAULT for a null `data`).
WINBASEAPI int WSAStartup(WORD versionRequested, LPWSADATA data);
// SOCKET_ERROR with WSANOTINITIALISED when there was no start to undo.
// Sockets that are still open stay usable (they are closed by closesocket).
WINBASEAPI int WSACleanup();
// The calling thread's last error; the same value as GetLastError().
WINBASEAPI int WSAGetLastError();
WINBASEAPI void WSASetLastError(int error);

// ---- sockets ----------------------------------------------------------------------
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* PSOCKADDR_IN;
typedef struct linger LINGER;
typedef unsigned int GROUP;
struct WSAPROTOCOL_INFOW;
typedef WSAPROTOCOL_INFOW* LPWSAPROTOCOL_INFOW;

#define WSA_FLAG_OVERLAPPED 0x01
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

// A new socket (AF_INET/AF_INET6, SOCK_STREAM/SOCK_DGRAM). Blocking until
// WSAEventSelect or ioctlsocket(FIONBIO) makes it non-blocking.
// INVALID_SOCKET with WSANOTINITIALISED when WSAStartup was not called.
WINBASEAPI SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group,
                             DWORD flags);
#define WSASocket WSASocketW
// Ends the socket: a thread still inside a call on it gets that call's
// result (a blocked call is woken); the socket's events are no longer
// recorded. A blocking socket with lingering on waits for unsent data as the
// option says; a non-blocking one never waits (the data still goes out).
WINBASEAPI int closesocket(SOCKET s);
// FIONBIO (non-zero *arg: non-blocking) and FIONREAD (bytes waiting).
// Switching back to blocking while events are selected fails (WSAEINVAL).
WINBASEAPI int ioctlsocket(SOCKET s, long command, u_long* arg);

// The socket calls behind the SOCKET overloads below. Lengths outside
// 0..INT_MAX fail with WSAEINVAL (WSAEFAULT for an address length).
namespace jov::winsock {
// On a non-blocking socket: 0 or SOCKET_ERROR with WSAEWOULDBLOCK while the
// attempt goes on; the outcome comes as FD_CONNECT. Refusals and unreachable
// hosts are reported there too, as on Windows.
WINBASEAPI int Connect(SOCKET s, const struct sockaddr* name, long long nameLength);
WINBASEAPI int Send(SOCKET s, const char* buffer, long long length, int flags);
WINBASEAPI int Recv(SOCKET s, char* buffer, long long length, int flags);
WINBASEAPI int Shutdown(SOCKET s, int how);
WINBASEAPI int SetSockOpt(SOCKET s, int level, int name, const char* value, long long length);
WINBASEAPI int GetSockOpt(SOCKET s, int level, int name, char* value, int* length);

template <class S, class L>
concept SocketCall = std::is_same_v<S, SOCKET> && std::is_integral_v<L>;
}  // namespace jov::winsock

// Only a SOCKET argument selects these; a file descriptor (int) still goes
// to the system call of the same name.
template <class S, class L>
    requires jov::winsock::SocketCall<S, L>
inline int connect(S s, const struct sockaddr* name, L nameLength) {
    return jov::winsock::Connect(s, name, static_cast<long long>(nameLength));
}
template <class S, class L>
    requires jov::winsock::SocketCall<S, L>
inline int send(S s, const char* buffer, L length, int flags) {
    return jov::winsock::Send(s, buffer, static_cast<long long>(length), flags);
}
template <class S, class L>
    requires jov::winsock::SocketCall<S, L>
inline int recv(S s, char* buffer, L length, int flags) {
    return jov::winsock::Recv(s, buffer, static_cast<long long>(length), flags);
}
template <class S>
    requires jov::winsock::SocketCall<S, int>
inline int shutdown(S s, int how) {
    return jov::winsock::Shutdown(s, how);
}
template <class S, class L>
    requires jov::winsock::SocketCall<S, L>
inline int setsockopt(S s, int level, int name, const char* value, L length) {
    return jov::winsock::SetSockOpt(s, level, name, value, static_cast<long long>(length));
}
template <class S>
    requires jov::winsock::SocketCall<S, int>
inline int getsockopt(S s, int level, int name, char* value, int* length) {
    return jov::winsock::GetSockOpt(s, level, name, value, length);
}

// ---- event selection ----------------------------------------------------------------
typedef HANDLE WSAEVENT;
typedef WSAEVENT* LPWSAEVENT;
#define WSA_INVALID_EVENT ((WSAEVENT) nullptr)
#define WSA_MAXIMUM_WAIT_EVENTS 64
#define WSA_INFINITE INFINITE
#define WSA_WAIT_EVENT_0 WAIT_OBJECT_0
#define WSA_WAIT_TIMEOUT WAIT_TIMEOUT
#define WSA_WAIT_FAILED WAIT_FAILED
#define WSA_WAIT_IO_COMPLETION 0x000000C0u

#define FD_READ_BIT 0
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE_BIT 1
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_OOB_BIT 2
#define FD_OOB (1 << FD_OOB_BIT)
#define FD_ACCEPT_BIT 3
#define FD_ACCEPT (1 << FD_ACCEPT_BIT)
#define FD_CONNECT_BIT 4
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_CLOSE_BIT 5
#define FD_CLOSE (1 << FD_CLOSE_BIT)
#define FD_MAX_EVENTS 10
#define FD_ALL_EVENTS ((1 << FD_MAX_EVENTS) - 1)

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
typedef WSANETWORKEVENTS* LPWSANETWORKEVENTS;

// A manual-reset event, not signalled.
WINBASEAPI WSAEVENT WSACreateEvent();
WINBASEAPI BOOL WSACloseEvent(WSAEVENT event);
WINBASEAPI BOOL WSASetEvent(WSAEVENT event);
WINBASEAPI BOOL WSAResetEvent(WSAEVENT event);
// Selects `events` (FD_...) of `s` on `event` (0 ends the selection) and
// makes the socket non-blocking. Clears what was recorded for the socket.
WINBASEAPI int WSAEventSelect(SOCKET s, WSAEVENT event, long events);
// Hands out and clears what was recorded for `s`; resets `event` when given.
WINBASEAPI int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents);
// WSA_WAIT_EVENT_0 + index, WSA_WAIT_TIMEOUT or WSA_WAIT_FAILED.
WINBASEAPI DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll,
                                          DWORD milliseconds, BOOL alertable);
