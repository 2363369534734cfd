/*
 * Registers live connections; leave and CloseAll drop bindings and routes along with the sessions
 * but keep m_gameIds.
 */
#include "session_room.h"

#include "Q7Session.h"

#include <algorithm>

session_room::session_room() = default;
session_room::~session_room() = default;

void session_room::join(const std::shared_ptr<Q7Session>& session) {
    m_participants.emplace(session->GetSocketId(), session);
}

void session_room::leave(const std::shared_ptr<Q7Session>& session) {
    const int32_t socketId = session->GetSocketId();
    auto it = m_participants.find(socketId);
    // Only the session's own entries: another connection may hold its id.
    if (it == m_participants.end() || it->second != session) return;
    m_participants.erase(it);
    m_bindings.erase(socketId);
    // Routes are keyed by action id, so the socket id has to be searched for among the values.
    auto route = std::find_if(m_routes.begin(), m_routes.end(),
                              [socketId](const auto& entry) { return entry.second == socketId; });
    if (route != m_routes.end()) m_routes.erase(route);
}

void session_room::CloseAll() {
    // Close must not call leave() from within this loop: erasing the current entry would
    // invalidate the iterator.
    for (auto& [id, session] : m_participants) session->Close();
    m_participants.clear();
    m_bindings.clear();
    m_routes.clear();
}
