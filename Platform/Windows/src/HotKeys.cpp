// Hot keys: the process's registry of key combinations and their owners.
// On an X desktop each registration is also grabbed there (HotKeysX11.cpp),
// so real presses arrive and other programs' grabs conflict; headless, only
// a test presses them (JovPressHotKey).
#include "HotKeysDesktop.h"
#include "WinBase.h"
#include "WinUser.h"

#include <mutex>
#include <vector>

namespace {

constexpr UINT kKnownModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN | MOD_NOREPEAT;
constexpr UINT kMatchedModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

struct HotKey {
    HWND window;     // null: the thread's own
    DWORD threadId;  // the registering thread
    int id;
    UINT modifiers;  // without MOD_NOREPEAT
    UINT key;
};

struct Registry {
    std::mutex lock;
    std::vector<HotKey> keys;
};

Registry& Keys() {
    // Never destroyed: a detached thread may still ask late in the exit.
    static Registry* registry = new Registry;
    return *registry;
}

void Pressed(UINT modifiers, UINT virtualKey) { JovPressHotKey(modifiers, virtualKey); }

platform_hotkeys::DesktopKeys* Desktop() { return platform_hotkeys::TheDesktopKeys(&Pressed); }

void ReleaseOnDesktop(const HotKey& key) {
    if (platform_hotkeys::DesktopKeys* desktop = Desktop()) desktop->Release(key.modifiers, key.key);
}

// Window handles are never reused, so a registration whose window no longer
// exists is one of a destroyed window: it goes.
void DropDestroyedLocked(Registry& registry) {
    std::vector<HotKey> alive;
    alive.reserve(registry.keys.size());
    for (const HotKey& key : registry.keys) {
        if (key.window == nullptr || IsWindow(key.window))
            alive.push_back(key);
        else
            ReleaseOnDesktop(key);
    }
    registry.keys.swap(alive);
}

// A thread's own keys (no window) go when the thread ends, as on Windows:
// one of these lives in each thread that registered such a key.
struct ThreadKeys {
    DWORD threadId;
    ~ThreadKeys() {
        Registry& registry = Keys();
        std::lock_guard<std::mutex> guard(registry.lock);
        std::erase_if(registry.keys, [&](const HotKey& key) {
            const bool gone = key.window == nullptr && key.threadId == threadId;
            if (gone) ReleaseOnDesktop(key);
            return gone;
        });
    }
};

const HotKey* FindLocked(const Registry& registry, UINT modifiers, UINT key) {
    for (const HotKey& entry : registry.keys)
        if (entry.modifiers == (modifiers & kMatchedModifiers) && entry.key == key) return &entry;
    return nullptr;
}

}  // namespace

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtualKey) {
    if ((modifiers & ~kKnownModifiers) != 0 || virtualKey < 1 || virtualKey > 254) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD self = GetCurrentThreadId();
    if (hwnd != nullptr) {
        const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
        if (owner == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (owner != self) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return FALSE;
        }
    }
    if (hwnd == nullptr) {
        static thread_local ThreadKeys threadKeys{self};
        (void)threadKeys;
    }
    Registry& registry = Keys();
    std::lock_guard<std::mutex> guard(registry.lock);
    DropDestroyedLocked(registry);
    if (FindLocked(registry, modifiers, virtualKey) != nullptr) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    // Another program's grab takes the combination as surely as our own.
    if (platform_hotkeys::DesktopKeys* desktop = Desktop();
        desktop != nullptr && !desktop->Grab(modifiers & kMatchedModifiers, virtualKey)) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    registry.keys.push_back({hwnd, self, id, modifiers & kMatchedModifiers, virtualKey});
    return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
    const DWORD self = GetCurrentThreadId();
    Registry& registry = Keys();
    std::lock_guard<std::mutex> guard(registry.lock);
    DropDestroyedLocked(registry);
    for (auto it = registry.keys.begin(); it != registry.keys.end(); ++it) {
        if (it->window == hwnd && it->id == id && it->threadId == self) {
            ReleaseOnDesktop(*it);
            registry.keys.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
}

BOOL JovPressHotKey(UINT modifiers, UINT virtualKey) {
    HotKey target{};
    {
        Registry& registry = Keys();
        std::lock_guard<std::mutex> guard(registry.lock);
        DropDestroyedLocked(registry);
        const HotKey* found = FindLocked(registry, modifiers, virtualKey);
        if (found == nullptr) return FALSE;
        target = *found;
    }
    // Posted outside the lock: the owner's thread may be registering meanwhile.
    const LPARAM lParam = MAKELPARAM(static_cast<WORD>(target.modifiers), static_cast<WORD>(target.key));
    if (target.window != nullptr) return PostMessageW(target.window, WM_HOTKEY, static_cast<WPARAM>(target.id), lParam);
    return PostThreadMessageW(target.threadId, WM_HOTKEY, static_cast<WPARAM>(target.id), lParam);
}

BOOL JovFindHotKey(UINT modifiers, UINT virtualKey, HWND* window, int* id) {
    Registry& registry = Keys();
    std::lock_guard<std::mutex> guard(registry.lock);
    DropDestroyedLocked(registry);
    const HotKey* found = FindLocked(registry, modifiers, virtualKey);
    if (found == nullptr) return FALSE;
    if (window != nullptr) *window = found->window;
    if (id != nullptr) *id = found->id;
    return TRUE;
}
