/*
 * Each positioning or visibility override runs the CControlUI version first, then applies the same
 * change to the native window behind m_hWnd.
 */
#include "SubWindow/CWindowUI.h"

#include "WinUser.h"

#include <algorithm>

CWindowUI::CWindowUI(HWND hosted) : m_hWnd(hosted) {}

LPCTSTR CWindowUI::GetClass() const { return L"WindowUI"; }

LPVOID CWindowUI::GetInterface(LPCTSTR pstrName) {
    // Matched in any letter case; null and other names fall through to the base class.
    if (pstrName != nullptr && DuiLib::CDuiString(pstrName).CompareNoCase(kClassName) == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

void CWindowUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // The window is not owned, so it may be destroyed while m_hWnd keeps the old handle.
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd))
        return;
    // A layout squeezed below nothing must not hand the window a negative size.
    const int width = std::max<LONG>(0, rc.right - rc.left);
    // For example, top 50 and bottom 40 give -10, so height becomes 0.
    const int height = std::max<LONG>(0, rc.bottom - rc.top);
    ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    ShowHosted(bVisible);
}

void CWindowUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    ShowHosted(bVisible);
}

void CWindowUI::ShowHosted(bool show) {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        ::ShowWindow(m_hWnd, show ? SW_SHOWNORMAL : SW_HIDE);
}
