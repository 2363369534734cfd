/*
 * Places a guide bubble so that one of its corners touches a given screen point. InitWindow finds
 * the controls during creation; ApplyLayout uses them and the window handle, so it must be called
 * after the window exists.
 */
#include "CUserGuidanceWindow.h"

using namespace DuiLib;

namespace {

struct Layout {
    const wchar_t* arrow;
    bool top;  // the arrow strip at the top, else at the bottom
    bool left;  // the window to the right of the point, else to its left
};

// Index: layout - 1.
const Layout kLayouts[] = {
    {L"Resource/VYLMessageBox/guidelefttop.png", true, true},
    {L"Resource/VYLMessageBox/guiderighttop.png", true, false},
    {L"Resource/VYLMessageBox/guideleftbottom.png", false, true},
    {L"Resource/VYLMessageBox/guiderightbottom.png", false, false},
};

}  // namespace

CUserGuidanceWindow::CUserGuidanceWindow(int layout, HWND owner, POINT point, std::wstring text)
    : m_nLayout(layout), m_hOwner(owner), m_point(point), m_text(std::move(text)) {}

LPCTSTR CUserGuidanceWindow::GetWindowClassName() const { return _T("CUserGuidanceWindow"); }

CDuiString CUserGuidanceWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\UserGuidanceWindow.xml"); }

void CUserGuidanceWindow::InitWindow() {
    m_pTopGuide = m_pm.FindControl(_T("topguide"));
    m_pBottomGuide = m_pm.FindControl(_T("bottomguide"));
    m_pEdit = m_pm.FindControl(_T("guideedit"));
}

void CUserGuidanceWindow::ApplyLayout() {
    // Any other number has no row in kLayouts; the window is then neither moved nor shown here.
    if (m_nLayout < 1 || m_nLayout > 4) return;
    const Layout& layout = kLayouts[m_nLayout - 1];
    CControlUI* shown = layout.top ? m_pTopGuide : m_pBottomGuide;
    CControlUI* hidden = layout.top ? m_pBottomGuide : m_pTopGuide;
    if (shown) {
        shown->SetBkImage(layout.arrow);
        shown->SetVisible(true);
    }
    if (hidden) hidden->SetVisible(false);
    if (m_pEdit) m_pEdit->SetText(m_text.c_str());
    // The point becomes a corner of the window. Layout 4 at (500, 400) gives x = 500 - 231 = 269
    // and y = 400 - 141 = 259, so the bottom right corner is at the point; layout 1 puts the top
    // left corner there.
    const int x = layout.left ? m_point.x : m_point.x - kWidth;
    const int y = layout.top ? m_point.y : m_point.y - kHeight;
    ::MoveWindow(m_hWnd, x, y, kWidth, kHeight, TRUE);
    ShowWindow(true, true);
}

LRESULT CUserGuidanceWindow::OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    Close(IDOK);
    return WindowImplBase::OnKillFocus(uMsg, wParam, lParam, bHandled);
}

void CUserGuidanceWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // Requires an object made with new, and must stay last because no member may be touched
    // afterwards.
    delete this;
}
