// CUIAutomation: actions and reads carried out on the window's own thread.
#include "Internal.h"

#include <map>

namespace DuiLib {

namespace detail {
namespace {

// One action on its way from a calling thread to the window's thread. The state goes from Pending
// to Running to Done, or from Pending to Failed when the window's tasks are failed first. Once the
// task is in the table, state, modal and ok are read and written only under the table's mutex; fn
// is called without it.
struct Task {
    uint64_t id = 0;
    HWND hwnd = nullptr;
    std::function<bool(CPaintManagerUI&)> fn;
    enum class State { Pending, Running, Done, Failed } state = State::Pending;
    bool modal = false;  // a modal loop started while it ran
    bool ok = false;
};

struct TaskTable {
    std::mutex mutex;
    std::condition_variable changed;
    // Holds only tasks that no thread has taken yet. The shared_ptr lets the waiting caller and
    // the running thread keep using a task after its entry is erased.
    std::map<uint64_t, std::shared_ptr<Task>> pending;
    uint64_t next = 1;
};

TaskTable& Tasks() {
    static TaskTable* t = new TaskTable;  // lives to the end of the process
    return *t;
}

// The tasks running on this thread, innermost last.
thread_local std::vector<std::shared_ptr<Task>> t_running;

}  // namespace

// Runs on the window's thread, for a posted id or straight from Run. Taking the entry out under
// the lock decides who owns the task: after that neither a timeout nor FailAutomationTasks can
// withdraw it. The lock is released before fn is called, because fn may start a modal loop or call
// Run again, and both lock the same mutex.
void RunAutomationTask(HWND hwnd, LPARAM id) {
    std::shared_ptr<Task> task;
    {
        auto& t = Tasks();
        std::lock_guard lock(t.mutex);
        auto it = t.pending.find(static_cast<uint64_t>(id));
        if (it == t.pending.end()) return;  // timed out and withdrawn
        task = it->second;
        t.pending.erase(it);
        task->state = Task::State::Running;
    }
    bool ok = false;
    CPaintManagerUI* pm = ManagerOf(hwnd);
    // Without a manager the task still ends as Done with ok false, so the caller gets Failed at
    // once instead of waiting out its timeout.
    if (!pm) {
        Log()->error("automation: window {} has no skin-built controls", static_cast<void*>(hwnd));
    } else {
        // A modal loop inside fn can serve further tasks on this thread; these stack up here and
        // are popped in reverse order.
        t_running.push_back(task);
        try {
            ok = task->fn(*pm);
        } catch (const std::exception& e) {
            Log()->error("automation: action on window {} threw: {}", static_cast<void*>(hwnd), e.what());
        }
        t_running.pop_back();
    }
    auto& t = Tasks();
    std::lock_guard lock(t.mutex);
    // The result is stored before the lock is released, so a caller that sees Done also sees the
    // right ok. All callers share one condition variable, hence notify_all: each wakes and checks
    // its own task.
    task->ok = ok;
    task->state = Task::State::Done;
    t.changed.notify_all();
}

// Ends the wait of every caller whose task for this window has not started. A task already running
// is no longer in the table and settles through RunAutomationTask.
void FailAutomationTasks(HWND hwnd) {
    auto& t = Tasks();
    std::lock_guard lock(t.mutex);
    for (auto it = t.pending.begin(); it != t.pending.end();) {
        if (it->second->hwnd == hwnd) {
            it->second->state = Task::State::Failed;
            it = t.pending.erase(it);
        } else {
            ++it;
        }
    }
    t.changed.notify_all();
}

// Must be called on the thread that enters the loop, as t_running is per thread. Every task on the
// stack is marked, since an outer one cannot finish before the inner loop ends: if action A opened
// a dialog and action B in it opens a second, both A and B are marked.
void OnModalLoopStarted() {
    if (t_running.empty()) return;
    auto& t = Tasks();
    std::lock_guard lock(t.mutex);
    for (auto& task : t_running) task->modal = true;
    t.changed.notify_all();
}

}  // namespace detail

namespace {

using Result = CUIAutomation::Result;

// Gives the actions a control that a user could operate, or logs the reason and returns null,
// which they turn into Result::Failed.
CControlUI* FindUsable(CPaintManagerUI& pm, LPCTSTR name, const char* action) {
    CControlUI* c = pm.FindControl(name);
    std::string n = detail::ToUtf8(name ? name : L"");
    if (!c) {
        detail::Log()->error("automation: {}: no control \"{}\" in window {}", action, n,
                             static_cast<void*>(pm.GetPaintWindow()));
        return nullptr;
    }
    if (!c->IsVisible() || !c->IsEnabled()) {
        detail::Log()->error("automation: {}: control \"{}\" is {}", action, n, c->IsVisible() ? "disabled" : "hidden");
        return nullptr;
    }
    return c;
}

bool IsEditLike(CControlUI* c) { return c->GetInterface(_T("Edit")) || c->GetInterface(_T("RichEdit")); }

CDuiString ItemText(CControlUI* item) {
    CDuiString text = item->GetText();
    if (!text.IsEmpty()) return text;
    // A container item shows the text of its first control that has one.
    struct Finder {
        static CControlUI* CALLBACK Proc(CControlUI* c, LPVOID) { return c->GetText().IsEmpty() ? nullptr : c; }
    };
    // UIFIND_ALL is 0, so hidden and disabled children are not filtered out by the flags. The item
    // itself is offered too, but Proc passes over it because its text is empty.
    CControlUI* withText = item->FindControl(Finder::Proc, nullptr, UIFIND_ALL | UIFIND_ME_FIRST);
    return withText ? withText->GetText() : CDuiString();
}

}  // namespace

// Enters the task in the table, gets it to the window's thread and waits until it is done, failed
// or inside a modal loop. Failed covers a missing window, a post that was refused, a timeout, and
// an action that returned false or threw a std::exception.
CUIAutomation::Result CUIAutomation::Run(HWND hWnd, std::function<bool(CPaintManagerUI&)> task, DWORD timeoutMs) {
    if (!hWnd || !IsWindow(hWnd)) {
        detail::Log()->error("automation: window {} does not exist", static_cast<void*>(hWnd));
        return Result::Failed;
    }
    auto t = std::make_shared<detail::Task>();
    t->hwnd = hWnd;
    // The action can outlive this call, after a timeout while running or after ModalRunning. Its
    // captures must therefore own their data; the callers below capture strings by value, not the
    // pointers they were given.
    t->fn = std::move(task);
    auto& table = detail::Tasks();
    {
        // The entry must exist before the id is posted, or the window's thread could look it up
        // too early and drop it. The lock ends with this block because RunAutomationTask takes the
        // same mutex, which is not recursive.
        std::lock_guard lock(table.mutex);
        t->id = table.next++;
        table.pending[t->id] = t;
    }
    // Posting and then waiting would block the very thread that has to serve the message. Run
    // directly, the action is finished before the wait below begins, so the timeout does not limit
    // it.
    if (GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId()) {
        // Already on the window's thread: run it here.
        detail::RunAutomationTask(hWnd, static_cast<LPARAM>(t->id));
    } else if (!PostMessageW(hWnd, detail::AutomationMessage(), 0, static_cast<LPARAM>(t->id))) {
        std::lock_guard lock(table.mutex);
        table.pending.erase(t->id);
        detail::Log()->error("automation: window {} cannot take the action", static_cast<void*>(hWnd));
        return Result::Failed;
    }
    std::unique_lock lock(table.mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool settled = table.changed.wait_until(lock, deadline, [&] {
        return t->state == detail::Task::State::Done || t->state == detail::Task::State::Failed || t->modal;
    });
    if (!settled) {
        // Only a task that has not started can be withdrawn. One that is running carries on to its
        // end, so Failed after a timeout does not prove that the action had no effect.
        if (t->state == detail::Task::State::Pending) table.pending.erase(t->id);  // never runs now
        detail::Log()->error("automation: window {} did not handle the action within {} ms",
                             static_cast<void*>(hWnd), timeoutMs);
        return Result::Failed;
    }
    // Done is tested before the modal case: if the modal loop has already ended and the action
    // returned, the caller gets the real outcome.
    if (t->state == detail::Task::State::Done) return t->ok ? Result::Done : Result::Failed;
    if (t->state == detail::Task::State::Failed) return Result::Failed;
    return Result::ModalRunning;
}

// Returns the first ready top-level window that matches; a null className or title matches any.
// The list is searched at least once, even with a timeout of 0.
HWND CUIAutomation::FindTopWindow(LPCTSTR className, LPCTSTR title, DWORD timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Read before the search, so that a window appearing while the list is walked counts as a
        // change for the wait below.
        uint64_t generation = detail::WindowGeneration();
        for (auto& [hwnd, thread] : detail::ManagerWindows()) {
            if (!detail::IsManagerReady(hwnd) || detail::IsWindowGone(hwnd)) continue;
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) continue;  // top-level only
            if (className) {
                wchar_t cls[256] = {};
                GetClassNameW(hwnd, cls, 256);
                if (wcscmp(cls, className) != 0) continue;
            }
            if (title) {
                wchar_t text[512] = {};
                GetWindowTextW(hwnd, text, 512);
                if (wcscmp(text, title) != 0) continue;
            }
            return hwnd;
        }
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        detail::WaitForWindowChange(deadline, generation);
    }
}

bool CUIAutomation::WaitForWindowGone(HWND hWnd, DWORD timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t generation = detail::WindowGeneration();
        // Tested before the deadline, so a timeout of 0 asks once and a window that goes at the
        // last moment still counts.
        if (detail::IsWindowGone(hWnd)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        detail::WaitForWindowChange(deadline, generation);
    }
}

// False also when the window gave no answer, for instance because it is gone or timed out.
bool CUIAutomation::HasControl(HWND hWnd, LPCTSTR name) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n](CPaintManagerUI& pm) { return pm.FindControl(n.c_str()) != nullptr; }) == Result::Done;
}

CUIAutomation::ControlState CUIAutomation::GetState(HWND hWnd, LPCTSTR name) {
    // Shared with the action, which may still be writing to it after Run has given up.
    auto state = std::make_shared<ControlState>();
    std::wstring n = name ? name : L"";
    Run(hWnd, [n, state](CPaintManagerUI& pm) {
        CControlUI* c = pm.FindControl(n.c_str());
        // A missing control is a valid answer, not a failed action; found is simply not set.
        if (!c) return true;
        ControlState& s = *state;
        s.found = true;
        s.className = c->GetClass();
        s.text = c->GetText().str();
        s.toolTip = c->GetToolTip().str();
        s.visible = c->IsVisible();
        s.enabled = c->IsEnabled();
        s.focused = c->IsFocused();
        if (auto* option = static_cast<COptionUI*>(c->GetInterface(_T("Option"))))
            s.selected = option->IsSelected();
        else if (auto* item = static_cast<IListItemUI*>(c->GetInterface(_T("ListItem"))))
            s.selected = item->IsSelected();
        if (auto* owner = static_cast<IListOwnerUI*>(c->GetInterface(_T("IListOwner")))) {
            s.curSel = owner->GetCurSel();
            auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container")));
            // Items are listed in child order. A list owner that is not a container reports its
            // selection but no items.
            for (int i = 0; container && i < container->GetCount(); ++i)
                s.items.push_back(ItemText(container->GetItemAt(i)).str());
        } else if (auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface(_T("TabLayout")))) {
            s.curSel = tab->GetCurSel();
        }
        if (auto* progress = static_cast<CProgressUI*>(c->GetInterface(_T("Progress")))) s.value = progress->GetValue();
        return true;
    });
    return *state;
}

// Asks from the calling thread without going through Run, so no timeout applies. At most 1023
// characters are returned, and an empty string when there is no title.
std::wstring CUIAutomation::GetWindowTitle(HWND hWnd) {
    wchar_t text[1024] = {};
    int n = GetWindowTextW(hWnd, text, 1024);
    return std::wstring(text, static_cast<size_t>(n > 0 ? n : 0));
}

namespace {

// The mouse moves onto the middle of the control first, as a user's does,
// so that whatever asks for the pointer (a context menu) finds it there.
POINT PointTo(CPaintManagerUI& pm, CControlUI* c) {
    const RECT rc = c->GetPos();
    // Integer middle of the control: left 10, right 35, top 4 and bottom 24 give (22, 14). Events
    // need this client point, the cursor the same point in screen coordinates.
    POINT client{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    POINT screen = client;
    ::ClientToScreen(pm.GetPaintWindow(), &screen);
    ::SetCursorPos(screen.x, screen.y);
    return client;
}

}  // namespace

CUIAutomation::Result CUIAutomation::Click(HWND hWnd, LPCTSTR name, DWORD timeoutMs) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n](CPaintManagerUI& pm) {
        CControlUI* c = FindUsable(pm, n.c_str(), "click");
        if (!c) return false;
        if (IsEditLike(c)) pm.SetFocus(c);
        // A press and a release, as the mouse gives them.
        TEventUI event;
        event.pSender = c;
        event.dwTimestamp = GetTickCount();
        event.ptMouse = PointTo(pm, c);
        event.Type = UIEVENT_BUTTONDOWN;
        c->Event(event);
        // The press may have deleted the control, so c is only compared with a fresh lookup by
        // name and not dereferenced until that matches.
        if (pm.FindSubControlByName(nullptr, n.c_str()) == c) {  // still there after the press
            event.Type = UIEVENT_BUTTONUP;
            c->Event(event);
        }
        return true;
    }, timeoutMs);
}

CUIAutomation::Result CUIAutomation::RightClick(HWND hWnd, LPCTSTR name, DWORD timeoutMs) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n](CPaintManagerUI& pm) {
        CControlUI* c = FindUsable(pm, n.c_str(), "right click");
        if (!c) return false;
        TEventUI event;
        event.pSender = c;
        event.dwTimestamp = GetTickCount();
        event.ptMouse = PointTo(pm, c);
        event.Type = UIEVENT_RBUTTONDOWN;
        c->Event(event);
        // As in Click, the old pointer is only compared. A control that went with the press counts
        // as success, without the context menu event.
        if (pm.FindSubControlByName(nullptr, n.c_str()) != c) return true;  // gone with the press
        event.Type = UIEVENT_CONTEXTMENU;
        c->Event(event);
        return true;
    }, timeoutMs);
}

// Needs only a visible control, so a disabled one can be hovered. The cursor itself is not moved
// here.
CUIAutomation::Result CUIAutomation::Hover(HWND hWnd, LPCTSTR name, DWORD timeoutMs) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n](CPaintManagerUI& pm) {
        CControlUI* c = pm.FindControl(n.c_str());
        if (!c || !c->IsVisible()) {
            detail::Log()->error("automation: hover: no visible control \"{}\"", detail::ToUtf8(n));
            return false;
        }
        pm.SetHover(c);
        return true;
    }, timeoutMs);
}

CUIAutomation::Result CUIAutomation::TypeText(HWND hWnd, LPCTSTR name, LPCTSTR text, DWORD timeoutMs) {
    std::wstring n = name ? name : L"", t = text ? text : L"";
    return Run(hWnd, [n, t](CPaintManagerUI& pm) {
        CControlUI* c = FindUsable(pm, n.c_str(), "type");
        if (!c) return false;
        pm.SetFocus(c);
        // Taken once before the loop, so that pm is not touched again if a character closes the
        // window. The rest of the text is then not sent and the action fails. Nothing here clears
        // text already in the control.
        HWND hwnd = pm.GetPaintWindow();
        for (wchar_t ch : t) {
            if (!IsWindow(hwnd)) return false;
            ::SendMessageW(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 1);
        }
        return true;
    }, timeoutMs);
}

// With an empty or null name the key goes to whatever has the focus. Only key-down and key-up are
// sent, no WM_CHAR; TypeText is the way to enter characters.
CUIAutomation::Result CUIAutomation::PressKey(HWND hWnd, UINT vk, LPCTSTR name, DWORD timeoutMs) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n, vk](CPaintManagerUI& pm) {
        if (!n.empty()) {
            CControlUI* c = FindUsable(pm, n.c_str(), "key");
            if (!c) return false;
            pm.SetFocus(c);
        }
        HWND hwnd = pm.GetPaintWindow();
        ::SendMessageW(hwnd, WM_KEYDOWN, vk, 1);
        // The key-down may already have closed the window, as Return or Escape can in a dialog.
        // The lParam is that of a normal release: repeat count 1, with bits 30 (was down) and 31
        // (being released) set.
        if (IsWindow(hwnd)) ::SendMessageW(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
        return true;
    }, timeoutMs);
}

CUIAutomation::Result CUIAutomation::SelectItem(HWND hWnd, LPCTSTR name, int index, DWORD timeoutMs) {
    std::wstring n = name ? name : L"";
    return Run(hWnd, [n, index](CPaintManagerUI& pm) {
        CControlUI* c = FindUsable(pm, n.c_str(), "select");
        if (!c) return false;
        // Goes through the owner with focus and event requested, so the window is notified as for
        // a user's choice. For a list or combo, index -1 selects nothing.
        if (auto* owner = static_cast<IListOwnerUI*>(c->GetInterface(_T("IListOwner"))))
            return owner->SelectItem(index, true, true);
        if (auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface(_T("TabLayout")))) return tab->SelectItem(index);
        detail::Log()->error("automation: select: control \"{}\" has no items", detail::ToUtf8(n));
        return false;
    }, timeoutMs);
}

// Sends the close system command, which the window may handle in its own way or refuse. Done means
// only that the command was handled; use WaitForWindowGone to learn that the window has gone.
CUIAutomation::Result CUIAutomation::Close(HWND hWnd, DWORD timeoutMs) {
    return Run(hWnd, [](CPaintManagerUI& pm) {
        ::SendMessageW(pm.GetPaintWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }, timeoutMs);
}

}  // namespace DuiLib
