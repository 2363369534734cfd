// Notification-area icons: a table of what the process asked for, shown on
// the desktop's status area when there is one (TrayStatusNotifier.cpp).
#include "ShellAPI.h"
#include "TrayDesktop.h"
#include "WinBase.h"

#include <algorithm>
#include <mutex>

namespace {

// Keeps one process-wide list of tray icons, keyed by window and id, behind a single mutex.
// Shell_NotifyIconW checks its arguments, lets Record alter the list under the lock, and only then
// passes the resulting Change, a copy of the icon's data, to the desktop. Without a desktop the
// list is still updated and the call still succeeds. JovTrayIcons returns a snapshot of the same
// list.
struct TrayTable {
    std::mutex lock;
    std::vector<JovTrayIcon> icons;
};

// Allocated on first use and never deleted, so a call made while the process exits still finds a
// live mutex and list.
TrayTable& Tray() {
    static auto* table = new TrayTable;
    return *table;
}

template <size_t N>
std::wstring Text(const WCHAR (&array)[N]) {
    // A text that fills the array without a NUL makes std::find return the array's end, so all N
    // characters are copied and nothing beyond them is read.
    return std::wstring(array, std::find(array, array + N, L'\0'));
}

void Apply(JovTrayIcon& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = Text(data.szTip);
    // Only bits in the mask change: with state 1, mask 1 and dwState 2 the result is (1 & ~1) | (2
    // & 1) = 0, so the unmasked bit 2 is ignored.
    if (data.uFlags & NIF_STATE) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
    if (data.uFlags & NIF_INFO) {
        icon.info = Text(data.szInfo);
        icon.infoTitle = Text(data.szInfoTitle);
        icon.infoFlags = data.dwInfoFlags;
    }
}

platform_tray::IconState Shown(const JovTrayIcon& icon) {
    platform_tray::IconState state;
    state.hWnd = icon.hWnd;
    state.id = icon.id;
    state.callbackMessage = icon.callbackMessage;
    state.version = icon.version;
    state.tip = icon.tip;
    state.icon = icon.icon;
    state.hidden = (icon.state & NIS_HIDDEN) != 0;
    return state;
}

// What the table's change means to the desktop, told outside the table's lock.
struct Change {
    enum { None, Show, Remove } kind = None;
    platform_tray::IconState state;
};

// On FALSE the last error is set, and both the table and `change` are left untouched.
BOOL Record(DWORD message, const NOTIFYICONDATAW& data, Change& change) {
    TrayTable& tray = Tray();
    std::lock_guard<std::mutex> guard(tray.lock);
    auto it = std::find_if(tray.icons.begin(), tray.icons.end(), [&](const JovTrayIcon& icon) {
        return icon.hWnd == data.hWnd && icon.id == data.uID;
    });
    if (message == NIM_ADD) {
        if (it != tray.icons.end()) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        JovTrayIcon icon;
        icon.hWnd = data.hWnd;
        icon.id = data.uID;
        Apply(icon, data);
        // Shown must copy the icon before the push_back below moves its strings away.
        change = {Change::Show, Shown(icon)};
        tray.icons.push_back(std::move(icon));
        return TRUE;
    }
    if (it == tray.icons.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    switch (message) {
        case NIM_MODIFY:
            Apply(*it, data);
            change = {Change::Show, Shown(*it)};
            break;
        case NIM_DELETE:
            change.kind = Change::Remove;
            // Copied before the erase, which invalidates `it`.
            change.state = Shown(*it);
            tray.icons.erase(it);
            break;
        case NIM_SETVERSION:
            it->version = data.uVersion;
            change = {Change::Show, Shown(*it)};
            break;
        // The icon must exist even here; `change` stays None, so the desktop is not called.
        default: break;  // NIM_SETFOCUS: the host keeps the focus of its menus
    }
    return TRUE;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (data == nullptr || message > NIM_SETVERSION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Change change;
    if (!Record(message, *data, change)) return FALSE;
    if (change.kind != Change::None) {
        if (platform_tray::DesktopTray* desktop = platform_tray::TheDesktopTray()) {
            if (change.kind == Change::Show)
                desktop->Show(change.state);
            else
                desktop->Remove(change.state.hWnd, change.state.id);
        }
    }
    return TRUE;
}

std::vector<JovTrayIcon> JovTrayIcons() {
    TrayTable& tray = Tray();
    std::lock_guard<std::mutex> guard(tray.lock);
    // The copy is made before `guard` unlocks, so the caller can read it without the lock.
    return tray.icons;
}
