// The handlers attached to one kind of event of a control (its OnNotify and
// OnEvent). They run in the order they were added; the first that answers
// false stops the others, and the event goes no further (a notification then
// does not reach the window's notifiers, an event is not handled by the
// control itself). A handler may add or remove handlers while it runs.
#pragma once

#include "CDelegate.h"

#include <vector>

namespace DuiLib {

class DUILIB_API CEventSource {
public:
    CEventSource() = default;
    CEventSource(const CEventSource&) = delete;
    CEventSource& operator=(const CEventSource&) = delete;

    void operator+=(const CDelegate& d) {
        if (d) m_handlers.push_back(d);
    }
    void operator+=(bool (*pFn)(void*)) { *this += MakeDelegate(pFn); }
    // Removes the handler equal to d (same object and member function).
    void operator-=(const CDelegate& d) {
        for (size_t i = 0; i < m_handlers.size(); ++i)
            if (m_handlers[i].Equals(d)) {
                m_handlers.erase(m_handlers.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    void operator-=(bool (*pFn)(void*)) { *this -= MakeDelegate(pFn); }
    bool IsEmpty() const { return m_handlers.empty(); }
    size_t GetCount() const { return m_handlers.size(); }
    void Clear() { m_handlers.clear(); }
    // True when every handler let the event go on.
    bool operator()(void* param) {
        // A copy: handlers may change the list (or free the control) meanwhile.
        std::vector<CDelegate> handlers = m_handlers;
        for (const CDelegate& d : handlers)
            if (!d(param)) return false;
        return true;
    }

private:
    std::vector<CDelegate> m_handlers;
};

}  // namespace DuiLib
