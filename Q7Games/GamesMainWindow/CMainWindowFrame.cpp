#include "GamesMainWindow/CMainWindowFrame.h"

#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "WinUser.h"

#include <memory>
#include <string>

namespace Browser {

namespace {
constexpr UINT_PTR kCloseTimerId = 1;
}  // namespace

CMainWindowFrame::CMainWindowFrame(CFacadeBase* registry) : CMainWindow(registry) {}

CMainWindowFrame::~CMainWindowFrame() {
    // Detached first: destroying the native window below closes the
    // browsers, whose notifications must no longer reach this object. The
    // handler is detached explicitly because another holder of the browser
    // window would keep it (and its pointer to this object) alive.
    if (m_browserWindow) {
        if (CefRefPtr<ClientHandler> handler = m_browserWindow->GetClientHandler())
            handler->DetachDelegate();
    }
    m_browserWindow.reset();
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        // WM_DESTROY no longer reaches this object: the bridge's strings
        // still queued are freed here.
        DrainBridgeMessages();
        ::DestroyWindow(m_hWnd);
    }
}

void CMainWindowFrame::Register() {
    CMainWindow::SetFactory([](CFacadeBase* registry) -> CMainWindow* { return new CMainWindowFrame(registry); });
}

void CMainWindowFrame::Init(CMainWindow::Delegate* d, bool, bool, const CefRect& bounds,
                            const CefBrowserSettings& settings, const std::wstring& url) {
    delegate = d;
    m_browserSettings = settings;
    left = bounds.x;
    top = bounds.y;
    right = bounds.x + bounds.width;
    bottom = bounds.y + bounds.height;
    m_startUrl = url;
    initialized = true;

    // The browser window and the facade belong to the UI thread.
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CMainWindowFrame> self(this);
        CefPostTask(TID_UI, [self] {
            self->CreateBrowserWindow(self->m_startUrl);
            self->CreateNativeWindow();
        });
        return;
    }
    CreateBrowserWindow(url);
    CreateNativeWindow();
}

void CMainWindowFrame::CreateNativeWindow() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &CMainWindowFrame::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClassName;
    WNDCLASSEXW existing = {};
    if (!::GetClassInfoExW(instance, kWindowClassName, &existing))
        ::RegisterClassExW(&windowClass);

    int width = right - left;
    int height = bottom - top;
    if (width <= 0 || height <= 0) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    // Centred on the screen.
    int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    m_hWnd = ::CreateWindowExW(0, kWindowClassName, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x < 0 ? 0 : x,
                               y < 0 ? 0 : y, width, height, nullptr, nullptr, instance, this);
    if (m_hWnd == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the main window: error {}"), "CMainWindowFrame",
                  ::GetLastError());
        return;
    }
    if (MainContext* context = MainContext::Get())
        context->mainWindow = m_hWnd;
    ::ShowWindow(m_hWnd, SW_SHOW);

    if (!m_browserWindow) {
        LOG_ERROR(CLogger::getOutPutMsg("no browser window for the start page"), "CMainWindowFrame");
        return;
    }
    CefRefPtr<CefRequestContext> requestContext = delegate ? delegate->GetRequestContext() : nullptr;
    // Empty address: the browser window's start address.
    // The next browser created is this one; the facade may create others in
    // the same browser window, and they are not the frame's.
    m_awaitingOwnBrowser = true;
    m_browserWindow->CreateBrowser(m_hWnd, std::wstring(), BrowserBounds(), m_browserSettings, requestContext);
}

CefRect CMainWindowFrame::BrowserBounds() const {
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    return CefRect(0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void CMainWindowFrame::CreateBrowserWindow(const std::wstring& url) {
    // A second call keeps the browser window that may already hold browsers.
    if (!m_browserWindow)
        m_browserWindow = std::make_shared<BrowserWindow>(this, url);
    CFacadeBase* registry = GetRegistry();
    if (registry == nullptr)
        return;
    if (auto* facade = FacadeOf<CBrowserFacade>(registry))
        facade->SetMainBrowserWindow(m_browserWindow.get());
}

void CMainWindowFrame::OnLinkDragged(CefRefPtr<CefBrowser>, const CefString&) {}

void CMainWindowFrame::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    // The first browser is the start page shown in this window; the facade
    // may add more to the same browser window later.
    if (m_awaitingOwnBrowser && m_browserId == 0 && browser) {
        m_awaitingOwnBrowser = false;
        m_browserId = browser->GetIdentifier();
    }
}

void CMainWindowFrame::OnBrowserClosing(CefRefPtr<CefBrowser>) {}

void CMainWindowFrame::OnBrowserClosed(CefRefPtr<CefBrowser> browser) {
    if (browser && browser->GetIdentifier() == m_browserId)
        m_browserId = 0;
}

void CMainWindowFrame::OnBrowserWindowDestroyed() {
    // The browser window is still on the call stack: it is let go later, so
    // that the facade stops seeing it once it has no browsers left.
    std::weak_ptr<char> alive = m_alive;
    CMainWindowFrame* self = this;
    CefPostTask(TID_UI, [alive, self] {
        if (!alive.expired() && self->m_browserWindow && !self->m_browserWindow->GetClientHandler())
            self->m_browserWindow.reset();
    });
}

void CMainWindowFrame::OnSetAddress(CefRefPtr<CefBrowser>, const CefString&) {}

void CMainWindowFrame::OnSetTitle(CefRefPtr<CefBrowser>, const CefString&) {}

void CMainWindowFrame::OnSetFullscreen(CefRefPtr<CefBrowser>, bool) {}

void CMainWindowFrame::OnSetLoadingState(CefRefPtr<CefBrowser>, bool, bool, bool) {}

void CMainWindowFrame::OnNewTab(CefRefPtr<CefBrowser> browser, const CefString&) {
    // The main window's tabs come with the rest of the main window; until
    // then a page's request for a new tab is only noted. The address is not
    // logged: it may carry the login's auth text.
    LOG_DEBUG(CLogger::getOutPutMsg("a page of browser {} asked for a new tab"), "CMainWindowFrame",
              browser ? browser->GetIdentifier() : 0);
}

void CMainWindowFrame::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType) {}

std::unique_ptr<std::string> CMainWindowFrame::TakeBridgeText(UINT message, LPARAM lParam) {
    using namespace ClientRunner::Binding;
    // These carry a string that is ours from here on, whatever becomes of the
    // request. It is the page's request and is never logged.
    if (message == WM_BRIDGE_DOWNLOAD_RESOURCE || message == WM_BRIDGE_PLATFORM_STORE ||
        message == WM_BRIDGE_CLIENT_PAGE || message == WM_BRIDGE_GAME_VIEW)
        return std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam));
    return nullptr;
}

void CMainWindowFrame::OnBridgeMessage(UINT message, WPARAM, LPARAM lParam) {
    std::unique_ptr<std::string> text = TakeBridgeText(message, lParam);
    // The rest of the main window acts on them when it arrives.
    LOG_DEBUG(CLogger::getOutPutMsg("page bridge message {} received"), "CMainWindowFrame", message);
}

void CMainWindowFrame::DrainBridgeMessages() {
    using namespace ClientRunner::Binding;
    if (m_hWnd == nullptr)
        return;
    // The queue drops a destroyed window's messages unread, which would leak
    // the strings the bridge posted.
    MSG message = {};
    while (::PeekMessageW(&message, m_hWnd, WM_BRIDGE_DOWNLOAD_RESOURCE, WM_BRIDGE_GAME_VIEW, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Handed out whatever the filter: it stays for the message loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // A window that is going acts on nothing more: the strings are only freed.
        TakeBridgeText(message.message, message.lParam);
        LOG_DEBUG(CLogger::getOutPutMsg("page bridge message {} dropped with the window"), "CMainWindowFrame",
                  message.message);
    }
}

LRESULT CALLBACK CMainWindowFrame::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* frame = reinterpret_cast<CMainWindowFrame*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (frame == nullptr)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return frame->HandleMessage(message, wParam, lParam);
}

LRESULT CMainWindowFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // Only this window's own browser follows the size; the other browsers
        // of the browser window (the facade's) keep their state and the focus
        // stays where it is.
        if (m_browserWindow && m_browserId != 0) {
            if (HWND browserWindow = m_browserWindow->GetWindowHandle(m_browserId)) {
                const CefRect bounds = BrowserBounds();
                ::SetWindowPos(browserWindow, nullptr, bounds.x, bounds.y, bounds.width, bounds.height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        return 0;
    case ClientRunner::Binding::WM_BRIDGE_RELOGIN:
    case ClientRunner::Binding::WM_BRIDGE_LOGIN_OUT:
    case ClientRunner::Binding::WM_BRIDGE_USERINFO_UPDATE:
    case ClientRunner::Binding::WM_BRIDGE_GAME_DETAIL:
    case ClientRunner::Binding::WM_BRIDGE_DOWNLOAD_RESOURCE:
    case ClientRunner::Binding::WM_BRIDGE_PLATFORM_STORE:
    case ClientRunner::Binding::WM_BRIDGE_CLIENT_PAGE:
    case ClientRunner::Binding::WM_BRIDGE_GAME_VIEW:
    case ClientRunner::Binding::WM_BRIDGE_LOAD_START:
    case ClientRunner::Binding::WM_BRIDGE_NEW_LOGIN:
        OnBridgeMessage(message, wParam, lParam);
        return 0;
    case WM_CLOSE:
        // Hidden at once, destroyed a second later.
        if (!m_closing) {
            m_closing = true;
            ::ShowWindow(m_hWnd, SW_HIDE);
            ::SetTimer(m_hWnd, kCloseTimerId, kCloseDelayMs, nullptr);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kCloseTimerId) {
            ::KillTimer(m_hWnd, kCloseTimerId);
            ::DestroyWindow(m_hWnd);
        }
        return 0;
    case WM_DESTROY:
        DrainBridgeMessages();
        return 0;
    case WM_NCDESTROY: {
        HWND hwnd = m_hWnd;
        m_hWnd = nullptr;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (MainContext* context = MainContext::Get()) {
            if (context->mainWindow == hwnd)
                context->mainWindow = nullptr;
        }
        // May drop the last reference: nothing of this object is used after.
        if (delegate)
            delegate->OnWindowDestroyed(this);
        return 0;
    }
    default:
        return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
    }
}

}  // namespace Browser
