// The main window as far as the client's start-up needs it: a top-level
// window titled "JOVGames", centred on the screen, with one browser on the
// platform's start page filling it. Its browsers live in its embedded
// browser window, which it publishes to the browser facade as the main
// browser window. Closing it hides it at once and destroys it a second
// later; its destruction is reported to the root window manager, which ends
// the message loop when it was the last window.
//
// The rest of the main window (its skin, menus, tray icon, game list, tabs
// and the client's window messages) is built on this class as those parts
// arrive. It is registered as the main window factory with Register.
#pragma once

#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CMainWindow.h"
#include "windows.h"

#include <memory>
#include <string>

namespace Browser {

class CMainWindowFrame : public CMainWindow, public BrowserWindow::Delegate {
public:
    static constexpr const wchar_t* kWindowClassName = L"JOVCMainWindow";
    static constexpr const wchar_t* kTitle = L"JOVGames";
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 760;
    // Delay between hiding on WM_CLOSE and the destruction, in milliseconds.
    static constexpr UINT kCloseDelayMs = 1000;

    explicit CMainWindowFrame(CFacadeBase* registry);
    ~CMainWindowFrame() override;

    // Makes CMainWindow::Create build this class.
    static void Register();

    void Init(CMainWindow::Delegate* delegate, bool withControls, bool withOsr, const CefRect& bounds,
              const CefBrowserSettings& settings, const std::wstring& url) override;
    void CreateBrowserWindow(const std::wstring& url) override;

    HWND GetHWND() const { return m_hWnd; }
    // Null before CreateBrowserWindow and after its last browser closed.
    BrowserWindow* GetBrowserWindow() const { return m_browserWindow.get(); }
    // The browser shown in this window (0: none yet).
    int GetBrowserId() const { return m_browserId; }

    // BrowserWindow::Delegate
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserWindowDestroyed() override;
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // On the UI thread: the native window and then its browser.
    void CreateNativeWindow();
    CefRect BrowserBounds() const;
    // The messages the page bridge posts; those carrying a string give it
    // to this window, which frees it.
    void OnBridgeMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The string a bridge message carries (null for those without one).
    static std::unique_ptr<std::string> TakeBridgeText(UINT message, LPARAM lParam);
    // Takes the bridge messages still queued for the window, before it goes.
    void DrainBridgeMessages();

    HWND m_hWnd = nullptr;
    CefBrowserSettings m_browserSettings;
    std::wstring m_startUrl;
    // Shared so that a later owner (the main window's tabs) can hold it too;
    // this object's destructor detaches the client handler itself, so no
    // engine call reaches this object once it is gone, whoever still holds
    // the browser window.
    std::shared_ptr<BrowserWindow> m_browserWindow;
    int m_browserId = 0;
    // Set while the frame's own browser is being created.
    bool m_awaitingOwnBrowser = false;
    bool m_closing = false;
    // Expires with this object: tasks posted from engine notifications check
    // it instead of holding a reference (one taken during the destructor
    // would delete the object twice).
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

}  // namespace Browser
