// Where version checks leave their reply: the last reply of the newest
// check, under a lock (the check threads write it, the UI thread reads it).
// Each check gets an id when it starts; only the newest check may store, so
// a slow older check can neither overwrite a newer reply nor post a result.
// Shared by the facade and its check threads, so a check that outlives the
// facade writes into a slot nobody reads any more.
#pragma once

#include "CCheckUpdateParams.h"

#include <mutex>

class CUpdateCheckSlot {
public:
    // A new check: every earlier one becomes stale.
    unsigned BeginCheck() {
        std::lock_guard lock(m_mutex);
        return ++m_current;
    }
    bool IsCurrent(unsigned id) {
        std::lock_guard lock(m_mutex);
        return id == m_current;
    }
    // Stores the reply of check `id`; false (nothing stored) when it is stale.
    bool Store(const CCheckUpdateParams& reply, unsigned id) {
        std::lock_guard lock(m_mutex);
        if (id != m_current) return false;
        m_reply = reply;
        return true;
    }
    void Set(const CCheckUpdateParams& reply) {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }
    CCheckUpdateParams Get() {
        std::lock_guard lock(m_mutex);
        return m_reply;
    }

private:
    std::mutex m_mutex;
    unsigned m_current = 0;
    CCheckUpdateParams m_reply;
};
