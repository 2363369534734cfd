// CWindowWnd and WindowImplBase: native windows over the Windows API subset,
// modal loops, and skin-built windows.
#include "Internal.h"

namespace DuiLib {

// ---- CWindowWnd ----------------------------------------------------------------

CWindowWnd::~CWindowWnd() {
    // A window that outlives its object must not call into it any more.
    if (m_hWnd && IsWindow(m_hWnd)) SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = GetClassStyle();
    wc.lpfnWndProc = &CWindowWnd::__WndProc;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.lpszClassName = GetWindowClassName();
    if (RegisterClassExW(&wc)) return true;
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    WNDCLASSEXW existing{};
    return GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing) != FALSE;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                        HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU hMenu) {
    if (!RegisterWindowClass()) {
        detail::Log()->error("window class \"{}\" cannot be registered (error {})",
                             detail::ToUtf8(GetWindowClassName() ? GetWindowClassName() : L""), GetLastError());
        return nullptr;
    }
    std::wstring className = GetWindowClassName();
    HWND hwnd = CreateWindowExW(dwExStyle, className.c_str(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                                CPaintManagerUI::GetInstance(), this);
    // On failure the object may already be gone (freed by its final message).
    return hwnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
    return Create(hwndParent, pstrWindowName, dwStyle ? dwStyle : WS_VISIBLE | WS_OVERLAPPEDWINDOW, dwExStyle, 0, 0,
                  0, 0);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!m_hWnd || !IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
    if (bShow && bTakeFocus) ::SetFocus(m_hWnd);
}

UINT CWindowWnd::ShowModal() {
    HWND hwnd = m_hWnd;
    if (!hwnd || !IsWindow(hwnd)) return static_cast<UINT>(-1);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    UINT result = 0;
    m_pModalResult = &result;
    ShowWindow(true, true);
    if (owner) EnableWindow(owner, FALSE);
    // A press held in a window of this thread (the click that opened the
    // dialog) ends here, so the dialog gets the pointer.
    if (HWND captured = GetCapture(); captured && GetWindowThreadProcessId(captured, nullptr) == GetCurrentThreadId())
        ReleaseCapture();
    detail::OnModalLoopStarted();
    MSG msg{};
    bool quit = false;
    int quitCode = 0;
    // From here on `this` may be freed by the window's final message: only
    // locals are used.
    while (IsWindow(hwnd)) {
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (r < 0) break;
        if (msg.hwnd == hwnd && msg.message == WM_CLOSE && owner && IsWindow(owner)) {
            // The owner comes back before the dialog goes, so it can take the focus.
            EnableWindow(owner, TRUE);
            ::SetFocus(owner);
        }
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (owner && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    if (IsWindow(hwnd)) m_pModalResult = nullptr;  // still alive: left by WM_QUIT
    if (quit) PostQuitMessage(quitCode);          // the outer loop must end too
    return result;
}

void CWindowWnd::Close(UINT nRet) {
    if (m_hWnd && IsWindow(m_hWnd)) PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
    if (!m_hWnd || !IsWindow(m_hWnd)) return;
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    // Over the owner when there is one, else in the screen's work area.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner && IsWindow(owner)) GetWindowRect(owner, &area);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!m_hWnd) return;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    if (cx < 0) cx = rc.right - rc.left;
    if (cy < 0) cy = rc.bottom - rc.top;
    SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = static_cast<CWindowWnd*>(cs->lpCreateParams);
        if (self) {
            self->m_hWnd = hWnd;
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    }
    if (uMsg == detail::AutomationMessage()) {
        detail::RunAutomationTask(hWnd, lParam);
        return 0;
    }
    if (uMsg == WM_NCDESTROY) {
        detail::FailAutomationTasks(hWnd);
        if (!self) {
            detail::MarkWindowGone(hWnd);
            return DefWindowProcW(hWnd, uMsg, wParam, lParam);
        }
        LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        // A modal loop may be waiting for its next message with nothing to
        // come (its window went from a message handled inside that wait, as
        // the desktop's input is): it is woken to see its window gone.
        if (self->m_pModalResult) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        self->m_pModalResult = nullptr;
        self->OnFinalMessage(hWnd);  // may free the object
        detail::MarkWindowGone(hWnd);
        return r;
    }
    if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_CLOSE && self->m_pModalResult) *self->m_pModalResult = static_cast<UINT>(wParam);
    return self->HandleMessage(uMsg, wParam, lParam);
}

// ---- WindowImplBase ----------------------------------------------------------------------

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_MENUCLICK) {
        // The window's handlers may free the menu command themselves; one
        // left over is freed here (never twice), and the object may be gone.
        LRESULT r = HandleWindowMessage(uMsg, wParam, lParam);
        CPaintManagerUI::DeletePtr(reinterpret_cast<void*>(wParam));
        return r;
    }
    return HandleWindowMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KEYDOWN:
            lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SETFOCUS:
            lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_TIMER:
            lRes = OnTimer(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
            break;
        case WM_GETMINMAXINFO:
            lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
            break;
        case WM_LBUTTONDBLCLK:
            lRes = OnLButtonDblClk(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = FALSE;
            break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    m_pm.Init(m_hWnd);
    m_pm.AddMessageFilter(this);
    CDuiString skin = GetSkinFile();
    CDuiString folder = GetSkinFolder();
    if (!folder.IsEmpty()) {
        std::string probe;
        CDuiString inFolder = folder + _T("/") + skin;
        if (CPaintManagerUI::LoadResourceFile(inFolder, probe)) skin = inFolder;
    }
    CDialogBuilder builder;
    CControlUI* root;
    LPCTSTR skinType = GetSkinType();
    if (GetResourceType() == UILIB_RESOURCE || (skinType && *skinType)) {
        // The skin file names a resource of the resource module: a number or a name.
        bool numeric = !skin.IsEmpty() && skin.str().find_first_not_of(L"0123456789") == std::wstring::npos;
        STRINGorID id = numeric ? STRINGorID(static_cast<UINT>(detail::ToInt(skin))) : STRINGorID(skin.GetData());
        root = builder.Create(id, skinType && *skinType ? skinType : _T("xml"), this, &m_pm);
    } else {
        root = builder.Create(STRINGorID(skin.GetData()), nullptr, this, &m_pm);
    }
    if (!root) {
        detail::Log()->error("window \"{}\" cannot be created: its skin \"{}\" could not be built ({})",
                             detail::ToUtf8(GetWindowClassName() ? GetWindowClassName() : L""),
                             detail::ToUtf8(skin.str()), detail::ToUtf8(builder.GetLastErrorMessage().str()));
        m_pm.RemoveMessageFilter(this);
        m_pm.TermWindow(true);
        return -1;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    SIZE size = m_pm.GetInitSize();
    if (size.cx > 0 && size.cy > 0)
        SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Findable by automation from here on: its actions are posted, so they
    // run after InitWindow (or inside a modal loop InitWindow starts).
    detail::MarkManagerReady(&m_pm);
    InitWindow();
    if (!m_hWnd || !IsWindow(m_hWnd)) return -1;  // closed by its own InitWindow
    m_pm.SendNotify(root, DUI_MSGTYPE_WINDOWINIT, 0, 0, true);
    return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // The paint manager lays the controls out again after this; here the
    // window takes the skin's round corners (square while maximised).
    bHandled = FALSE;
    SIZE corner = m_pm.GetRoundCorner();
    if (!m_hWnd || wParam == SIZE_MINIMIZED || (corner.cx == 0 && corner.cy == 0)) return 0;
    if (IsZoomed(m_hWnd)) {
        SetWindowRgn(m_hWnd, nullptr, TRUE);
        return 0;
    }
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    HRGN region = CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx, corner.cy);
    if (region && !SetWindowRgn(m_hWnd, region, TRUE)) DeleteObject(region);
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    POINT origin{0, 0};
    ClientToScreen(m_hWnd, &origin);
    POINT pt{GET_X_LPARAM(lParam) - origin.x, GET_Y_LPARAM(lParam) - origin.y};
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The size box: edges from which the desktop resizes the window, unless
    // it is maximised or its size is fixed (equal minimum and maximum).
    const RECT box = m_pm.GetSizeBox();
    const SIZE minInfo = m_pm.GetMinInfo(), maxInfo = m_pm.GetMaxInfo();
    const bool fixed = minInfo.cx > 0 && minInfo.cx == maxInfo.cx && minInfo.cy == maxInfo.cy;
    if (!IsZoomed(m_hWnd) && !fixed) {
        const bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
        if (pt.y < client.top + box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (pt.y >= client.bottom - box.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
    }
    // The caption: its right (and bottom) count from the window's right
    // edge when not positive, as skins write "0,0,0,30".
    const RECT caption = m_pm.GetCaptionRect();
    const LONG captionRight = caption.right > 0 ? client.right - caption.right : client.right + caption.right;
    if (pt.x >= client.left + caption.left && pt.x < captionRight && pt.y >= caption.top && pt.y < caption.bottom) {
        // Over a control that takes the pointer the press is the control's.
        if (!detail::PointerOwner(m_pm.FindControl(pt))) return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (!info) return 0;
    // Maximised, the window fills the work area (not the panels).
    RECT area{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) && area.right > area.left) {
        info->ptMaxPosition = {area.left, area.top};
        info->ptMaxSize = {area.right - area.left, area.bottom - area.top};
    }
    const SIZE minInfo = m_pm.GetMinInfo(), maxInfo = m_pm.GetMaxInfo();
    if (minInfo.cx > 0) info->ptMinTrackSize.x = minInfo.cx;
    if (minInfo.cy > 0) info->ptMinTrackSize.y = minInfo.cy;
    if (maxInfo.cx > 0) info->ptMaxTrackSize.x = maxInfo.cx;
    if (maxInfo.cy > 0) info->ptMaxTrackSize.y = maxInfo.cy;
    return 0;
}

LRESULT WindowImplBase::OnLButtonDblClk(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // A double click on the caption maximises or restores, where the window
    // offers that (it has a "maxbtn"); elsewhere it goes to the controls.
    bHandled = FALSE;
    if (!m_pm.FindControl(_T("maxbtn"))) return 0;
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(m_hWnd, &screen);
    BOOL hit = TRUE;
    if (OnNcHitTest(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y), hit) != HTCAPTION) return 0;
    bHandled = TRUE;
    SendMessage(WM_SYSCOMMAND, IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    UINT command = static_cast<UINT>(wParam & 0xFFF0);
    if (command == SC_CLOSE) {
        SendMessage(WM_CLOSE);
        return 0;
    }
    BOOL zoomed = IsZoomed(m_hWnd);
    LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    if (m_hWnd && zoomed != IsZoomed(m_hWnd) && command != SC_MINIMIZE) UpdateCaptionButtons();
    return r;
}

void WindowImplBase::UpdateCaptionButtons() {
    bool zoomed = m_hWnd && IsZoomed(m_hWnd);
    if (CControlUI* maxbtn = m_pm.FindControl(_T("maxbtn"))) maxbtn->SetVisible(!zoomed);
    if (CControlUI* restorebtn = m_pm.FindControl(_T("restorebtn"))) restorebtn->SetVisible(zoomed);
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnTimer(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LONG WindowImplBase::GetStyle() {
    return static_cast<LONG>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

LRESULT PressDialogButton(CPaintManagerUI& pm, WPARAM key, std::initializer_list<LPCTSTR> defaults,
                          std::initializer_list<LPCTSTR> cancels) {
    if (key != VK_RETURN && key != VK_ESCAPE) return FALSE;
    if (key == VK_RETURN) {
        CControlUI* focus = pm.GetFocus();
        if (focus && focus->GetInterface(_T("Button")) && focus->IsVisible() && focus->IsEnabled()) return FALSE;
    }
    CControlUI* root = pm.GetRoot();
    for (LPCTSTR name : key == VK_RETURN ? defaults : cancels) {
        if (!root) break;
        // The one shown (with its parents) and enabled: pages of a tab may
        // each hold a button of the same name.
        CControlUI* button = root->FindControl(
            [](CControlUI* c, LPVOID wanted) -> CControlUI* {
                return c->GetName() == static_cast<LPCTSTR>(wanted) ? c : nullptr;
            },
            const_cast<LPTSTR>(name), UIFIND_VISIBLE | UIFIND_ENABLED);
        if (button) {
            button->Activate();
            return TRUE;
        }
    }
    // Escape is still the dialog's even without a button to press.
    return key == VK_ESCAPE ? TRUE : FALSE;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN) {
        LRESULT r = ResponseDefaultKeyEvent(wParam);
        bHandled = r != FALSE;
        return r;
    }
    bHandled = false;
    return FALSE;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    CDuiString name = msg.pSender->GetName();
    if (name == _T("closebtn"))
        Close(IDOK);
    else if (name == _T("minbtn"))
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == _T("maxbtn"))
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == _T("restorebtn"))
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

void WindowImplBase::OnFinalMessage(HWND) {
    // The controls stay until the object goes, so an override may still read
    // them after this; the window itself is gone, so no notifications any more.
    m_pm.RemoveNotifier(this);
    m_pm.RemoveMessageFilter(this);
    m_pm.TermWindow(false);
}

}  // namespace DuiLib
