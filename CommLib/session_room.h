// The bridge's registry of live connections, keyed by socket id (the
// connection socket's system handle). Used on the bridge's I/O thread only.
#pragma once

#include "CommExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Participant;
class Q7Session;

class COMM_API session_room {
public:
    session_room();
    ~session_room();
    session_room(const session_room&) = delete;
    session_room& operator=(const session_room&) = delete;

    // Adds the session under its socket id unless that id is present.
    void join(const std::shared_ptr<Q7Session>& session);
    // Removes the session (when it is the one registered under its socket id),
    // its binding and the first route that leads to its socket id. The games
    // of the action ids stay.
    void leave(const std::shared_ptr<Q7Session>& session);
    // Closes every connection and forgets them all (the bridge is stopping
    // and its I/O thread has ended).
    void CloseAll();

    // Socket id to the action id the connection proved with "init".
    std::map<int32_t, std::string> m_bindings;
    // Socket id to the session: what keeps an idle session alive.
    std::map<int32_t, std::shared_ptr<Q7Session>> m_participants;
    // Action id to the socket id that deliveries to the game go to.
    std::map<std::string, int32_t> m_routes;
    // Action id to game id, from every valid "init".
    std::map<std::string, int32_t> m_gameIds;
};
