#include "CTrayIcon.h"

#include <WinUser.h>

#include <cwchar>

namespace Q7C {

namespace {

void CopyTip(WCHAR (&field)[128], const wchar_t* tip) {
    size_t length = tip ? std::wcslen(tip) : 0;
    if (length > 127) length = 127;
    if (length) std::wmemcpy(field, tip, length);
    field[length] = L'\0';
}

}  // namespace

CTrayIcon::CTrayIcon() : m_notifyData{} {
    m_notifyData.cbSize = sizeof(NOTIFYICONDATAW);
    m_notifyData.uFlags = NIF_INFO | NIF_TIP | NIF_ICON | NIF_MESSAGE;
    m_notifyData.uCallbackMessage = kCallbackMessage;
    m_notifyData.uID = kIconId;
    m_notifyData.dwInfoFlags = NIIF_INFO;
}

bool CTrayIcon::Init(HWND owner, const wchar_t* tip) {
    // One icon at a time: a new owner's replaces the one shown.
    if (m_notifyData.hWnd != nullptr) Close();
    m_notifyData.uFlags = NIF_INFO | NIF_TIP | NIF_ICON | NIF_MESSAGE;
    // The platform has no icon images to load: the icon record carries no
    // image of its own, which changes nothing the shell model keeps.
    m_notifyData.hIcon = m_hSavedIcon;
    m_notifyData.hWnd = owner;
    CopyTip(m_notifyData.szTip, tip);
    return Shell_NotifyIconW(NIM_ADD, &m_notifyData) != FALSE;
}

bool CTrayIcon::SetIcon(HICON icon, int) {
    m_notifyData.hIcon = icon;
    return Shell_NotifyIconW(NIM_MODIFY, &m_notifyData) != FALSE;
}

bool CTrayIcon::SetTip(const wchar_t* tip) {
    CopyTip(m_notifyData.szTip, tip);
    return Shell_NotifyIconW(NIM_MODIFY, &m_notifyData) != FALSE;
}

void CTrayIcon::StartShake(HWND window) { SetTimer(window, kShakeTimerId, kShakePeriodMs, &CTrayIcon::TimerProc); }

void CTrayIcon::StopShake(HWND window) {
    KillTimer(window, kShakeTimerId);
    SetIcon(m_hSavedIcon);
}

bool CTrayIcon::Close() {
    m_notifyData.uFlags = NIF_ICON;
    const bool closed = Shell_NotifyIconW(NIM_DELETE, &m_notifyData) != FALSE;
    m_notifyData.hWnd = nullptr;
    return closed;
}

void CALLBACK CTrayIcon::TimerProc(HWND, UINT, UINT_PTR, DWORD) {}

}  // namespace Q7C
