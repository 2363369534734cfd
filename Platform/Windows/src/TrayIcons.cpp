// Notification-area icons of a machine without a task bar: a table.
#include "ShellAPI.h"
#include "WinBase.h"

#include <algorithm>
#include <mutex>

namespace {

struct TrayTable {
    std::mutex lock;
    std::vector<JovTrayIcon> icons;
};

TrayTable& Tray() {
    static auto* table = new TrayTable;
    return *table;
}

template <size_t N>
std::wstring Text(const WCHAR (&array)[N]) {
    return std::wstring(array, std::find(array, array + N, L'\0'));
}

void Apply(JovTrayIcon& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = Text(data.szTip);
    if (data.uFlags & NIF_STATE) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
    if (data.uFlags & NIF_INFO) {
        icon.info = Text(data.szInfo);
        icon.infoTitle = Text(data.szInfoTitle);
        icon.infoFlags = data.dwInfoFlags;
    }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (data == nullptr || message > NIM_SETVERSION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TrayTable& tray = Tray();
    std::lock_guard<std::mutex> guard(tray.lock);
    auto it = std::find_if(tray.icons.begin(), tray.icons.end(), [&](const JovTrayIcon& icon) {
        return icon.hWnd == data->hWnd && icon.id == data->uID;
    });
    if (message == NIM_ADD) {
        if (it != tray.icons.end()) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        JovTrayIcon icon;
        icon.hWnd = data->hWnd;
        icon.id = data->uID;
        Apply(icon, *data);
        tray.icons.push_back(std::move(icon));
        return TRUE;
    }
    if (it == tray.icons.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    switch (message) {
        case NIM_MODIFY: Apply(*it, *data); break;
        case NIM_DELETE: tray.icons.erase(it); break;
        case NIM_SETVERSION: it->version = data->uVersion; break;
        default: break;  // NIM_SETFOCUS: there is no focus to move
    }
    return TRUE;
}

std::vector<JovTrayIcon> JovTrayIcons() {
    TrayTable& tray = Tray();
    std::lock_guard<std::mutex> guard(tray.lock);
    return tray.icons;
}
