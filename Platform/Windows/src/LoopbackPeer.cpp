#include "LoopbackPeer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The socket state TIME_WAIT: what is left of a closed connection, owned by
// nobody (its user reads as 0).
constexpr unsigned kTimeWait = 0x06;

// The port after the ':' of "ADDRESS:PORT" (hexadecimal), or -1.
long PortOf(const char* endpoint) {
    const char* colon = std::strchr(endpoint, ':');
    if (colon == nullptr) return -1;
    char* end = nullptr;
    const long port = std::strtol(colon + 1, &end, 16);
    return end == colon + 1 ? -1 : port;
}

// Searches one table; 1 found ours, 0 found another user's, -1 not listed.
int Search(const char* table, unsigned peerPort, unsigned serverPort) {
    std::FILE* file = std::fopen(table, "re");
    if (file == nullptr) return -1;
    int result = -1;
    char line[512];
    // The first line names the columns.
    if (std::fgets(line, sizeof line, file) != nullptr) {
        while (result == -1 && std::fgets(line, sizeof line, file) != nullptr) {
            // sl local rem st tx:rx tr:when retrnsmt uid ...
            char local[64], remote[64];
            unsigned state = 0;
            unsigned long uid = 0;
            if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4) continue;
            if (state == kTimeWait) continue;
            if (PortOf(local) != static_cast<long>(peerPort) || PortOf(remote) != static_cast<long>(serverPort))
                continue;
            result = uid == static_cast<unsigned long>(::geteuid()) ? 1 : 0;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace

BOOL IsLoopbackPeerOfCurrentUser(USHORT peerPort, USHORT serverPort) {
    // A process on an IPv6 socket reaches 127.0.0.1 through a mapped address:
    // its entry is in the second table.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const int found = Search(table, peerPort, serverPort);
        if (found != -1) return found == 1 ? TRUE : FALSE;
    }
    return FALSE;
}
