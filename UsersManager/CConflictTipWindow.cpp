/*
 * Runs a tip window that owns itself: Show allocates it, creates and shapes its window, then gives
 * it the focus, whose loss closes it and so leads to OnFinalMessage, which frees it.
 */
#include "CConflictTipWindow.h"

using namespace DuiLib;

namespace {
constexpr int kTipHeight = 40;
}

CConflictTipWindow::CConflictTipWindow(HWND owner, const std::wstring& text) : m_hOwner(owner), m_strText(text) {}

bool CConflictTipWindow::Show(HWND owner, const std::wstring& text, int x, int y, int width) {
    auto* tip = new CConflictTipWindow(owner, text);
    if (tip->Create(owner, _T("ConflictTip"), WS_POPUP, WS_EX_WINDOWEDGE) == nullptr) {
        delete tip;
        return false;
    }
    // A 200 x 20 bar with a small pointer below it, towards the edit.
    const POINT outline[] = {{0, 0}, {200, 0}, {200, 20}, {40, 20}, {30, 30}, {20, 20}, {0, 20}};
    // Region points count from the window's corner, so the shape survives the move below; with a
    // `width` of 300, only the first 200 pixels show. The system owns the region once it is set.
    SetWindowRgn(tip->GetHWND(), CreatePolygonRgn(outline, 7, WINDING), TRUE);
    ::MoveWindow(tip->GetHWND(), x, y, width, kTipHeight, TRUE);
    tip->ShowWindow(true, true);
    ::SetFocus(tip->GetHWND());
    return true;
}

LPCTSTR CConflictTipWindow::GetWindowClassName() const { return _T("CConflictTipWindow"); }

CDuiString CConflictTipWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CConflictTipWindow::GetSkinFile() { return _T("SkinXml\\UsersSettingManager\\ConflictTipWindow.xml"); }

void CConflictTipWindow::InitWindow() {
    // Runs during Create, so the constructor must already have stored the text.
    if (CControlUI* content = m_pm.FindControl(_T("tipcontent"))) content->SetText(m_strText.c_str());
}

LRESULT CConflictTipWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_KILLFOCUS) {
        // Close posts WM_CLOSE, so the object outlives this handler.
        Close(IDOK);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CConflictTipWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}
