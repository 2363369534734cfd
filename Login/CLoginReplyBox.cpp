/*
 * Keeps replies in a map by ticket behind one mutex; Deliver stores the reply before it posts, so
 * the handler the message wakes can find it with Take.
 */
#include "CLoginReplyBox.h"

uint64_t CLoginReplyBox::Open() {
    std::lock_guard lock(m_mutex);
    return ++m_next;
}

bool CLoginReplyBox::Deliver(uint64_t ticket, HWND window, UINT message, std::unique_ptr<CResponseParams> reply) {
    {
        std::lock_guard lock(m_mutex);
        if (reply) m_replies[ticket] = std::move(reply);
    }
    if (::PostMessageW(window, message, static_cast<WPARAM>(ticket), 0)) return true;
    // The window will not ask for it, so the reply is freed at once.
    Take(ticket);
    return false;
}

std::unique_ptr<CResponseParams> CLoginReplyBox::Take(uint64_t ticket) {
    std::lock_guard lock(m_mutex);
    auto found = m_replies.find(ticket);
    if (found == m_replies.end()) return nullptr;
    std::unique_ptr<CResponseParams> reply = std::move(found->second);
    m_replies.erase(found);
    return reply;
}

void CLoginReplyBox::Clear() {
    std::lock_guard lock(m_mutex);
    m_replies.clear();
}
