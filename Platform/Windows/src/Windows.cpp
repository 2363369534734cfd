// Window classes, windows and their state, destruction order, lookup by name,
// registered messages and the simple focus/activation model of this process.
//
// Headless: a window is its state (class, procedure, title, styles, place in
// the parent/owner tree, rectangle). State changes that a real window would
// be notified of (visibility, enabling, moving, sizing, focus) are sent to the
// window procedure with SendMessageW, so they run on the window's own thread.
#include "NoCase.h"
#include "CrossProcess.h"
#include "UserState.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>

namespace platform_user {

namespace {

// A class name can be a string or an atom packed into the pointer's low 16 bits: 0xC001 is an
// atom, a real address lies above 0xFFFF. Null passes this test too, so callers check for null
// first.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// The caller holds s.mutex. Atoms are found by scanning the classes, while names go through the
// same folding that RegisterClassExW used for the key, so a lookup doesn't depend on ASCII case.
// Returns null, without setting the last error, when nothing matches; each caller chooses its own
// error code.
std::shared_ptr<WindowClass> FindClassLocked(State& s, LPCWSTR name) {
    if (name == nullptr) return nullptr;
    if (IsAtom(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [key, cls] : s.classes)
            if (cls->atom == atom) return cls;
        return nullptr;
    }
    auto it = s.classes.find(jov::text::ToLowerAscii(name));
    return it == s.classes.end() ? nullptr : it->second;
}

// An owned pop-up counts as top-level, because ownership plays no part here. Message-only windows
// also have a null parent when they hang directly off HWND_MESSAGE, so they need the separate
// flag.
bool IsTopLevel(const Window& w) { return w.parent == nullptr && !w.messageOnly && !w.orphaned; }

// Climbs parent links and does not follow owners. If a parent handle is no longer in the table,
// the last window that was found serves as the root; an unknown hwnd gives null.
HWND RootLocked(State& s, HWND hwnd) {
    auto w = FindWindowLocked(s, hwnd);
    while (w && w->parent) {
        auto parent = FindWindowLocked(s, w->parent);
        if (!parent) break;
        w = parent;
    }
    return w ? w->hwnd : nullptr;
}

// GetParent's rule: the parent of a child, the owner of a pop-up.
HWND ParentOrOwner(const Window& w) {
    // The parent wins over the owner. A window with an owner but without WS_POPUP yields null
    // here, although GetWindow with GW_OWNER still reports that owner.
    if (w.parent) return w.parent;
    if (w.style & WS_POPUP) return w.owner;
    return nullptr;
}

// Climbs from the candidate towards the top, so the cost is the depth of the tree and not its
// size. The root itself counts as a match; IsChild has to exclude that case on its own.
bool IsSelfOrDescendantLocked(State& s, HWND candidate, HWND root) {
    auto w = FindWindowLocked(s, candidate);
    while (w) {
        if (w->hwnd == root) return true;
        w = w->parent ? FindWindowLocked(s, w->parent) : nullptr;
    }
    return false;
}

// Hiding or disabling a window takes focus and activation away from it and
// from what it contains.
void ForgetFocusLocked(State& s, HWND hwnd) {
    // Focus can sit on a nested child, so the whole subtree is tested. Active and foreground are
    // recorded as root windows, which is why comparing the handle itself is enough for them. No
    // WM_KILLFOCUS is sent from here, because the table lock is held.
    if (s.focus && IsSelfOrDescendantLocked(s, s.focus, hwnd)) s.focus = nullptr;
    if (s.active == hwnd) s.active = nullptr;
    if (s.foreground == hwnd) s.foreground = nullptr;
}

// For a child or a message-only window this does nothing, and the current active window stays as
// it was. Callers can therefore pass whatever window they are showing.
void ActivateLocked(State& s, const Window& w) {
    if (!IsTopLevel(w)) return;
    s.active = w.hwnd;
    s.foreground = w.hwnd;
}

// Returns a snapshot of direct children that shares ownership of them, so the result stays usable
// even if a window later leaves the table.
std::vector<std::shared_ptr<Window>> ChildrenLocked(State& s, HWND parent) {
    std::vector<std::shared_ptr<Window>> children;
    for (auto& [key, w] : s.windows)
        if (w->parent == parent) children.push_back(w);
    return children;
}

// Windows sharing `w`'s parent (top-level ones: the other top-level windows
// of the same kind), in creation order.
std::vector<HWND> SiblingsLocked(State& s, const Window& w) {
    // The result includes `w` itself, which GetWindow relies on when it takes front() or searches
    // for the handle. With a null parent, the messageOnly comparison keeps ordinary top-level
    // windows and message-only ones in separate lists.
    std::vector<HWND> siblings;
    for (auto& [key, other] : s.windows)
        if (other->parent == w.parent && (w.parent || other->messageOnly == w.messageOnly))
            siblings.push_back(other->hwnd);
    return siblings;
}

// maxCount includes the terminator, the result does not: "Hello" with maxCount 4 stores "Hel" plus
// the null and returns 3. With a null buffer or a maxCount of zero or less, nothing is written.
int CopyText(const std::wstring& text, LPWSTR buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// Call this after releasing s.mutex. The window procedure may call straight back into functions
// here that take the same lock, and the send may have to wait for another thread.
void Notify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    SendMessageW(hwnd, message, wParam, lParam);
}

// Fills both orders in one walk. For a window holding A (with child A1) and B, preOrder becomes A,
// A1, B and postOrder A1, A, B. DestroyWindow uses the first for WM_DESTROY, parents before
// children, and the second for WM_NCDESTROY, children before parents.
void CollectDescendantsLocked(State& s, HWND parent, std::vector<std::shared_ptr<Window>>& preOrder,
                              std::vector<std::shared_ptr<Window>>& postOrder) {
    for (auto& child : ChildrenLocked(s, parent)) {
        if (child->destroying) continue;  // someone else is already destroying that subtree
        // Marked while the lock is held, so a DestroyWindow call on this child from one of the
        // coming handlers returns at once and does not start a second teardown.
        child->destroying = true;
        preOrder.push_back(child);
        CollectDescendantsLocked(s, child->hwnd, preOrder, postOrder);
        postOrder.push_back(child);
    }
}

}  // namespace

// Like FindWindowLocked, but records ERROR_INVALID_WINDOW_HANDLE on a miss. Code that may still
// try another process, or picks its own error, uses FindWindowLocked, which leaves the last error
// alone.
std::shared_ptr<Window> LiveWindowLocked(State& s, HWND hwnd) {
    auto w = FindWindowLocked(s, hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::shared_ptr<Window> FindWindowLocked(State& s, HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    auto it = s.windows.find(Key(hwnd));
    return it == s.windows.end() ? nullptr : it->second;
}

// Runs the procedure on the calling thread, without going through SendMessageW. The procedure is
// read afresh for each message, so one installed with SetWindowLongPtrW gets the next message. A
// window that is gone gives 0, which CreateWindowExW takes as a refusal for WM_NCCREATE but as
// success for WM_CREATE.
LRESULT CallWindowDirect(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        auto w = FindWindowLocked(s, hwnd);
        if (!w) return 0;
        // Just the pointer is copied under the lock; the call happens after the block ends, since
        // a handler may create, move or destroy windows and so need the write lock.
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// A null className or windowName matches everything, but a class name that isn't registered
// matches nothing. Titles are compared exactly, including case, unlike class names. The handles
// are a snapshot: a window may be gone by the time the caller uses its handle.
std::vector<HWND> LookupTopLevelWindows(LPCWSTR className, LPCWSTR windowName, bool firstOnly) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    std::shared_ptr<WindowClass> cls;
    if (className) {
        cls = FindClassLocked(s, className);
        if (!cls) return {};
    }
    std::vector<HWND> found;
    for (auto& [key, w] : s.windows) {
        if (!IsTopLevel(*w)) continue;
        if (cls && w->windowClass != cls) continue;
        if (windowName && w->title != windowName) continue;
        found.push_back(w->hwnd);
        if (firstOnly) break;
    }
    return found;
}

}  // namespace platform_user

using namespace platform_user;

// ---- window classes -------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    // The cbSize check rejects a structure of another size before its other fields are read. An
    // atom is refused as a name, because registration is what hands out atoms.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpszClassName == nullptr || IsAtom(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    // Folding the key makes "Editor" and "EDITOR" the same class, so registering the second one
    // fails with ERROR_CLASS_ALREADY_EXISTS.
    std::wstring key = jov::text::ToLowerAscii(windowClass->lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (s.nextAtom == 0) {  // wrapped: the atom range is used up
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->atom = s.nextAtom++;
    cls->name = windowClass->lpszClassName;
    cls->info = *windowClass;
    // The copied structure still points at the caller's strings. Pointing it at the class's own
    // copy lets the caller free its buffer after registration, and keeps what GetClassInfoExW
    // hands out valid for as long as the class object lives.
    cls->info.lpszClassName = cls->name.c_str();
    // A menu name can also be a small integer in pointer form. That is kept as it came, since
    // reading it as a string would dereference an invalid address.
    if (windowClass->lpszMenuName && !IsAtom(windowClass->lpszMenuName)) {
        cls->menuName = windowClass->lpszMenuName;
        cls->info.lpszMenuName = cls->menuName.c_str();
    }
    s.classes[key] = cls;
    return cls->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    (void)instance;  // classes are per process here
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    auto cls = FindClassLocked(s, className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class can't go while a window in the table was created from it. The scan and the erase
    // happen under one write lock, so no window of this class can appear between them.
    for (auto& [key, w] : s.windows) {
        if (w->windowClass == cls) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    // The key is rebuilt from the stored name because className may have been an atom.
    s.classes.erase(jov::text::ToLowerAscii(cls->name));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out) {
    (void)instance;
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto cls = FindClassLocked(s, className);
    if (!cls || out == nullptr) {
        // An unknown class is reported ahead of a null output pointer when both apply.
        SetLastError(cls ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = cls->info;
    // The atom doubles as the TRUE result: RegisterClassExW does not hand out 0, so a found class
    // is non-zero.
    return cls->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR className, int maxCount) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return 0;
    // Gives the name as it was spelled at registration, not the folded key it is stored under.
    return CopyText(w->windowClass->name, className, maxCount);
}

// ---- creation and destruction --------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Creation has two phases. The window is first built and entered in the table under the write
    // lock; then, with the lock released, it gets WM_NCCREATE and WM_CREATE, either of which can
    // call it off. Showing comes last, so the window is fully created before WM_SHOWWINDOW reaches
    // it.
    State& s = GetState();
    HWND hwnd;
    {
        TableWriteLock lock(s.mutex);
        auto cls = FindClassLocked(s, className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // HWND_MESSAGE is a marker value and not a window, so it must not go through the parent
        // lookup, which would reject it.
        bool messageOnly = parent == HWND_MESSAGE;
        std::shared_ptr<Window> parentWindow;
        if (parent && !messageOnly) {
            parentWindow = FindWindowLocked(s, parent);
            if (!parentWindow) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        // A child needs something to be placed in. HWND_MESSAGE satisfies this test, because it is
        // not null.
        if ((style & WS_CHILD) && parent == nullptr) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto w = std::make_shared<Window>();
        w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;  // never reused
        w->windowClass = cls;
        // The procedure is copied into the window, so replacing it later through GWLP_WNDPROC
        // affects this one window and not others of the class.
        w->proc = cls->info.lpfnWndProc;
        w->title = windowName ? windowName : L"";
        // Leaving the bit out now lets the ShowWindow call at the end see a change from hidden to
        // visible and send WM_SHOWWINDOW.
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE);  // shown once created
        w->exStyle = exStyle;
        w->instance = instance;
        // The extra bytes start as zero, and their number sets the range of non-negative indexes
        // that GetWindowLongPtrW and SetWindowLongPtrW accept.
        if (cls->info.cbWndExtra > 0) w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
        // With WS_CHILD the parent argument becomes the parent and the menu argument is the
        // child's id. Without it, the same argument names an owner, and the menu value is just
        // passed on in the CREATESTRUCTW. A child also inherits being message-only, which keeps a
        // whole message-only tree out of top-level lookups.
        if (parentWindow && (style & WS_CHILD)) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
            w->messageOnly = parentWindow->messageOnly;
        } else if (parentWindow) {
            // An owner is always a top-level window.
            w->owner = RootLocked(s, parent);
        }
        w->messageOnly = w->messageOnly || messageOnly;
        // The default applies to the pair: x of CW_USEDEFAULT with y of 50 gives position 0,0, and
        // a default width discards the height in the same way.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        w->x = x;
        w->y = y;
        w->cx = width;
        w->cy = height;
        // The creating thread owns the window from here on; DestroyWindow refuses calls from other
        // threads.
        w->threadId = GetCurrentThreadId();
        w->queue = EnsureQueue();
        hwnd = w->hwnd;
        // From here other threads can find the window, even though it has not yet had its first
        // message.
        s.windows[Key(hwnd)] = w;
    }
    // The first top-level window decides whether this process has a desktop.
    if (!(style & WS_CHILD) && parent != HWND_MESSAGE) platform_display::NoteTopLevelWindow();
    // In this structure height comes before width and y before x. The style passed on is the
    // requested one, so the procedure still sees WS_VISIBLE although the window's stored style
    // lacks it for now.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (!CallWindowDirect(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // WM_CREATE never came, so there is no WM_DESTROY either: only the
        // WM_NCDESTROY that pairs with WM_NCCREATE.
        CallWindowDirect(hwnd, WM_NCDESTROY, 0, 0);
        TableWriteLock lock(s.mutex);
        // Looked up again, because the procedure ran without the lock and may already have
        // destroyed the window.
        if (auto w = FindWindowLocked(s, hwnd)) ReleaseWindowLocked(s, w);
        return nullptr;
    }
    // After WM_CREATE has been delivered, a refusal goes through the full DestroyWindow, so the
    // procedure gets both WM_DESTROY and WM_NCDESTROY and can free what it set up.
    if (CallWindowDirect(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;  // destroyed while being created
    // Other processes find top-level windows through this process's server.
    if (!(style & WS_CHILD) && parent != HWND_MESSAGE) xproc::EnsureWindowServer();
    // Uses the caller's original style, since the stored copy had WS_VISIBLE removed.
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Runs in a fixed order: owned windows first, then WM_DESTROY to this window and down its tree,
// then WM_NCDESTROY from the innermost children back up, with this window last. The lock is
// dropped around each message, and the `destroying` flag set at the start keeps re-entrant calls
// from repeating the work.
BOOL DestroyWindow(HWND hwnd) {
    State& s = GetState();
    DWORD self = GetCurrentThreadId();
    std::shared_ptr<Window> window;
    std::vector<HWND> owned;
    {
        TableWriteLock lock(s.mutex);
        window = FindWindowLocked(s, hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Must run on the thread that created the window, because its messages are delivered below
        // by direct calls on the current thread.
        if (window->threadId != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying) return TRUE;  // re-entered: the outer call finishes the job
        window->destroying = true;
        // Owned windows are sorted while the lock is held: those this thread can destroy are
        // collected, and the rest lose their owner link so that it doesn't point at a dead window.
        for (auto& [key, other] : s.windows) {
            if (other->owner != hwnd) continue;
            if (other->threadId == self && !other->destroying)
                owned.push_back(other->hwnd);
            else
                other->owner = nullptr;  // another thread's window outlives its owner
        }
    }
    // Done after unlocking, since each nested call takes the write lock and runs window
    // procedures. If one of these windows has vanished in the meantime, its call returns FALSE,
    // which is ignored.
    for (HWND o : owned) DestroyWindow(o);
    {
        TableWriteLock lock(s.mutex);
        // The window is hidden and loses focus before WM_DESTROY, so a handler that asks already
        // sees it as invisible. No WM_SHOWWINDOW is sent for this.
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        ForgetFocusLocked(s, hwnd);
    }
    CallWindowDirect(hwnd, WM_DESTROY, 0, 0);

    std::vector<std::shared_ptr<Window>> preOrder, postOrder;
    {
        TableWriteLock lock(s.mutex);
        // Children are collected after WM_DESTROY has been handled, so any that the handler itself
        // created or destroyed are taken into account.
        CollectDescendantsLocked(s, hwnd, preOrder, postOrder);
    }
    // A child of another thread gets its messages on its own thread, sent as
    // from here: this thread waits (handling what is sent to it) until that
    // thread has handled them, and the child is gone when this call returns.
    auto deliver = [self](const std::shared_ptr<Window>& child, UINT message) {
        if (child->threadId == self) {
            CallWindowDirect(child->hwnd, message, 0, 0);
        } else {
            LRESULT ignored = 0;
            DeliverToWindow(child->hwnd, message, 0, 0, &ignored);
        }
    };
    for (auto& child : preOrder) deliver(child, WM_DESTROY);
    for (auto& child : postOrder) {
        deliver(child, WM_NCDESTROY);
        // Taken after the message has been handled and released at the end of each round, so the
        // next delivery runs unlocked. The child leaves the table once it has had its
        // WM_NCDESTROY.
        TableWriteLock lock(s.mutex);
        ReleaseWindowLocked(s, child);
    }
    // The window is still in the table at this point; CallWindowDirect would not find a procedure
    // to call if it had been released first.
    CallWindowDirect(hwnd, WM_NCDESTROY, 0, 0);
    {
        TableWriteLock lock(s.mutex);
        ReleaseWindowLocked(s, window);
    }
    platform_display::ProcessBackend().WindowChanged(hwnd);
    return TRUE;
}

// The local table is checked first and its lock released before another process is asked, so a
// slow answer doesn't hold up threads waiting to change the table.
BOOL IsWindow(HWND hwnd) {
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        if (FindWindowLocked(s, hwnd)) return TRUE;
    }
    // A window of another process lives as long as its process keeps it.
    return xproc::IsProxy(hwnd) && xproc::QueryRemote(hwnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            // CreateWindowExW treats 0 as a refusal, so a procedure that passes WM_NCCREATE on to
            // this function gets its window created.
            return TRUE;
        case WM_NCHITTEST:
            return HTCLIENT;  // no frame: the whole window is client area
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are not part of its code: 0xF032 & 0xFFF0
            // gives 0xF030, which is SC_MAXIMIZE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Goes through WM_CLOSE instead of destroying directly, so the window's own
                    // procedure can ask the user or refuse.
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_SETTEXT: {
            State& s = GetState();
            TableWriteLock lock(s.mutex);
            auto w = FindWindowLocked(s, hwnd);
            if (!w) return FALSE;
            auto text = reinterpret_cast<LPCWSTR>(lParam);
            // This is where the title is stored. A procedure that handles WM_SETTEXT without
            // passing it on leaves it unchanged, and GetWindowTextW goes on returning the old
            // title.
            w->title = text ? text : L"";
            return TRUE;
        }
        case WM_GETTEXT: {
            State& s = GetState();
            TableReadLock lock(s.mutex);
            auto w = FindWindowLocked(s, hwnd);
            if (!w) return 0;
            return CopyText(w->title, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        }
        case WM_GETTEXTLENGTH: {
            State& s = GetState();
            TableReadLock lock(s.mutex);
            auto w = FindWindowLocked(s, hwnd);
            return w ? static_cast<LRESULT>(w->title.size()) : 0;
        }
        default:
            return 0;
    }
}

// Meant for a replacement procedure that passes messages to the one it replaced. A null procedure
// gives 0 here, whereas CallWindowDirect falls back to DefWindowProcW.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (proc == nullptr) return 0;
    return proc(hwnd, message, wParam, lParam);
}

// ---- window data -------------------------------------------------------------

namespace {

// Offset into the window's extra bytes for a non-negative index, or -1.
ptrdiff_t ExtraOffset(const Window& w, int index) {
    // The whole value has to fit. With 16 extra bytes and an 8-byte LONG_PTR, index 8 is accepted
    // because 8 + 8 <= 16, while index 12 fails because 12 + 8 = 20. Indexes need not be aligned.
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w.extra.size()) return index;
    return -1;
}

// The value behind a GWL/GWLP index; false for an index the window lacks.
bool ReadWindowField(const Window& w, int index, LONG_PTR& value) {
    // The named indexes are negative, so they can't clash with offsets into the extra bytes, which
    // start at 0.
    switch (index) {
        case GWLP_WNDPROC: value = reinterpret_cast<LONG_PTR>(w.proc); return true;
        case GWLP_USERDATA: value = w.userData; return true;
        // Going through LONG sign-extends the 32-bit style: one with WS_POPUP (0x80000000) set
        // reads as a negative number. Writing casts back to DWORD, which drops the extension
        // again.
        case GWL_STYLE: value = static_cast<LONG_PTR>(static_cast<LONG>(w.style)); return true;
        case GWL_EXSTYLE: value = static_cast<LONG_PTR>(static_cast<LONG>(w.exStyle)); return true;
        case GWLP_ID: value = w.id; return true;
        case GWLP_HINSTANCE: value = reinterpret_cast<LONG_PTR>(w.instance); return true;
        // Reports the owner whether or not WS_POPUP is set, unlike GetParent.
        case GWLP_HWNDPARENT: value = reinterpret_cast<LONG_PTR>(w.parent ? w.parent : w.owner); return true;
        default: break;
    }
    ptrdiff_t offset = ExtraOffset(w, index);
    if (offset < 0) return false;
    // Copied bytewise because the offset may be unaligned for a LONG_PTR.
    std::memcpy(&value, w.extra.data() + offset, sizeof value);
    return true;
}

// Stores a value read back by ReadWindowField; the index is known to be valid.
void WriteWindowField(State& s, Window& w, int index, LONG_PTR value) {
    switch (index) {
        case GWLP_WNDPROC: w.proc = reinterpret_cast<WNDPROC>(value); return;
        case GWLP_USERDATA: w.userData = value; return;
        // Changes the stored bits and nothing else. The messages, focus handling and desktop
        // updates that go with showing or enabling a window are in ShowWindow and EnableWindow.
        case GWL_STYLE: w.style = static_cast<DWORD>(value); return;
        case GWL_EXSTYLE: w.exStyle = static_cast<DWORD>(value); return;
        case GWLP_ID: w.id = value; return;
        case GWLP_HINSTANCE: w.instance = reinterpret_cast<HINSTANCE>(value); return;
        case GWLP_HWNDPARENT:
            // Changes the owner of a top-level window (the parent of a child).
            if (w.parent) {
                w.parent = reinterpret_cast<HWND>(value);
            } else {
                // The handle is raised to its root, matching what CreateWindowExW does with an
                // owner. Zero removes the owner, and so does a handle that isn't in the table.
                w.owner = value ? RootLocked(s, reinterpret_cast<HWND>(value)) : nullptr;
            }
            return;
        default: break;
    }
    // ExtraOffset can't return -1 here: SetWindowLongPtrW has just read the same index under the
    // same lock, and the number of extra bytes hasn't changed since.
    std::memcpy(w.extra.data() + ExtraOffset(w, index), &value, sizeof value);
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return 0;
    LONG_PTR value = 0;
    if (!ReadWindowField(*w, index, value)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return value;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    // Reading first does two jobs: it yields the previous value to return, and it rejects a bad
    // index before anything is written.
    if (!ReadWindowField(*w, index, old)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WriteWindowField(s, *w, index, value);
    // Lets a caller tell a previous value of 0 from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        if (auto w = FindWindowLocked(s, hwnd)) {
            if (processId) *processId = static_cast<DWORD>(::getpid());
            return w->threadId;
        }
    }
    // Reached after the local lock is released. Just proxy handles are looked up remotely; for
    // others the empty optional leads on to the error below.
    if (auto remote = xproc::IsProxy(hwnd) ? xproc::QueryRemote(hwnd) : std::nullopt) {
        if (processId) *processId = remote->processId;
        return remote->threadId;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Through the procedure, so a window that keeps its own title sees it.
    BOOL done = SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
    // Reported even if the procedure returned 0 for WM_SETTEXT, because it may have changed
    // something about its title by itself.
    platform_display::ProcessBackend().WindowChanged(hwnd);
    return done;
}

// The title is read from the window's state, without a message: reading it
// never waits on the window's thread.
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        if (auto w = FindWindowLocked(s, hwnd)) return CopyText(w->title, text, maxCount);
    }
    if (auto remote = xproc::IsProxy(hwnd) ? xproc::QueryRemote(hwnd) : std::nullopt)
        return CopyText(remote->title, text, maxCount);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // Leaves the caller with a valid empty string on failure, so a buffer used without checking
    // the result holds no leftover text.
    if (text && maxCount > 0) text[0] = L'\0';
    return 0;
}

int GetWindowTextLengthW(HWND hwnd) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return 0;
    // Counted without the terminator, so a buffer for GetWindowTextW needs one more character than
    // this.
    return static_cast<int>(w->title.size());
}

// ---- the window tree -----------------------------------------------------------

HWND GetParent(HWND hwnd) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return nullptr;
    return ParentOrOwner(*w);
}

HWND SetParent(HWND child, HWND newParent) {
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    auto w = FindWindowLocked(s, child);
    bool toMessage = newParent == HWND_MESSAGE;
    std::shared_ptr<Window> parent;
    // HWND_MESSAGE is again kept out of the lookup. It ends up as a null parent with messageOnly
    // set, whereas a plain null newParent makes the window top-level.
    if (newParent && !toMessage) parent = FindWindowLocked(s, newParent);
    if (!w || (newParent && !toMessage && !parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Moving a window into itself or into its own subtree would close the parent chain into a
    // ring, and loops such as RootLocked would not end. With A containing B, SetParent(A, B) is
    // refused.
    if (parent && IsSelfOrDescendantLocked(s, newParent, child)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // would make a cycle
        return nullptr;
    }
    HWND old = w->parent;
    w->parent = parent ? newParent : nullptr;
    w->messageOnly = toMessage || (parent && parent->messageOnly);
    // A window placed inside a parent gives up its owner, so later lookups have one link to
    // follow.
    if (parent) w->owner = nullptr;
    // A window that had no parent returns null on success as well, so the cleared last error is
    // what tells that from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

HWND GetWindow(HWND hwnd, UINT command) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return nullptr;
    switch (command) {
        case GW_OWNER:
            return w->owner;
        case GW_CHILD: {
            auto children = ChildrenLocked(s, hwnd);
            return children.empty() ? nullptr : children.front()->hwnd;
        }
        case GW_HWNDFIRST:
        case GW_HWNDLAST:
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
            // The order comes from the window table and not from stacking. For siblings A, B, C,
            // asking from B gives C as next and A as previous, while next from C is null. The
            // window is in its own list, so the list isn't empty and the search succeeds.
            auto siblings = SiblingsLocked(s, *w);
            if (command == GW_HWNDFIRST) return siblings.front();
            if (command == GW_HWNDLAST) return siblings.back();
            auto it = std::find(siblings.begin(), siblings.end(), hwnd);
            if (command == GW_HWNDNEXT) return (it + 1 == siblings.end()) ? nullptr : *(it + 1);
            return it == siblings.begin() ? nullptr : *(it - 1);
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return nullptr;
    switch (flags) {
        case GA_PARENT:
            // Gives the plain parent link: null for a top-level window, even for an owned pop-up
            // whose owner GetParent would return.
            return w->parent;
        case GA_ROOT:
            return RootLocked(s, hwnd);
        // Climbs through parents and pop-up owners alike. For a child inside pop-up P owned by M,
        // GA_ROOT stops at P and GA_ROOTOWNER goes on to M. A link to a window that no longer
        // exists ends the climb at the last live one.
        case GA_ROOTOWNER: {
            HWND current = hwnd;
            for (;;) {
                auto cw = FindWindowLocked(s, current);
                HWND up = cw ? ParentOrOwner(*cw) : nullptr;
                if (!up || !FindWindowLocked(s, up)) return current;
                current = up;
            }
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    // A window is not its own child, but the walk below would count it as a match.
    if (!parent || parent == hwnd) return FALSE;
    return IsSelfOrDescendantLocked(s, hwnd, parent) ? TRUE : FALSE;
}

// This process's windows first, then those of other processes of the user.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    auto found = LookupTopLevelWindows(className, windowName, true);
    // Other processes are asked just when nothing here matched, so a local match costs no
    // cross-process traffic.
    if (found.empty()) found = xproc::FindRemoteWindows(className, windowName, true);
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return found.front();
}

// Works from a snapshot taken before the first callback, so callbacks run unlocked and may create
// or destroy windows; those created meanwhile are not visited. A callback that returns FALSE ends
// the walk and makes this function return FALSE too.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (HWND hwnd : LookupTopLevelWindows(nullptr, nullptr, false)) {
        if (!IsWindow(hwnd)) continue;  // destroyed by an earlier callback
        if (!proc(hwnd, lParam)) return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> descendants;
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        // Collects depth first with each parent ahead of its own children. It is a std::function
        // because the lambda has to call itself by name.
        std::function<void(HWND)> collect = [&](HWND p) {
            for (auto& child : ChildrenLocked(s, p)) {
                descendants.push_back(child->hwnd);
                collect(child->hwnd);
            }
        };
        // A null parent collects nothing, so the function then returns TRUE without calling back.
        if (parent) collect(parent);
    }
    for (HWND hwnd : descendants) {
        if (!IsWindow(hwnd)) continue;
        // Stopping early still returns TRUE below, unlike EnumWindows.
        if (!proc(hwnd, lParam)) break;
    }
    return TRUE;
}

// ---- visibility, enabling, position ----------------------------------------------

BOOL ShowWindow(HWND hwnd, int command) {
    // The new state is worked out and stored under the lock; messages and desktop updates follow
    // after it is released. The flags gathered inside carry the outcome across. Minimising and
    // maximising change style bits and leave the rectangle as it is.
    State& s = GetState();
    bool wasVisible, nowVisible;
    bool activate = false;
    {
        TableWriteLock lock(s.mutex);
        auto w = FindWindowLocked(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        const DWORD kMinMax = WS_MINIMIZE | WS_MAXIMIZE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        switch (command) {
            case SW_HIDE:
                w->style &= ~static_cast<DWORD>(WS_VISIBLE);
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case 7:   // SW_SHOWMINNOACTIVE
            case 11:  // SW_FORCEMINIMIZE
                // Recorded just on entering the minimised state. A second minimise would find
                // WS_MAXIMIZE already cleared and overwrite the memory with false. So maximise,
                // minimise, minimise, restore ends up maximised.
                if (!(w->style & WS_MINIMIZE)) w->restoreToMaximized = (w->style & WS_MAXIMIZE) != 0;
                w->style = (w->style & ~kMinMax) | WS_VISIBLE | WS_MINIMIZE;
                break;
            case SW_SHOWMAXIMIZED:
                w->style = (w->style & ~kMinMax) | WS_VISIBLE | WS_MAXIMIZE;
                activate = true;
                break;
            case SW_RESTORE:
                // A window minimised from the maximised state comes back maximised.
                if ((w->style & WS_MINIMIZE) && w->restoreToMaximized) {
                    w->style = (w->style & ~kMinMax) | WS_VISIBLE | WS_MAXIMIZE;
                    activate = true;
                    break;
                }
                [[fallthrough]];
            case SW_SHOWNORMAL:
            case 10:  // SW_SHOWDEFAULT
                w->style = (w->style & ~kMinMax) | WS_VISIBLE;
                activate = true;
                break;
            case SW_SHOW:
                // Keeps the minimised or maximised bits, unlike SW_SHOWNORMAL, which clears both.
                w->style |= WS_VISIBLE;
                activate = true;
                break;
            default:  // SW_SHOWNOACTIVATE, SW_SHOWNA
                w->style |= WS_VISIBLE;
                break;
        }
        nowVisible = (w->style & WS_VISIBLE) != 0;
        if (!nowVisible) ForgetFocusLocked(s, hwnd);
        // Showing a child doesn't move activation, and because the flag is cleared here, the
        // desktop isn't asked to activate it below either.
        activate = activate && IsTopLevel(*w);
        if (activate) ActivateLocked(s, *w);
    }
    // Sent just when visibility really changed: showing a visible window again produces no
    // message. The return value is the earlier visibility and not a success flag.
    if (wasVisible != nowVisible) Notify(hwnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    platform_display::ProcessBackend().WindowChanged(hwnd);
    // An activating show gives the window the desktop's focus too: without
    // a window manager nothing else would, and its keys would go to
    // whatever lies under the pointer.
    if (activate) platform_display::ProcessBackend().Activate(hwnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    // Visible only if every ancestor is visible too.
    for (auto w = FindWindowLocked(s, hwnd); w; w = w->parent ? FindWindowLocked(s, w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    // Reached for an unknown handle, or when a parent link leads to a window that is no longer in
    // the table.
    return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    State& s = GetState();
    bool wasDisabled;
    {
        TableWriteLock lock(s.mutex);
        auto w = FindWindowLocked(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        // Disabling takes the focus from the window and its contents but leaves active and
        // foreground alone, so an active window can be disabled and stay active.
        if (!enable && s.focus && IsSelfOrDescendantLocked(s, s.focus, hwnd)) s.focus = nullptr;
    }
    // Equal values mean a change: disabled before and enabling now (true, true), or enabled before
    // and disabling now (false, false). The cast makes any non-zero BOOL compare as true.
    if (wasDisabled == static_cast<bool>(enable)) Notify(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    platform_display::ProcessBackend().WindowChanged(hwnd);
    return wasDisabled ? TRUE : FALSE;
}

namespace {
BOOL StyleBit(HWND hwnd, DWORD bit) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w) return FALSE;
    return (w->style & bit) ? TRUE : FALSE;
}
}  // namespace

BOOL IsWindowEnabled(HWND hwnd) {
    // StyleBit returns FALSE for a handle it can't find, which would read as enabled, so the
    // window's existence is checked first.
    return IsWindow(hwnd) && !StyleBit(hwnd, WS_DISABLED) ? TRUE : FALSE;
}
BOOL IsIconic(HWND hwnd) { return StyleBit(hwnd, WS_MINIMIZE); }
BOOL IsZoomed(HWND hwnd) { return StyleBit(hwnd, WS_MAXIMIZE); }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    State& s = GetState();
    // Filled in under the lock and used after it, so the messages describe this call's change even
    // if another thread moves the window again in between.
    bool moved, sized, wasVisible, nowVisible;
    int nx, ny, ncx, ncy;
    {
        TableWriteLock lock(s.mutex);
        auto w = FindWindowLocked(s, hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        nx = (flags & SWP_NOMOVE) ? w->x : x;
        ny = (flags & SWP_NOMOVE) ? w->y : y;
        // A negative size is stored as 0, so a rectangle built from it never has its right edge
        // left of its left edge.
        ncx = (flags & SWP_NOSIZE) ? w->cx : std::max(cx, 0);
        ncy = (flags & SWP_NOSIZE) ? w->cy : std::max(cy, 0);
        moved = nx != w->x || ny != w->y;
        sized = ncx != w->cx || ncy != w->cy;
        w->x = nx;
        w->y = ny;
        w->cx = ncx;
        w->cy = ncy;
        if (!(flags & SWP_NOZORDER)) {
            // The topmost bit is the one thing recorded about stacking. Other insertAfter values
            // are accepted and have no effect.
            if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        // Applied after the show flag, so hiding wins if a caller sets both.
        if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        nowVisible = (w->style & WS_VISIBLE) != 0;
        if (!nowVisible) ForgetFocusLocked(s, hwnd);
        if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE)) ActivateLocked(s, *w);
    }
    if (wasVisible != nowVisible) Notify(hwnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    // Coordinates are packed into 16 bits each, x in the low word: an x of -5 travels as 0xFFFB,
    // so a handler has to read it back as a signed value. For a child they are relative to its
    // parent.
    if (moved) Notify(hwnd, WM_MOVE, 0, MAKELPARAM(nx, ny));
    if (sized) Notify(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ncx, ncy));
    if (moved || sized || wasVisible != nowVisible) platform_display::ProcessBackend().WindowChanged(hwnd);
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE)) platform_display::ProcessBackend().Activate(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    (void)repaint;  // nothing is drawn
    // Position and size both apply, because neither SWP_NOMOVE nor SWP_NOSIZE is passed. The null
    // insertAfter is ignored under SWP_NOZORDER.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = FindWindowLocked(s, hwnd);
    if (!w || rect == nullptr) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Screen coordinates: a child's position is relative to its parent.
    LONG left = w->x, top = w->y;
    // Adds up the offsets of all ancestors. A 30 by 40 child at 10,20 inside a parent at 100,50
    // gets the rectangle 110,70 to 140,110.
    for (auto p = w->parent ? FindWindowLocked(s, w->parent) : nullptr; p;
         p = p->parent ? FindWindowLocked(s, p->parent) : nullptr) {
        left += p->x;
        top += p->y;
    }
    *rect = RECT{left, top, left + w->cx, top + w->cy};
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (placement == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return FALSE;
    // A child's placement is relative to its parent, as its position is; an
    // owned pop-up's is in screen coordinates like any top-level window's.
    if (HWND parentWindow = GetAncestor(hwnd, GA_PARENT)) {
        RECT parent{};
        GetWindowRect(parentWindow, &parent);
        rect = RECT{rect.left - parent.left, rect.top - parent.top, rect.right - parent.left,
                    rect.bottom - parent.top};
    }
    WINDOWPLACEMENT result{};
    result.length = sizeof(WINDOWPLACEMENT);
    result.showCmd = IsZoomed(hwnd) ? SW_SHOWMAXIMIZED : IsIconic(hwnd) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    result.ptMinPosition = POINT{-1, -1};
    result.ptMaxPosition = POINT{-1, -1};
    // The current rectangle serves as the normal one, since minimising and maximising here don't
    // alter it.
    result.rcNormalPosition = rect;
    *placement = result;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (placement == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& rc = placement->rcNormalPosition;
    // Turns edges into a size: 10,20 to 110,70 becomes 100 by 50 at 10,20. Doing this before
    // ShowWindow means the window appears already in its new place.
    if (!SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                      SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    // The result is ignored because it tells whether the window was visible before, not whether
    // the call worked.
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = FindWindowLocked(s, hwnd);
    if (!w || rect == nullptr) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->cx, w->cy};  // no frame: the client area is the whole window
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    RECT rect{};
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!GetWindowRect(hwnd, &rect)) return FALSE;
    // The window's top-left corner is also the client origin, since there is no frame to add.
    point->x += rect.left;
    point->y += rect.top;
    return TRUE;
}

// ---- focus and activation (one model for the whole process) -------------------------

HWND SetFocus(HWND hwnd) {
    State& s = GetState();
    HWND previous;
    {
        TableWriteLock lock(s.mutex);
        if (hwnd && !FindWindowLocked(s, hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Focus is switched before the messages go out, so a WM_KILLFOCUS handler that calls
        // GetFocus already gets the new window. A null hwnd clears the focus and leaves the active
        // window as it is.
        previous = s.focus;
        s.focus = hwnd;
        if (hwnd) {
            // Focusing a child makes its top-level window active. If the root is message-only, the
            // active window stays unchanged, and in no case is the foreground window touched here.
            if (auto root = FindWindowLocked(s, RootLocked(s, hwnd)); root && IsTopLevel(*root))
                s.active = root->hwnd;
        }
    }
    if (previous != hwnd) {
        // The window losing focus is told first, and each message names the other window in
        // wParam, or null if there is none.
        if (previous) Notify(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
        if (hwnd) Notify(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    // Also when unchanged: a widget shown in the window may have lost the
    // desktop's focus meanwhile.
    platform_display::ProcessBackend().FocusChanged(hwnd);
    return previous;
}

HWND GetFocus() {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    return s.focus;
}

BOOL SetForegroundWindow(HWND hwnd) {
    State& s = GetState();
    HWND root;
    {
        TableWriteLock lock(s.mutex);
        // Any window of a tree can be passed; its root is what comes to the foreground. A null or
        // unknown handle has no root and ends in the error below.
        auto w = FindWindowLocked(s, RootLocked(s, hwnd));
        if (!w || w->messageOnly) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        s.foreground = w->hwnd;
        s.active = w->hwnd;
        root = w->hwnd;
    }
    // Called after the lock is released, with the handle saved from inside it.
    platform_display::ProcessBackend().Activate(root);
    return TRUE;
}

HWND GetForegroundWindow() {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    return s.foreground;
}

// Updates just the process's own record: no messages are sent, the desktop isn't told, and the
// foreground window stays as it is. Children are raised to their root, and null clears the active
// window.
HWND SetActiveWindow(HWND hwnd) {
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    HWND previous = s.active;
    if (hwnd == nullptr) {
        s.active = nullptr;
        return previous;
    }
    auto w = FindWindowLocked(s, RootLocked(s, hwnd));
    if (!w || w->messageOnly) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    s.active = w->hwnd;
    return previous;
}

HWND GetActiveWindow() {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    return s.active;
}

// ---- registered messages ------------------------------------------------------------

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    // Names that differ just in ASCII case share one id, and registering a name again returns the
    // id it already has.
    std::wstring key = jov::text::ToLowerAscii(name);
    auto it = s.registeredMessages.find(key);
    if (it != s.registeredMessages.end()) return it->second;
    // Message ids end at 0xFFFF. Once that one is given out, the counter stands at 0x10000 and new
    // names fail, while names already registered are still answered by the lookup above.
    if (s.nextMessage > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT id = s.nextMessage++;
    s.registeredMessages.emplace(key, id);
    return id;
}
