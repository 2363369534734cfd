// CPaintManagerUI: the controls of one window, their notifications, focus
// and timers; and the registry of the process's live paint managers.
#include "Internal.h"

#include <algorithm>
#include <set>

namespace DuiLib {

// ---- registry of paint managers ------------------------------------------------

namespace detail {
namespace {
// Keeps the control tree of one window and turns its messages into control events, notifications,
// focus, hover and timers. Init enters the manager in a process-wide registry guarded by one
// mutex, and TermWindow takes it out. Input for an enabled window passes the message filters
// first; then pointer messages go to HandlePointer, keys to the focused control and timers to the
// control that set them. SendNotify reaches the notifiers at once or through a posted message.
// Handlers may destroy the manager, so DeliverNotify and HandlePointer ask the registry afterwards
// whether it is still there.
struct ManagerEntry {
    HWND hwnd;
    // The thread that registered the manager. TranslateMessage offers a message only to managers
    // of its own thread.
    DWORD thread;
    // False from registration until MarkManagerReady.
    bool ready;
};
// The mutex guards all the other members. It is not recursive, so the functions below must not
// call one another while they hold it.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<CPaintManagerUI*, ManagerEntry> managers;
    // Windows that have had their final message, kept apart from `managers` because IsWindow may
    // still report them as present.
    std::set<HWND> gone;
    // Goes up with each change, so a waiter can tell that something happened since it last looked,
    // even if the wake-up came before it began to wait.
    uint64_t generation = 0;
};
// Never deleted, so a manager destroyed while statics are torn down can still unregister.
Registry& Managers() {
    static Registry* r = new Registry;  // lives to the end of the process
    return *r;
}
}  // namespace

void RegisterManager(CPaintManagerUI* pm, HWND hwnd) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    // Registering the same manager again replaces its entry and makes it not ready once more.
    r.managers[pm] = {hwnd, GetCurrentThreadId(), false};
    ++r.generation;
    r.changed.notify_all();
}

void UnregisterManager(CPaintManagerUI* pm) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    // TermWindow may run more than once for a manager, by hand and then from the destructor. Only
    // the call that really removes the entry wakes the waiters.
    if (r.managers.erase(pm)) {
        ++r.generation;
        r.changed.notify_all();
    }
}

void MarkManagerReady(CPaintManagerUI* pm) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    auto it = r.managers.find(pm);
    if (it != r.managers.end()) it->second.ready = true;
    ++r.generation;
    r.changed.notify_all();
}

// Compares the address only, so `pm` may point to a manager that has been freed. The const_cast
// just matches the key type of the map.
bool IsManagerAlive(const CPaintManagerUI* pm) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    return r.managers.count(const_cast<CPaintManagerUI*>(pm)) != 0;
}

CPaintManagerUI* ManagerOf(HWND hwnd) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    for (auto& [pm, e] : r.managers)
        if (e.hwnd == hwnd) return pm;
    return nullptr;
}

bool IsManagerReady(HWND hwnd) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    for (auto& [pm, e] : r.managers)
        if (e.hwnd == hwnd) return e.ready;
    return false;
}

// Returns a copy, so callers can go through the windows and run handlers without holding the
// registry's mutex.
std::vector<std::pair<HWND, DWORD>> ManagerWindows() {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    std::vector<std::pair<HWND, DWORD>> out;
    for (auto& [pm, e] : r.managers) out.emplace_back(e.hwnd, e.thread);
    return out;
}

uint64_t WindowGeneration() {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    return r.generation;
}

void NotifyWindowChange() {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    ++r.generation;
    r.changed.notify_all();
}

void MarkWindowGone(HWND hwnd) {
    auto& r = Managers();
    std::lock_guard lock(r.mutex);
    r.gone.insert(hwnd);
    ++r.generation;
    r.changed.notify_all();
}

// The inner scope drops the lock before IsWindow is called. A window marked gone counts as gone
// even while the system still knows its handle.
bool IsWindowGone(HWND hwnd) {
    {
        auto& r = Managers();
        std::lock_guard lock(r.mutex);
        if (r.gone.count(hwnd)) return true;
    }
    return !IsWindow(hwnd);
}

// Read WindowGeneration first, then look at the windows, then wait with the number read. If it was
// 7 and a change made it 8 in between, the condition already holds and the call returns at once
// instead of missing the change. The condition also filters out spurious wake-ups.
void WaitForWindowChange(std::chrono::steady_clock::time_point deadline, uint64_t seenGeneration) {
    auto& r = Managers();
    std::unique_lock lock(r.mutex);
    r.changed.wait_until(lock, deadline, [&] { return r.generation != seenGeneration; });
}

}  // namespace detail

// ---- CPaintManagerUI -------------------------------------------------------------------

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() { TermWindow(true); }

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
    m_hWndPaint = hWnd;
    m_sName = pstrName;
    detail::RegisterManager(this, hWnd);
}

void CPaintManagerUI::TermWindow(bool bDestroyRoot) {
    // Unregistering comes first: from here on IsManagerAlive is false and ManagerOf no longer
    // finds this manager, so code further up the stack stops touching it.
    detail::UnregisterManager(this);
    // Menu commands still queued for the window will never be handled.
    if (m_hWndPaint) detail::FreeMenuCmdsOf(m_hWndPaint);
    RemoveAllTimers();
    m_asyncNotify.clear();
    // These point into the tree without owning it, so they are cleared before the controls can go.
    m_pFocus = nullptr;
    m_pHover = nullptr;
    m_pEventClick = nullptr;
    if (bDestroyRoot && m_pRoot) {
        CControlUI* root = m_pRoot;
        // m_pRoot is cleared before the delete, so nothing called from the controls' destructors
        // reaches a half-destroyed tree through it.
        m_pRoot = nullptr;
        delete root;
    }
    // Without bDestroyRoot the tree lives on, and so do the names and option groups that refer to
    // its controls.
    if (bDestroyRoot) {
        m_names.clear();
        m_optionGroups.clear();
    }
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) { return detail::ManagerOf(hWnd); }

// Takes over the tree: it is deleted when another root replaces it or when TermWindow destroys the
// root. Passing the current root again does not delete it, but sets it up and lays it out once
// more.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    if (!pControl) return false;
    if (m_pRoot && m_pRoot != pControl) {
        CControlUI* old = m_pRoot;
        m_pRoot = nullptr;
        m_pFocus = nullptr;
        m_pHover = nullptr;
        m_pEventClick = nullptr;
        delete old;
    }
    m_pRoot = pControl;
    bool ok = InitControls(pControl);
    RECT rc{};
    if (m_hWndPaint) GetClientRect(m_hWndPaint, &rc);
    // A window that has no size yet, or no window at all, is laid out at the size the skin asked
    // for, so the controls have usable positions before the first WM_SIZE.
    if (rc.right == 0 && rc.bottom == 0) rc = {0, 0, m_szInitWindowSize.cx, m_szInitWindowSize.cy};
    m_pRoot->SetPos(rc, false);
    return ok;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    // Without an explicit parent the control keeps the one it has.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    RegisterNames(pControl);
    return true;
}

// Adds the named controls of a subtree to the name map. The callback returns null each time so
// that the walk goes on to the end.
void CPaintManagerUI::RegisterNames(CControlUI* pControl) {
    struct Namer {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID self) {
            auto* pm = static_cast<CPaintManagerUI*>(self);
            CDuiString name = c->GetName();
            if (!name.IsEmpty()) {
                auto range = pm->m_names.equal_range(name.str());
                bool known = false;
                // The same control is entered once, however often its subtree is registered;
                // different controls that share a name each get an entry.
                for (auto it = range.first; it != range.second; ++it) known = known || it->second == c;
                if (!known) pm->m_names.emplace(name.str(), c);
            }
            return nullptr;
        }
    };
    pControl->FindControl(Namer::Proc, this, UIFIND_ALL);
}

// Call this after the control has taken its new name: the old one is passed in to find the stale
// entry, the new one is read from the control. The new entry goes behind others of the same name,
// so FindControl still prefers those.
void CPaintManagerUI::RenameControl(CControlUI* pControl, const CDuiString& oldName) {
    auto range = m_names.equal_range(oldName.str());
    for (auto it = range.first; it != range.second;) {
        if (it->second == pControl)
            it = m_names.erase(it);
        else
            ++it;
    }
    CDuiString name = pControl->GetName();
    if (!name.IsEmpty()) m_names.emplace(name.str(), pControl);
}

// Drops each reference the manager holds to a control that is going away: focus, hover, press,
// name, option groups, timers and queued notifications. A reference left behind would later be
// used as a live control.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl) return;
    if (pControl == m_pFocus) m_pFocus = nullptr;
    if (pControl == m_pHover) m_pHover = nullptr;
    if (pControl == m_pEventClick) m_pEventClick = nullptr;
    // The name map is kept in step with renames, so the name finds the entry.
    // (Called from destructors too, where GetName is the base's: the name member.)
    CDuiString name = pControl->CControlUI::GetName();
    if (!name.IsEmpty()) {
        auto range = m_names.equal_range(name.str());
        for (auto it = range.first; it != range.second;) {
            if (it->second == pControl)
                it = m_names.erase(it);
            else
                ++it;
        }
    }
    for (auto& [group, members] : m_optionGroups) std::erase(members, pControl);
    KillTimer(pControl);
    // The entry stays queued with a null sender, and the async loop in MessageHandler skips it.
    for (auto& n : m_asyncNotify)
        if (n.pSender == pControl) n.pSender = nullptr;
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (!pstrName || !*pstrName) return nullptr;
    // The first registered of that name (registration follows the skin's order).
    auto range = m_names.equal_range(pstrName);
    return range.first == range.second ? nullptr : range.first->second;
}

// Searches the tree under `pParent` (the root when null) instead of the name map, so it can pick
// one of several controls of the same name by where it sits.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrName) return nullptr;
    struct Finder {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID name) {
            return c->GetName() == static_cast<LPCTSTR>(name) ? c : nullptr;
        }
    };
    // The const_cast only gets the name through the untyped argument; the callback casts it back
    // and just compares.
    return pParent->FindControl(Finder::Proc, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// Collects through the callback: it stores each match and returns null, so the walk does not stop
// at the first one.
std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass) {
    if (!pParent) pParent = m_pRoot;
    std::vector<CControlUI*> found;
    if (!pParent || !pstrClass) return found;
    struct Data {
        LPCTSTR cls;
        std::vector<CControlUI*>* out;
    } data{pstrClass, &found};
    struct Finder {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID p) {
            auto* d = static_cast<Data*>(p);
            if (detail::EqualsNoCase(c->GetClass(), d->cls)) d->out->push_back(c);
            return nullptr;
        }
    };
    pParent->FindControl(Finder::Proc, &data, UIFIND_ALL | UIFIND_ME_FIRST);
    return found;
}

// iIndex counts matches from 0 in the order of the walk; a negative or too large index gives null.
// Each call walks the whole subtree, so to visit all matches use FindSubControlsByClass once.
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
    auto all = FindSubControlsByClass(pParent, pstrClass);
    return iIndex >= 0 && iIndex < static_cast<int>(all.size()) ? all[static_cast<size_t>(iIndex)] : nullptr;
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    if (!pStrGroupName || !*pStrGroupName || !pControl) return false;
    // Creates the group on its first member.
    auto& members = m_optionGroups[pStrGroupName];
    if (std::find(members.begin(), members.end(), pControl) != members.end()) return false;
    members.push_back(pControl);
    return true;
}

// The pointer leads into the map itself. It is no longer valid once RemoveOptionGroup takes the
// last member or the groups are cleared.
std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
    auto it = m_optionGroups.find(pStrGroupName ? pStrGroupName : L"");
    return it == m_optionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    auto it = m_optionGroups.find(pStrGroupName ? pStrGroupName : L"");
    if (it == m_optionGroups.end()) return;
    std::erase(it->second, pControl);
    if (it->second.empty()) m_optionGroups.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_optionGroups.clear(); }

// Moves the focus in two steps, loss and then gain, each with an event to the control and a
// notification. A control of another manager, or one that is hidden or disabled, is refused and
// the old focus stays; null just takes the focus away.
void CPaintManagerUI::SetFocus(CControlUI* pControl, bool bFocusWnd) {
    if (pControl == m_pFocus) return;
    if (pControl && (pControl->GetManager() != this || !pControl->IsVisible() || !pControl->IsEnabled())) return;
    CControlUI* old = m_pFocus;
    // Cleared before the old control hears of it, so its handlers see no focused control and a
    // nested SetFocus does not announce the loss a second time.
    m_pFocus = nullptr;
    if (old) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    if (pControl && pControl->GetManager() == this) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        pControl->Event(event);
        SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
    }
}

// Sends the leave before the enter, with no hover set in between. A target that is hidden or
// belongs to another manager leaves the hover empty, so callers compare m_pHover with their target
// afterwards.
void CPaintManagerUI::SetHover(CControlUI* pControl) {
    if (pControl == m_pHover) return;
    CControlUI* old = m_pHover;
    m_pHover = nullptr;
    TEventUI event;
    event.dwTimestamp = GetTickCount();
    if (old) {
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = old;
        old->Event(event);
    }
    if (pControl && pControl->GetManager() == this && pControl->IsVisible()) {
        m_pHover = pControl;
        event.Type = UIEVENT_MOUSEENTER;
        event.pSender = pControl;
        pControl->Event(event);
    }
}

// Controls number their timers for themselves, so each pair of control and local id gets its own
// window timer id. Two controls that both use timer 1 thus do not collide, and WM_TIMER maps the
// window id back to the pair.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl || !m_hWndPaint) return false;
    for (auto& t : m_timers) {
        if (t.pSender == pControl && t.nLocalID == nTimerID)
            return ::SetTimer(m_hWndPaint, t.uWinTimer, uElapse, nullptr) != 0;
    }
    UINT_PTR id = ++m_uNextTimerID;
    if (!::SetTimer(m_hWndPaint, id, uElapse, nullptr)) return false;
    m_timers.push_back({pControl, nTimerID, id});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops all timers of one control. ReapObjects relies on this, as WM_TIMER calls the stored sender
// directly.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->pSender == pControl) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& t : m_timers)
        if (m_hWndPaint && IsWindow(m_hWndPaint)) ::KillTimer(m_hWndPaint, t.uWinTimer);
    m_timers.clear();
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pControl) {
    if (!pControl || std::find(m_notifiers.begin(), m_notifiers.end(), pControl) != m_notifiers.end()) return false;
    m_notifiers.push_back(pControl);
    return true;
}

// During a delivery the slot is only emptied, because erasing it would shift the indexes
// DeliverNotify is using. The outermost delivery removes the empty slots when it ends.
bool CPaintManagerUI::RemoveNotifier(INotifyUI* pControl) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pControl);
    if (it == m_notifiers.end()) return false;
    *it = nullptr;  // removed during a delivery: the loop skips it
    if (m_nNotifyDepth == 0) std::erase(m_notifiers, nullptr);
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

// An async notification is copied into the queue, and the posted message only says that the queue
// has something. `Msg` may therefore go out of scope, but what wParam and lParam point to must
// last until delivery.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.dwTimestamp = GetTickCount();
    if (bAsync) {
        m_asyncNotify.push_back(Msg);
        if (m_hWndPaint) PostMessageW(m_hWndPaint, detail::AsyncNotifyMessage(), 0, 0);
        return;
    }
    DeliverNotify(Msg);
}

void CPaintManagerUI::DeliverNotify(TNotifyUI& Msg) {
    // The sender's own handlers first; one that refuses the notification
    // keeps it from the window.
    if (Msg.pSender && !Msg.pSender->OnNotify(&Msg)) return;
    // A handler may end the window and this manager with it (a modal box
    // whose owner closes meanwhile): then nothing of it is touched again.
    const bool registered = detail::IsManagerAlive(this);
    ++m_nNotifyDepth;
    // Index loop: a handler may add notifiers; removed ones are nulled.
    for (size_t i = 0; i < m_notifiers.size(); ++i) {
        INotifyUI* n = m_notifiers[i];
        if (n) n->Notify(Msg);
        if (registered && !detail::IsManagerAlive(this)) return;
    }
    // A handler may send notifications itself, which nests these calls. With one inside another
    // the depth is 2, and only the outer call, going from 1 to 0, may compact the list.
    if (--m_nNotifyDepth == 0) std::erase(m_notifiers, nullptr);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    if (!pFilter || std::find(m_preFilters.begin(), m_preFilters.end(), pFilter) != m_preFilters.end()) return false;
    m_preFilters.push_back(pFilter);
    return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    return std::erase(m_preFilters, pFilter) > 0;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    if (!pFilter || std::find(m_filters.begin(), m_filters.end(), pFilter) != m_filters.end()) return false;
    m_filters.push_back(pFilter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) { return std::erase(m_filters, pFilter) > 0; }

namespace {

// Offers a message to each filter until one handles it. Works on a copy, as a
// filter may add or remove filters while it runs.
bool RunFilters(std::vector<IMessageFilterUI*> filters, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    for (auto* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

}  // namespace

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    return RunFilters(m_preFilters, uMsg, wParam, lParam, lRes);
}

// Returns true when the message is dealt with and lRes holds its result. The order matters: input
// to a disabled window is swallowed before even the filters see it, and the filters come before
// the framework's own handling.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint) return false;
    // A disabled window (the owner of a modal one) takes no presses and no
    // keys, as on Windows, where the desktop's input does not ask first: its
    // menus and buttons would open a second window behind the modal one. A
    // release still ends a press it had before.
    switch (uMsg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MOUSEWHEEL:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (!::IsWindowEnabled(m_hWndPaint)) {
                lRes = 0;
                return true;
            }
            break;
        default:
            break;
    }
    if (RunFilters(m_filters, uMsg, wParam, lParam, lRes)) return true;
    if (uMsg == detail::AsyncNotifyMessage()) {
        while (!m_asyncNotify.empty()) {
            TNotifyUI msg = m_asyncNotify.front();
            // Taken off the queue before delivery, so a nested run of this loop does not deliver
            // it twice. Notifications that handlers queue meanwhile are delivered in this same
            // pass.
            m_asyncNotify.pop_front();
            if (msg.pSender) DeliverNotify(msg);
        }
        lRes = 0;
        return true;
    }
    if (uMsg == detail::ReloadTextMessage()) {
        ReloadText();
        lRes = 0;
        return true;
    }
    if (uMsg == WM_PAINT) {
        PaintWindow();
        lRes = 0;
        return true;
    }
    switch (uMsg) {
        case WM_TIMER: {
            // Returns right after the event. The handler may set or kill timers, which changes the
            // vector, so neither `t` nor the loop may be used again.
            for (auto& t : m_timers) {
                if (t.uWinTimer != wParam) continue;
                TEventUI event;
                event.Type = UIEVENT_TIMER;
                event.pSender = t.pSender;
                event.wParam = t.nLocalID;
                event.lParam = lParam;
                event.dwTimestamp = GetTickCount();
                t.pSender->Event(event);
                lRes = 0;
                return true;
            }
            return false;
        }
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_CAPTURECHANGED:
            if (!HandlePointer(uMsg, wParam, lParam)) return false;
            lRes = 0;
            return true;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: {
            // Tab moves the focus whatever has it; its character is dropped.
            if (uMsg == WM_KEYDOWN && wParam == VK_TAB) {
                // GetKeyState is negative while the key is down, so Shift+Tab goes backwards.
                SetNextTabControl(GetKeyState(VK_SHIFT) >= 0);
                lRes = 0;
                return true;
            }
            if (uMsg == WM_CHAR && wParam == L'\t') {
                lRes = 0;
                return true;
            }
            // With no focused control the key is left to the window's default handling.
            if (!m_pFocus) return false;
            TEventUI event;
            event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
            event.pSender = m_pFocus;
            event.chKey = static_cast<TCHAR>(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            event.dwTimestamp = GetTickCount();
            m_pFocus->Event(event);
            lRes = 0;
            return true;
        }
        case WM_SIZE: {
            // A minimized window reports no client area, and laying out for it would squeeze the
            // controls to nothing.
            if (m_pRoot && wParam != SIZE_MINIMIZED) {
                // The low word is the width and the high word the height: 0x02580320 gives 800 by
                // 600.
                RECT rc{0, 0, static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
                m_pRoot->SetPos(rc, false);
            }
            // False although the layout is done, so the window's own handling of WM_SIZE still
            // runs.
            return false;
        }
        default:
            return false;
    }
}

// ---- pointer and tab order ---------------------------------------------------------

namespace detail {

namespace {
// A class name missing from this list makes a control act on the pointer, so a new class that only
// shows or arranges things belongs here; otherwise it takes the clicks meant for the control
// around it.
bool IsPlainClass(LPCTSTR cls) {
    static const wchar_t* const plain[] = {L"ControlUI",        L"LabelUI",           L"TextUI",
                                           L"ContainerUI",      L"VerticalLayoutUI",  L"HorizontalLayoutUI",
                                           L"TabLayoutUI",      L"ProgressUI",        L"ListUI",
                                           L"MenuUI"};
    for (const wchar_t* name : plain)
        if (EqualsNoCase(cls, name)) return true;
    return false;
}

// GetInterface also matches classes derived from these kinds, whatever their class name says. The
// plain list is asked last, so even a label acts on the pointer once it has a context menu or
// wants rich events.
bool ActsOnPointer(CControlUI* c) {
    static const wchar_t* const kinds[] = {L"Button", L"Edit", L"RichEdit", L"Combo", L"ListItem", L"ScrollBar"};
    for (const wchar_t* kind : kinds)
        if (c->GetInterface(kind)) return true;
    return c->IsContextMenuUsed() || c->IsRichEvent() || !IsPlainClass(c->GetClass());
}
}  // namespace

// A click on a label inside a list item thus goes to the item.
CControlUI* PointerOwner(CControlUI* c) {
    for (; c; c = c->GetParent())
        if (ActsOnPointer(c)) return c;
    return nullptr;
}

}  // namespace detail

namespace {

// The right and bottom edges are outside: left 10 and right 20 hold x from 10 to 19. Neighbours
// that share an edge therefore never both claim a point.
bool Inside(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Children are clipped to their parent: a point outside a container reaches
// none of its children. Later children lie on top of earlier ones, and
// floating ones on top of the laid-out ones.
CControlUI* HitTest(CControlUI* c, POINT pt) {
    if (!c || !c->IsVisible() || !Inside(c->GetPos(), pt)) return nullptr;
    // A combo's items belong to its drop-down, not to the combo's face.
    auto* container = c->GetInterface(_T("Combo")) ? nullptr : static_cast<CContainerUI*>(c->GetInterface(_T("Container")));
    if (container) {
        // Pass 0 looks at the floating children and pass 1 at the others, each from the last child
        // to the first, so the topmost one wins.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = container->GetCount() - 1; i >= 0; --i) {
                CControlUI* child = container->GetItemAt(i);
                if (!child || child->IsFloat() != (pass == 0)) continue;
                if (CControlUI* hit = HitTest(child, pt)) return hit;
            }
        }
    }
    // A control that takes no mouse input is not hit itself, but its children were tried first.
    // With null the caller goes on to the siblings underneath.
    return c->IsMouseEnabled() ? c : nullptr;
}

// The signed macros matter: during a capture the pointer can be left of or above the window, and
// LOWORD would turn -5 into 65531.
POINT ClientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return HitTest(m_pRoot, pt); }

// The control that gets pointer events at a point: the nearest one that acts on the pointer, or
// the deepest one hit when all are plain. A disabled target gives null and does not pass the event
// on to its parents.
CControlUI* CPaintManagerUI::FindPointerTarget(POINT pt) const {
    CControlUI* deepest = FindControl(pt);
    CControlUI* target = detail::PointerOwner(deepest);
    if (!target) target = deepest;
    return target && target->IsEnabled() ? target : nullptr;
}

// Collects the tab stops afresh on each call, in the order of the tree, so controls that were
// added, hidden or disabled since the last Tab are taken into account.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
    if (!m_pRoot) return false;
    struct Collector {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID out) {
            // List and menu items are reached with the arrows, not Tab.
            if ((c->GetControlFlags() & 1u) && c->IsKeyboardEnabled() && !c->GetInterface(_T("ListItem")))
                static_cast<std::vector<CControlUI*>*>(out)->push_back(c);
            return nullptr;
        }
    };
    std::vector<CControlUI*> stops;
    m_pRoot->FindControl(Collector::Proc, &stops, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    if (stops.empty()) return false;
    auto it = std::find(stops.begin(), stops.end(), m_pFocus);
    size_t next;
    // With no focus, or with the focus on something that is no tab stop, Tab starts at the first
    // stop and Shift+Tab at the last.
    if (it == stops.end())
        next = bForward ? 0 : stops.size() - 1;
    else if (bForward)
        next = (static_cast<size_t>(it - stops.begin()) + 1) % stops.size();
    else
        next = (static_cast<size_t>(it - stops.begin()) + stops.size() - 1) % stops.size();
    SetFocus(stops[next]);
    return true;
}

// Ends a press without a click: the control only loses its pushed look and gets no event. Does
// nothing when no press is held.
void CPaintManagerUI::CancelPress() {
    CControlUI* pressed = m_pEventClick;
    m_pEventClick = nullptr;
    if (pressed) {
        pressed->SetPushed(false);
        pressed->Invalidate();
    }
}

// Turns one pointer message into control events. A left press is remembered in m_pEventClick from
// button down to button up, and the pressed control gets the moves in between wherever the pointer
// is.
bool CPaintManagerUI::HandlePointer(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // A handler may close the window and free this manager with it: after
    // each event, nothing of it is touched unless it is still registered.
    const bool registered = detail::IsManagerAlive(this);
    // As in DeliverNotify, a manager that was not registered to begin with never counts as gone.
    auto gone = [&] { return registered && !detail::IsManagerAlive(this); };
    TEventUI event;
    event.dwTimestamp = GetTickCount();
    event.wKeyState = static_cast<WORD>(LOWORD(wParam));
    event.wParam = wParam;
    event.lParam = lParam;
    event.ptMouse = ClientPoint(lParam);
    switch (uMsg) {
        case WM_MOUSEMOVE: {
            if (m_pEventClick) {
                // While a press is held the pressed control follows the
                // pointer: pushed only while the pointer is over it.
                CControlUI* pressed = m_pEventClick;
                bool over = Inside(pressed->GetPos(), event.ptMouse);
                if (over != pressed->IsPushed()) {
                    pressed->SetPushed(over);
                    pressed->Invalidate();
                }
                event.Type = UIEVENT_MOUSEMOVE;
                event.pSender = pressed;
                pressed->Event(event);
                return true;
            }
            CControlUI* target = FindPointerTarget(event.ptMouse);
            SetHover(target);
            if (gone()) return true;
            // SetHover may have refused the target, or its handlers may have moved the hover
            // elsewhere; then the target gets no move.
            if (!target || m_pHover != target) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
                return true;
            }
            // The cursor first, as Windows asks for it before each move.
            event.Type = UIEVENT_SETCURSOR;
            event.pSender = target;
            target->Event(event);
            if (gone() || m_pHover != target) return true;
            event.Type = UIEVENT_MOUSEMOVE;
            target->Event(event);
            return true;
        }
        case WM_MOUSELEAVE:
            // Counted so that WM_LBUTTONUP can tell whether the pointer left while the click's
            // handlers ran.
            ++m_pointerLeaves;
            // During a press the hover stays where it is, and the release sorts it out.
            if (!m_pEventClick) SetHover(nullptr);
            return true;
        case WM_CAPTURECHANGED:
            // Another window took the pointer (or a modal loop began): the
            // press ends without a click.
            CancelPress();
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            CControlUI* target = FindPointerTarget(event.ptMouse);
            if (!target) return true;
            // A press can arrive without a move before it, for instance when a window has just
            // opened under the pointer, so the enter is made up for here.
            if (m_pHover != target) {
                SetHover(target);
                if (gone()) return true;
            }
            // The same tests as for the tab stops, though a list item can take the focus by a
            // click. A press on other controls leaves the focus where it was.
            if ((target->GetControlFlags() & 1u) && target->IsKeyboardEnabled() && target != m_pFocus) {
                SetFocus(target);
                if (gone()) return true;
            }
            // The focus handlers may have removed or hidden it.
            if (FindPointerTarget(event.ptMouse) != target) return true;
            // Clears a press whose release never came, so no second control stays pushed.
            CancelPress();
            m_pEventClick = target;
            target->SetPushed(true);
            target->Invalidate();
            // With the capture, moves and the release arrive even when the pointer is outside the
            // window.
            if (GetCapture() != m_hWndPaint) ::SetCapture(m_hWndPaint);
            // A double click replaces the second button-down event. It still counts as a press, so
            // its release sends a button-up as usual.
            event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
            event.pSender = target;
            target->Event(event);
            return true;
        }
        case WM_LBUTTONUP: {
            CControlUI* pressed = m_pEventClick;
            m_pEventClick = nullptr;  // before the release: WM_CAPTURECHANGED must not cancel it
            if (GetCapture() == m_hWndPaint) ::ReleaseCapture();
            // Releasing the capture sends WM_CAPTURECHANGED before it returns, so handlers may
            // already have run here.
            if (gone()) return true;
            const unsigned leavesBefore = m_pointerLeaves;
            if (pressed) {
                pressed->SetPushed(false);
                pressed->Invalidate();
                // A release away from the control is no click.
                if (Inside(pressed->GetPos(), event.ptMouse) && pressed->IsVisible() && pressed->IsEnabled()) {
                    event.Type = UIEVENT_BUTTONUP;
                    event.pSender = pressed;
                    pressed->Event(event);
                    if (gone()) return true;
                }
            }
            // A click that opened a window under the pointer (a modal dialog)
            // saw the pointer leave: the release's place is stale, and the
            // next move sets the hover again.
            if (m_pointerLeaves == leavesBefore) SetHover(FindPointerTarget(event.ptMouse));
            return true;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            // The control with a context menu under the pointer, else the target.
            CControlUI* target = nullptr;
            // Goes up the parents even past controls that act on the pointer, so a right click on
            // a button can open the menu of the panel around it.
            for (CControlUI* c = FindControl(event.ptMouse); c && !target; c = c->GetParent())
                if (c->IsContextMenuUsed()) target = c;
            if (!target) target = FindPointerTarget(event.ptMouse);
            if (!target || !target->IsEnabled()) return true;
            // The context menu belongs to the release; the press is reported as a plain
            // right-button event.
            event.Type = uMsg == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN : UIEVENT_CONTEXTMENU;
            event.wParam = 0;
            event.lParam = 0;
            event.pSender = target;
            target->Event(event);
            return true;
        }
        case WM_MOUSEWHEEL: {
            // As on Windows the wheel's point is on the screen.
            POINT origin{0, 0};
            ::ClientToScreen(m_hWndPaint, &origin);
            // With the client area starting at (100, 50) on the screen, a wheel point of (130, 90)
            // becomes (30, 40).
            POINT pt{event.ptMouse.x - origin.x, event.ptMouse.y - origin.y};
            event.ptMouse = pt;
            // Fine wheels send less than WHEEL_DELTA (120) at a time, so the rest is carried over.
            // Two steps of 80 give no notch with 80 left, then 160: one notch with 40 left.
            // Division rounds toward zero, so the other direction works alike with a negative
            // rest.
            int delta = GET_WHEEL_DELTA_WPARAM(wParam) + m_nWheelRest;
            int notches = delta / WHEEL_DELTA;
            m_nWheelRest = delta % WHEEL_DELTA;
            if (notches == 0) return true;
            // The nearest scrollable control under the pointer: a combo that
            // scrolls its selection, or a container with a vertical scroll bar.
            CControlUI* target = nullptr;
            for (CControlUI* c = FindControl(pt); c && !target; c = c->GetParent()) {
                // A disabled control stops the search, so the wheel does not scroll a container
                // around it.
                if (!c->IsEnabled()) break;
                if (auto* combo = static_cast<CComboUI*>(c->GetInterface(_T("Combo")))) {
                    // A combo that does not scroll its selection is passed over, and the list or
                    // panel around it may take the wheel.
                    if (combo->GetScrollSelect()) target = c;
                } else if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container")))) {
                    if (container->GetVerticalScrollBar() && container->GetScrollRange().cy > 0) target = c;
                }
            }
            if (!target) return true;
            event.Type = UIEVENT_SCROLLWHEEL;
            event.pSender = target;
            // A negative turn, toward the user, scrolls down.
            event.wParam = MAKEWPARAM(notches < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
            event.lParam = 0;
            // One line event for each notch: a delta of 360 sends three. The handlers may end the
            // window, so each event is followed by a check.
            for (int i = std::abs(notches); i > 0; --i) {
                target->Event(event);
                if (gone()) break;
            }
            return true;
        }
        default:
            return false;
    }
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = {cx, cy};
    // Only a window without controls is resized, as when the skin's attributes are read before its
    // root is attached. Later calls just store the size and leave the window alone.
    if (!m_pRoot && m_hWndPaint) SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (!pstrName) return;
    std::wstring name = detail::ToLowerAscii(pstrName);
    std::wstring value = pstrValue ? pstrValue : L"";
    // The raw text of each attribute is kept, also of those not known below, so GetWindowAttribute
    // can return it.
    m_windowAttributes[name] = value;
    // Sizes go through the same parser as rectangles: "480,150" gives left 480 and top 150, which
    // serve as width and height.
    RECT rc = CControlUI::ParseRect(value.c_str());
    if (name == L"size")
        SetInitSize(rc.left, rc.top);
    else if (name == L"sizebox")
        SetSizeBox(rc);
    else if (name == L"caption")
        SetCaptionRect(rc);
    else if (name == L"mininfo")
        SetMinInfo(rc.left, rc.top);
    else if (name == L"maxinfo")
        SetMaxInfo(rc.left, rc.top);
    else if (name == L"roundcorner")
        SetRoundCorner(rc.left, rc.top);
}

// Folds the name as SetWindowAttribute does, so case does not matter. An attribute that was never
// set gives an empty string, just like one set to nothing.
CDuiString CPaintManagerUI::GetWindowAttribute(LPCTSTR pstrName) const {
    auto it = m_windowAttributes.find(detail::ToLowerAscii(pstrName ? pstrName : L""));
    return it == m_windowAttributes.end() ? CDuiString() : CDuiString(it->second);
}

void CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
    TFontInfo f;
    f.sFontName = pStrFontName;
    f.iSize = nSize;
    f.bBold = bBold;
    f.bUnderline = bUnderline;
    f.bItalic = bItalic;
    // An id used again replaces the earlier font.
    m_fonts[id] = f;
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int id) const {
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? nullptr : &it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
    // A second list for the same control name replaces the first and is not merged with it. Names
    // are folded here and in GetDefaultAttributeList, so "Button" and "button" share one entry.
    if (pStrControlName) m_defaultAttributes[detail::ToLowerAscii(pStrControlName)] = pStrControlAttrList ? pStrControlAttrList : L"";
}

CDuiString CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    auto it = m_defaultAttributes.find(detail::ToLowerAscii(pStrControlName ? pStrControlName : L""));
    return it == m_defaultAttributes.end() ? CDuiString() : CDuiString(it->second);
}

void CPaintManagerUI::ReloadText() {
    if (m_pRoot) m_pRoot->ReloadText();
}

void CPaintManagerUI::MessageLoop() {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop
    // on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

bool CPaintManagerUI::TranslateMessage(const MSG* pMsg) {
    // Messages without a window, such as those posted to the thread, concern no manager and go on
    // to dispatch.
    if (!pMsg || !pMsg->hwnd) return false;
    // The pre-filters of the framework windows of this thread see a message
    // before it is dispatched: keyboard messages go to every such window
    // (the focus may sit in a hosted native window), others to the target
    // window and its parents. A filter that handles it keeps it from dispatch.
    bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    DWORD self = GetCurrentThreadId();
    // The windows are gathered before any filter runs, as handles and not as managers, because a
    // filter may destroy a manager that is still to come.
    std::vector<HWND> targets;
    for (auto& [hwnd, thread] : detail::ManagerWindows()) {
        if (thread != self) continue;
        bool concerned = keyboard;
        // Climbs from the message's window to its parents, so a message for a native child window
        // also reaches the filters of the framework window that hosts it.
        for (HWND h = pMsg->hwnd; h && !concerned; h = GetParent(h)) concerned = h == hwnd;
        if (concerned) targets.push_back(hwnd);
    }
    for (HWND hwnd : targets) {
        // A filter may have closed windows meanwhile: look each one up again.
        CPaintManagerUI* pm = detail::ManagerOf(hwnd);
        if (!pm || pm->m_preFilters.empty()) continue;
        LRESULT lRes = 0;
        if (pm->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
    }
    return false;
}

}  // namespace DuiLib
