#include "SubWindow/CWebWindow.h"

#include "App/CBusinessFacade.h"
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/ClientRunner.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CWebInternet.h"
#include "NoCase.h"
#include "WinUser.h"

using namespace DuiLib;

namespace {

constexpr const char* kTag = "SUB_WIN";
// A visible pop-up with a dialog frame and a system menu, clipping its
// children and siblings.
constexpr DWORD kWebWindowStyle = 0x96C80000;
// The style bits a window keeps when it moves in or out of its parent; the
// others (pop-up, child, visible, clipping, frame, system menu) are set anew.
constexpr LONG_PTR kKeptStyleBits = 0x2937FFFF;

// The modal web windows open on this thread: each one's modal loop runs on
// the thread's stack until it closes.
thread_local int t_openModalWindows = 0;

// Counts one modal web window for as long as it is open.
class OpenModalWindow {
public:
    OpenModalWindow() { ++t_openModalWindows; }
    ~OpenModalWindow() { --t_openModalWindows; }
    OpenModalWindow(const OpenModalWindow&) = delete;
    OpenModalWindow& operator=(const OpenModalWindow&) = delete;
};

}  // namespace

CWebWindow::CWebWindow(CFacadeBase* registry, const std::wstring& title, const std::wstring& url)
    : m_pRegistry(registry), m_strTitle(title), m_strUrl(url) {}

// The controls belong to the other object's native window; a copy has no
// window of its own (the framework part cannot be copied), so it has no
// controls either until it is created, rather than acting on another
// window's controls.
CWebWindow::CWebWindow(const CWebWindow& other)
    : WindowImplBase(),
      CWebBrowserEventHandler(other),
      m_pRegistry(other.m_pRegistry),
      m_hParentWnd(other.m_hParentWnd),
      m_strTitle(other.m_strTitle),
      m_strUrl(other.m_strUrl) {}

CWebWindow& CWebWindow::operator=(const CWebWindow& other) {
    if (this == &other) return *this;
    // This object keeps its own native window and the controls in it.
    m_pRegistry = other.m_pRegistry;
    m_hParentWnd = other.m_hParentWnd;
    m_strTitle = other.m_strTitle;
    m_strUrl = other.m_strUrl;
    return *this;
}

CWebWindow::~CWebWindow() {
    // The control outlives this part of the object by a moment (it goes with
    // the paint manager): it must not call back into a half-destroyed handler.
    if (m_pWebBrowser != nullptr) m_pWebBrowser->SetWebBrowserEventHandler(nullptr);
}

HWND CWebWindow::CreateWebWindow(HWND parent) {
    m_hParentWnd = parent;
    m_bCreating = true;
    HWND hwnd = Create(parent, _T("Web"), kWebWindowStyle, WS_EX_WINDOWEDGE);
    m_bCreating = false;
    if (hwnd == nullptr) LOG_ERROR(CLogger::getOutPutMsg("the web window could not be created"), kTag);
    return hwnd;
}

bool CWebWindow::LoadUrl(const std::wstring& url) {
    if (url.empty() || m_pWebBrowser == nullptr) return false;
    m_pWebBrowser->SetDelayCreate(false);
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) {
        // The user's login cookies go only to the operator's own pages; any
        // other site the window is sent to must not receive them.
        if (Browser::ClientRunner::Binding::IsOperatorUrl(CCharacterConversion::GetUtf8FromeUnicode(url))) {
            const std::wstring cookies = login->GetUserLoginCookie();
            CWebInternet::SetJsonCookie(url.c_str(), nullptr, cookies.c_str());
        } else {
            LOG_DEBUG(CLogger::getOutPutMsg("login cookies not written: the page is not the operator's"), kTag);
        }
    }
    m_pWebBrowser->Navigate2(url.c_str());
    return true;
}

void CWebWindow::SetWebTitle(const std::wstring& title) {
    m_strTitle = title;
    if (CControlUI* label = m_pm.FindControl(_T("textTitle"))) label->SetText(title.c_str());
}

void CWebWindow::MergerWindows() {
    // Nothing to merge without both windows.
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd) || m_hParentWnd == nullptr || !::IsWindow(m_hParentWnd)) return;
    ::SetParent(m_hWnd, m_hParentWnd);
    LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    style = (style & kKeptStyleBits) | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    if (m_pAttachedControl != nullptr) m_pAttachedControl->SetVisible(false);
}

void CWebWindow::SeparateWindows() {
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
    ::SetParent(m_hWnd, nullptr);
    LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    style = (style & kKeptStyleBits) | WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    if (m_pAttachedControl != nullptr) m_pAttachedControl->SetVisible(true);
    // Posting to no window would post to the thread instead.
    if (m_hParentWnd != nullptr && ::IsWindow(m_hParentWnd)) ::PostMessageW(m_hParentWnd, WM_LBUTTONDOWN, 0, 0);
}

LPCTSTR CWebWindow::GetWindowClassName() const { return _T("CWebWindow"); }

CDuiString CWebWindow::GetSkinFile() { return _T("SkinXml\\GamesMainWindow\\Webwindow.xml"); }

CDuiString CWebWindow::GetSkinFolder() { return CDuiString(); }

LPCTSTR CWebWindow::GetResourceID() const { return _T("103"); }

void CWebWindow::InitWindow() {
    CControlUI* control = m_pm.FindControl(_T("webCtl"));
    // Only a real browser control: a skin could give the name to another kind.
    m_pWebBrowser = control ? static_cast<CWebBrowserUI*>(control->GetInterface(_T("WebBrowser"))) : nullptr;
    if (m_pWebBrowser != nullptr)
        m_pWebBrowser->SetWebBrowserEventHandler(this);
    else
        LOG_WARN(CLogger::getOutPutMsg("the web window has no browser control \"webCtl\""), kTag);
    if (CControlUI* label = m_pm.FindControl(_T("textTitle"))) label->SetText(m_strTitle.c_str());
    LoadUrl(m_strUrl);
}

void CWebWindow::Notify(TNotifyUI& msg) { WindowImplBase::Notify(msg); }

LRESULT CWebWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CWebWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // A window that failed while being created is left to its creator.
    if (!m_bCreating) delete this;
}

void CWebWindow::NewWindow3(bool& cancel, DWORD, LPCTSTR, LPCTSTR url) {
    // Whatever happens below, the control must not open the page itself as
    // well. Set first: once the modal window below has run, this object may
    // be gone.
    cancel = true;
    if (url == nullptr || *url == 0) return;
    if (FacadeOf<CLoginFacade>(m_pRegistry) == nullptr) return;
    // Counted over the thread, not per opener: while a child's modal loop
    // runs, the page that opened it can still ask for more windows.
    if (t_openModalWindows >= kMaxNestedWindows) {
        LOG_WARN(CLogger::getOutPutMsg("new web window refused: {} modal web windows are open already"), kTag,
                 t_openModalWindows);
        return;
    }
    OpenModalWindow counted;
    auto* window = new CWebWindow(m_pRegistry, L"Store", url);
    if (window->CreateWebWindow(m_hWnd) == nullptr) {
        delete window;
        return;
    }
    window->CenterWindow();
    // Returns when the new window is closed; it deletes itself.
    window->ShowModal();
}

void CWebWindow::NavigateComplete2(LPCTSTR) {}

void CWebWindow::NavigateError(LPCTSTR url, int statusCode, bool& cancel) {
    // HTTP answers (a 404 page) come with the site's own page.
    const auto code = static_cast<uint32_t>(statusCode);
    if (m_pWebBrowser == nullptr || url == nullptr || (statusCode >= 100 && statusCode < 600))
        return;
    const std::string failed = CCharacterConversion::GetUtf8FromeUnicode(url);
    // The error page itself is never replaced by another.
    if (jov::text::StartsWithNoCase(failed, "data:"))
        return;
    // The control's codes as the embedded engine names them.
    int error = ERR_FAILED;
    switch (code) {
    case 0x800C0005u:  // INET_E_RESOURCE_NOT_FOUND: the server was not found
        error = ERR_NAME_NOT_RESOLVED;
        break;
    case 0x800C0004u:  // INET_E_CANNOT_CONNECT
        error = ERR_CONNECTION_FAILED;
        break;
    case 0x800C000Bu:  // INET_E_CONNECTION_TIMEOUT
        error = ERR_TIMED_OUT;
        break;
    case 0x800C0019u:  // INET_E_INVALID_CERTIFICATE
        error = ERR_CERT_INVALID;
        break;
    default:
        break;
    }
    cancel = true;
    LOG_INFO(CLogger::getOutPutMsg("a page of the web window could not be loaded: {}"), kTag, code);
    const std::string page = Browser::ClientRunner::GetDataURI(Browser::ClientRunner::ErrorPageHtml(failed, error, ""),
                                                               "text/html");
    m_pWebBrowser->Navigate2(CCharacterConversion::GetUnicodeFromeUtf8(page).c_str());
}

HRESULT CWebWindow::ShowContextMenu(DWORD, POINT) { return E_NOTIMPL; }
