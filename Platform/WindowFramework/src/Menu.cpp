// Popup menus: CMenuUI, CMenuElementUI and CMenuWnd.
#include "Internal.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace DuiLib {

namespace {

// Both live to the end of the process: paint managers of static windows may
// still free records while statics are destroyed.
std::mutex& MenuCmdMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<MenuCmd*, HWND>& MenuCmds() {
    static auto* records = new std::map<MenuCmd*, HWND>;
    return *records;
}

}  // namespace

void detail::RegisterMenuCmd(MenuCmd* cmd, HWND target) {
    std::lock_guard lock(MenuCmdMutex());
    MenuCmds()[cmd] = target;
}

void detail::FreeMenuCmdsOf(HWND target) {
    std::vector<MenuCmd*> gone;
    {
        std::lock_guard lock(MenuCmdMutex());
        for (auto it = MenuCmds().begin(); it != MenuCmds().end();) {
            if (it->second == target) {
                gone.push_back(it->first);
                it = MenuCmds().erase(it);
            } else {
                ++it;
            }
        }
    }
    for (MenuCmd* cmd : gone) delete cmd;
}

bool CPaintManagerUI::DeletePtr(void* ptr) {
    auto* cmd = static_cast<MenuCmd*>(ptr);
    {
        std::lock_guard lock(MenuCmdMutex());
        if (!ptr || MenuCmds().erase(cmd) == 0) return false;
    }
    delete cmd;
    return true;
}

LPCTSTR CMenuUI::GetClass() const { return _T("MenuUI"); }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("Menu"))) return static_cast<CMenuUI*>(this);
    return CListUI::GetInterface(pstrName);
}

LPCTSTR CMenuElementUI::GetClass() const { return _T("MenuElementUI"); }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("MenuElement"))) return static_cast<CMenuElementUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CMenuElementUI::Activate() {
    CPaintManagerUI* pm = m_pManager;
    if (!CListContainerElementUI::Activate()) return false;  // "itemclick" in the menu
    // The handlers may have closed the menu; the window's object is found
    // through its native window, which is still there until the close runs.
    if (pm && IsWindow(pm->GetPaintWindow()))
        if (auto* menu = dynamic_cast<CMenuWnd*>(
                reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(pm->GetPaintWindow(), GWLP_USERDATA))))
            menu->ItemClicked(this);
    return true;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
    // Hovering an item gives it the focus, as the keyboard would; the item
    // still reports "mouseenter" for handlers that track the pointer.
    if (event.Type == UIEVENT_MOUSEENTER && m_pManager && IsEnabled()) m_pManager->SetFocus(this);
    if (event.Type == UIEVENT_BUTTONDOWN) return;  // menus act on the release
    if (event.Type == UIEVENT_BUTTONUP) {
        if (IsEnabled()) Activate();
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

CMenuWnd::CMenuWnd() = default;
CMenuWnd::~CMenuWnd() = default;

LPCTSTR CMenuWnd::GetWindowClassName() const { return _T("DuiMenuWnd"); }

CDuiString CMenuWnd::GetSkinFile() { return m_sSkin; }

bool CMenuWnd::Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                    std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    m_pOwner = pOwner;
    m_pMainManager = pMainPaintManager;
    m_ptBase = point;
    m_dwAlignment = dwAlignment;
    if (xml.IsId()) {
        detail::Log()->error("menu skins held as numbered resources are not supported");
        delete this;
        return false;
    }
    m_sSkin = xml.m_lpstr;
    HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : nullptr;
    HWND hwnd = Create(owner, _T("DuiMenuWnd"), WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
    if (!hwnd) return false;  // freed by its final message
    if (pMenuCheckInfo) {
        // Items named in the map show the given check state (their "selected").
        for (auto& [name, checked] : *pMenuCheckInfo)
            if (CControlUI* item = m_pm.FindControl(name)) item->SetAttribute(_T("selected"), checked ? _T("true") : _T("false"));
    }
    SIZE size = m_pm.GetInitSize();
    int x = point.x, y = point.y;
    if (dwAlignment & eMenuAlignment_Right) x -= size.cx;
    if (dwAlignment & eMenuAlignment_Bottom) y -= size.cy;
    SetWindowPos(hwnd, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_NOACTIVATE);
    ShowWindow(true, true);
    return true;
}

void CMenuWnd::ItemClicked(CControlUI* pItem) {
    if (m_bClosing) return;
    m_bClosing = true;
    // Tell the owner window, then go (the close is posted, so the item is
    // still alive while the owner's handlers run).
    HWND target = m_pMainManager ? m_pMainManager->GetPaintWindow() : nullptr;
    if (target && IsWindow(target)) {
        m_pMainManager->SendNotify(pItem, DUI_MSGTYPE_MENU, 0, 0);
        if (pItem && IsWindow(target)) {
            auto* cmd = new MenuCmd;
            cmd->szName = pItem->GetName();
            cmd->szUserData = pItem->GetUserData();
            cmd->szText = pItem->GetText();
            cmd->bChecked = CControlUI::ParseBool(pItem->GetAttribute(_T("selected"))) ? TRUE : FALSE;
            detail::RegisterMenuCmd(cmd, target);
            if (!PostMessageW(target, WM_MENUCLICK, reinterpret_cast<WPARAM>(cmd), 0))
                CPaintManagerUI::DeletePtr(cmd);
        }
    }
    Close(IDOK);
}

void CMenuWnd::ResizeMenu() {
    if (!m_hWnd) return;
    CControlUI* root = m_pm.GetRoot();
    CContainerUI* list = root ? static_cast<CMenuUI*>(root->GetInterface(_T("Menu"))) : nullptr;
    if (!list && root)
        if (CControlUI* found = m_pm.FindSubControlByClass(root, _T("MenuUI")))
            list = static_cast<CMenuUI*>(found->GetInterface(_T("Menu")));
    if (!list) return;
    int width = 0, height = 0, shown = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        CControlUI* item = list->GetItemAt(i);
        if (!item || !item->IsOwnVisible()) continue;
        SIZE sz = item->EstimateSize(SIZE{0, 0});
        width = std::max<int>(width, sz.cx);
        height += sz.cy;
        ++shown;
    }
    RECT inset = list->GetInset();
    height += inset.top + inset.bottom + (shown > 1 ? (shown - 1) * list->GetChildPadding() : 0);
    width += inset.left + inset.right;
    // Containers between the window and the list (a shadow frame) add their insets.
    for (CControlUI* c = list->GetParent(); c; c = c->GetParent()) {
        if (auto* box = static_cast<CContainerUI*>(c->GetInterface(_T("Container")))) {
            RECT r = box->GetInset();
            width += r.left + r.right;
            height += r.top + r.bottom;
        }
    }
    width = std::max<int>(width, m_pm.GetInitSize().cx);
    int x = m_ptBase.x, y = m_ptBase.y;
    if (m_dwAlignment & eMenuAlignment_Right) x -= width;
    if (m_dwAlignment & eMenuAlignment_Bottom) y -= height;
    SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_KILLFOCUS && m_hWnd) {
        // Focus gone elsewhere (not to a window of the menu): the menu closes.
        HWND to = reinterpret_cast<HWND>(wParam);
        if (to != m_hWnd && !IsChild(m_hWnd, to)) Close(IDCANCEL);
    } else if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(IDCANCEL);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

}  // namespace DuiLib
