/*
 * Keeps one shell notification record for the tray icon and hands that same record to the shell on
 * each add and modify, so values set earlier travel with later calls. The icon has to be added
 * first: that call stores the window and id by which the shell finds it afterwards. The tool tip
 * window keeps its own text and shown mark, apart from the icon's tip.
 */
#include "CTrayIcon.h"

#include <algorithm>

namespace Q7C {

namespace {

// Cuts text that is too long instead of failing: 200 characters into an array of 128 copy 127, and
// the terminator lands at index 127.
template <size_t N>
void CopyText(WCHAR (&target)[N], const std::wstring& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.c_str(), length, target);
    target[length] = L'\0';
}

// Given to SetTimer, this takes the ticks in place of the window procedure, so the window gets no
// WM_TIMER handling for them.
void CALLBACK ShakeTimer(HWND, UINT, UINT_PTR, DWORD) {}

}  // namespace

void CToolTipWindow::InitWindow() { SetToolTip(m_text); }

HWND CToolTipWindow::CreateToolTipWindow(const std::wstring& text) {
    // Stored before Create, because InitWindow runs during creation and reads it.
    m_text = text;
    HWND window = Create(nullptr, L"Tool tip", 0x96C80000u, WS_EX_WINDOWEDGE);
    if (window) ShowWindow(false);
    return window;
}

void CToolTipWindow::SetToolTip(const std::wstring& text) {
    m_text = text;
    if (DuiLib::CControlUI* content = m_pm.FindControl(L"content")) content->SetText(text.c_str());
}

void CToolTipWindow::ShowToolTipWindow() {
    if (m_shown || GetHWND() == nullptr) return;
    // A headless screen has no pointer: the bottom-right corner stands for it.
    const POINT cursor{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SetWindowPos(GetHWND(), HWND_TOPMOST, cursor.x - 30, cursor.y - 200, 230, 170, SWP_SHOWWINDOW);
    ShowWindow(true);
    m_shown = true;
}

void CToolTipWindow::HideToolTipWindow() {
    if (GetHWND()) ShowWindow(false);
    m_shown = false;
}

CTrayIcon::CTrayIcon() {
    m_data.cbSize = 956;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_REALTIME | NIF_SHOWTIP;
    m_data.uCallbackMessage = WM_TRAY_NOTIFY;
    m_data.dwInfoFlags = NIIF_USER;
}

bool CTrayIcon::CreateTrayIcon(HWND window, const std::wstring& tip) {
    // Icons are not drawn on this platform: the icon is kept without a picture.
    m_data.hIcon = m_icon;
    m_data.hWnd = window;
    m_data.uID = kIconId;
    CopyText(m_data.szTip, tip);
    m_added = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    return m_added;
}

bool CTrayIcon::SetShowInfo(const std::wstring& title, const std::wstring& text) {
    m_data.dwInfoFlags = NIIF_INFO;
    CopyText(m_data.szInfoTitle, title);
    CopyText(m_data.szInfo, text);
    m_data.uTimeout = 500;
    return Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
}

bool CTrayIcon::SetToolTip(const std::wstring& tip) {
    CopyText(m_data.szTip, tip);
    return Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
}

void CTrayIcon::StartShake(HWND window) { ::SetTimer(window, 1, 500, ShakeTimer); }

void CTrayIcon::StopShake(HWND window) { ::KillTimer(window, 1); }

bool CTrayIcon::Close() {
    if (!m_added) return false;
    // A copy, so m_data keeps its full flags for a later CreateTrayIcon.
    NOTIFYICONDATAW remove = m_data;
    remove.uFlags = NIF_ICON;
    m_added = false;
    return Shell_NotifyIconW(NIM_DELETE, &remove) != FALSE;
}

// Never returns false: a missing or empty tray window gives the corner, on a 1920 x 1080 screen
// 1880, 1060 to 1920, 1080.
bool CTrayIcon::GetTrayRect(RECT& rect) {
    rect = RECT{};
    if (HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr)) {
        if (::GetWindowRect(tray, &rect) && rect.left != rect.right && rect.top != rect.bottom) return true;
    }
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    rect = RECT{width - 40, height - 20, width, height};
    return true;
}

}  // namespace Q7C
