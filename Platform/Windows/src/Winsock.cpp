// Start and stop of the socket library. Sockets need no start here; the
// count only keeps the Windows results for callers that check them.
#include "winsock2.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<int> g_starts{0};
thread_local int t_lastError = 0;

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (data == nullptr) return WSAEFAULT;
    BYTE major = static_cast<BYTE>(versionRequested & 0xff);
    BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(2, 2);
    if (major < 1 || (major == 1 && minor < 1)) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    ++g_starts;
    return 0;
}

int WSACleanup() {
    int starts = g_starts.load();
    while (starts > 0 && !g_starts.compare_exchange_weak(starts, starts - 1)) {
    }
    if (starts <= 0) {
        t_lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() { return t_lastError; }
