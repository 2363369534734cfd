#include "GamesMainWindow/CMainWindowFrame.h"

#include "BrowserManager/MainContext.h"
#include "CLogger.h"
#include "WinUser.h"

namespace Browser {

namespace {
constexpr UINT_PTR kCloseTimerId = 1;
}  // namespace

// Keeps the frame's browser and lets the frame close only after it.
class CMainWindowFrame::BrowserClient : public CefClient, public CefLifeSpanHandler {
public:
    explicit BrowserClient(CMainWindowFrame* owner) : owner_(owner) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        if (owner_)
            owner_->m_browser = browser;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
        if (owner_ && owner_->m_browser && owner_->m_browser->IsSame(browser))
            owner_->m_browser = nullptr;
    }
    // The frame is going: later engine calls must not reach it.
    void Detach() { owner_ = nullptr; }

private:
    CMainWindowFrame* owner_;
    IMPLEMENT_REFCOUNTING(BrowserClient);
};

CMainWindowFrame::CMainWindowFrame(CFacadeBase* registry) : CMainWindow(registry) {}

CMainWindowFrame::~CMainWindowFrame() {
    if (m_client)
        m_client->Detach();
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hWnd);
    }
}

void CMainWindowFrame::Register() {
    CMainWindow::SetFactory([](CFacadeBase* registry) -> CMainWindow* { return new CMainWindowFrame(registry); });
}

void CMainWindowFrame::Init(Delegate* d, bool, bool, const CefRect& bounds, const CefBrowserSettings& settings,
                            const std::wstring& url) {
    delegate = d;
    m_browserSettings = settings;
    left = bounds.x;
    top = bounds.y;
    right = bounds.x + bounds.width;
    bottom = bounds.y + bounds.height;
    m_startUrl = url;
    initialized = true;

    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CMainWindowFrame> self(this);
        CefPostTask(TID_UI, [self] { self->CreateNativeWindow(); });
        return;
    }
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
    CreateBrowserWindow(m_startUrl);
}

CefRect CMainWindowFrame::BrowserBounds() const {
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    return CefRect(0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void CMainWindowFrame::CreateBrowserWindow(const std::wstring& url) {
    if (m_hWnd == nullptr)
        return;
    if (!m_client)
        m_client = new BrowserClient(this);
    CefWindowInfo info;
    info.SetAsChild(m_hWnd, BrowserBounds());
    CefRefPtr<CefRequestContext> requestContext = delegate ? delegate->GetRequestContext() : nullptr;
    if (!CefBrowserHost::CreateBrowser(info, m_client, url, m_browserSettings, nullptr, requestContext))
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the start page browser"), "CMainWindowFrame");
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
        if (m_browser) {
            CefRect bounds = BrowserBounds();
            ::MoveWindow(m_browser->GetHost()->GetWindowHandle(), bounds.x, bounds.y, bounds.width, bounds.height,
                         TRUE);
        }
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
