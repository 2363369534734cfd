// The common base of the client's browser sub-windows (the tabbed web
// window, the game window and the payment window): a top-level window of its
// own, built from a skin, that hosts one embedded browser window and places
// the browser through the "windowui" control inside "browserui".
//
// A sub-window belongs to the account it was opened for (a login id and a
// login cookie text): whenever it gains the focus it hands them to the
// browser facade and sets that account's cookies, so a page that asks for a
// further window opens it for the account of the window it sits in.
//
// Closing takes two halves, the native window and the browser, in either
// order; whichever ends second tells the manager (Delegate::
// OnWindowDestroyed), exactly once. Sub-windows are reference counted (the
// creator, the manager's set, the root window manager's set and queued tasks
// each hold one) and always deleted on the UI thread. All window and browser
// work runs on the UI thread; Init may be called from another thread.
#pragma once

#include "BrowserEngine.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/ReleasedKeys.h"
#include "CFacadeBase.h"
#include "UIlib.h"
#include "windows.h"

#include <memory>
#include <string>

namespace Browser {

class SubWindow : public DuiLib::WindowImplBase,
                  public BrowserWindow::Delegate,
                  public CefRefCountedThreadSafe<SubWindow, CefDeleteOnUIThread> {
public:
    // The manager's side of a sub-window.
    class Delegate {
    public:
        // The request context for a browser of the window.
        virtual void GetRequestContext(CefRefPtr<CefRequestContext>& context) = 0;
        // Both halves of `window` are gone (or its native window could not
        // be made): the manager lets go of it.
        virtual void OnWindowDestroyed(SubWindow* window) = 0;
        virtual ~Delegate() = default;
    };

    // Caption of every sub-window.
    static constexpr const wchar_t* kWindowTitle = L"JOVGames";
    // A key released in the window's page (ReleasedKeys.h), posted by
    // OnBrowserKeyEvent so that the shortcuts act after the page's own
    // handling, as the main window's do.
    static constexpr UINT kBrowserKeyMessage = 1148;  // WM_USER + 124

    explicit SubWindow(CFacadeBase* registry);
    // Public for the engine's deleter; only the last release deletes a window.
    ~SubWindow() override;

    SubWindow(const SubWindow&) = delete;
    SubWindow& operator=(const SubWindow&) = delete;

    // Called once by the manager right after construction: stores the login
    // and the address, makes the browser window and creates the native
    // window on the UI thread (posted there when called elsewhere). When the
    // native window cannot be made, the window counts as closed at once
    // (IsClosed) and the delegate is told.
    void Init(Delegate* delegate, HWND mainWindow, const CefBrowserSettings& settings, const std::wstring& url,
              const std::wstring& loginId, const std::wstring& cookieText);

    // The browser of this window (the last one created), or null.
    CefRefPtr<CefBrowser> GetBrowser();

    // WindowImplBase: the class name and the skin file come from each kind
    // of window.
    LPCTSTR GetWindowClassName() const override = 0;
    DuiLib::CDuiString GetSkinFile() override = 0;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    // Saves the placement, finds "windowhead" and "container", then
    // CreateBrowser.
    void InitWindow() override;
    // Escape's key-down is consumed; Return's is not.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // SC_CLOSE runs CloseWindow; the other commands keep the caption
    // buttons in step with the maximised state.
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // "WindowUI" (any case) makes a CWindowUI hosting nothing.
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // "click" goes to OnControlClick, the rest to the framework.
    void Notify(DuiLib::TNotifyUI& msg) override;

    // Shows the window normally and lifts it above the other windows.
    virtual void BringToFront();
    // Empty: the skin comes from the client's skin archive.
    DuiLib::CDuiString GetSkinFolder() override;
    // "closebtn" runs CloseWindow; other clicks get the framework's handling
    // (minimise, maximise, restore).
    virtual void OnControlClick(DuiLib::TNotifyUI& msg);
    // Opens the browser on the start address.
    virtual void CreateBrowser();
    // Closes the native window (result 1).
    virtual void CloseWindow();
    // Hands this window's login to the browser facade and sets its cookies
    // for the start address (none with an empty cookie text).
    virtual void SetBrowserCookie();
    // Sets the cookies of the client's current login instead of the
    // window's own (which stay as they are).
    virtual void ResetBrowserCookie();
    virtual std::wstring GetWindowTitle();
    // Runs the hot key whose setting is named `name`: here "BossKey"
    // minimises the window, "RefreshKey" reloads the page shown and
    // "SoundKey" mutes it or gives it its sound back; other names do nothing.
    virtual void KeyOperate(const std::wstring& name);
    // A released key (WM_KEYUP, WM_SYSKEYUP, kBrowserKeyMessage) with the
    // modifiers it went down with: the shortcut the user bound to it; a
    // key bound to nothing that moves in a page's history (ReleasedKeys.h)
    // moves the page shown.
    void OnKeyReleased(WPARAM virtualKey, const KeyModifiers& held);
    // The browser whose page the window shows (the tabbed window: the
    // selected tab's).
    virtual CefRefPtr<CefBrowser> GetShownBrowser();

    // BrowserWindow::Delegate. The base acts on the four below; the others
    // are ignored here.
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserWindowDestroyed() override;
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;
    // Posts kBrowserKeyMessage for a released key.
    void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override;

    CFacadeBase* GetRegistry() const { return m_pRegistry; }
    HWND GetMainWindow() const { return m_hMainWnd; }
    const std::wstring& GetStartUrl() const { return m_strStartUrl; }
    const std::wstring& GetLoginId() const { return m_strLoginId; }
    const std::wstring& GetCookieText() const { return m_strCookieText; }
    int GetBrowserId() const { return m_nBrowserId; }
    BrowserWindow* GetBrowserWindow() const { return m_pBrowserWindow.get(); }
    bool IsFullScreen() const { return m_bFullScreen; }
    // Both halves are gone: the manager has been told (or is about to be).
    bool IsClosed() const { return m_bWindowDestroyed && m_bBrowserDestroyed; }
    // One half is gone or going: the window must not be given new work
    // (a tab, a payment address), which would be lost with it.
    bool IsClosing() const {
        return m_bWindowDestroyed || m_bBrowserDestroyed || m_bLastBrowserClosing || !::IsWindow(m_hWnd);
    }

protected:
    // The facade of class `Facade` in the window's registry, or null.
    template <RegisteredFacade Facade>
    Facade* RegistryFacade() const {
        return FacadeOf<Facade>(m_pRegistry);
    }
    // The provisional place of a new browser in a client area of `width` by
    // `height`: 3 pixels from the left, right and bottom edges and 40 from
    // the top; never a negative size. OnBrowserCreated moves it into
    // "windowui".
    static CefRect BrowserRect(int width, int height);
    // BrowserRect of this window's client area.
    CefRect ClientBrowserRect();
    // Opens a browser of this window on `url` in `rect`: the address becomes
    // the start address, the window's cookies are set, and the browser
    // window is asked for a browser with the delegate's request context.
    // False when the request is refused at once.
    bool OpenBrowser(const std::wstring& url, const CefRect& rect);
    // For a window that will never get a browser: its browser half counts
    // as ended and the native window closes, so the close handshake still
    // reports the window to its manager.
    void CloseWithoutBrowser();
    // Puts the native window of `browser` into the control "windowui" inside
    // "browserui" and lays it on the rectangle of "browserui".
    void PlaceBrowser(CefRefPtr<CefBrowser> browser);
    // Tells the delegate once both halves are gone.
    void ReportIfClosed();
    // Creates the native window (UI thread).
    void CreateNativeWindow();

    Delegate* m_pDelegate = nullptr;
    CFacadeBase* m_pRegistry;
    std::unique_ptr<BrowserWindow> m_pBrowserWindow;
    CefBrowserSettings m_browserSettings;
    std::wstring m_strStartUrl;
    std::wstring m_strLoginId;
    std::wstring m_strCookieText;
    HWND m_hMainWnd = nullptr;
    WINDOWPLACEMENT m_wndPlacement{};
    DuiLib::CControlUI* m_pWindowHead = nullptr;
    DuiLib::CControlUI* m_pContainer = nullptr;
    bool m_bWindowDestroyed = false;
    bool m_bBrowserDestroyed = false;
    int m_nBrowserId = 0;
    bool m_bFullScreen = false;

private:
    // The modifiers of the keys down on the window and in its pages.
    KeyChords m_keyChords;
    KeyChords m_pageKeyChords;
    bool m_bReported = false;
    // The window's last browser has begun to close: the window goes with it.
    bool m_bLastBrowserClosing = false;
};

}  // namespace Browser
