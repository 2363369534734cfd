// The main window as far as the client's start-up needs it: a top-level
// window titled "JOVGames", centred on the screen, with one browser on the
// platform's start page filling it. Closing it hides it at once and destroys
// it a second later; its destruction is reported to the root window manager,
// which ends the message loop when it was the last window.
//
// The rest of the main window (its skin, menus, tray icon, game list and the
// client's window messages) is built on this class as those parts arrive.
// It is registered as the main window factory with Register.
#pragma once

#include "BrowserManager/CMainWindow.h"
#include "windows.h"

#include <string>

namespace Browser {

class CMainWindowFrame : public CMainWindow {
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

    void Init(Delegate* delegate, bool withControls, bool withOsr, const CefRect& bounds,
              const CefBrowserSettings& settings, const std::wstring& url) override;
    void CreateBrowserWindow(const std::wstring& url) override;

    HWND GetHWND() const { return m_hWnd; }

private:
    class BrowserClient;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // On the UI thread: the native window and then its browser.
    void CreateNativeWindow();
    CefRect BrowserBounds() const;

    HWND m_hWnd = nullptr;
    CefBrowserSettings m_browserSettings;
    std::wstring m_startUrl;
    CefRefPtr<BrowserClient> m_client;
    CefRefPtr<CefBrowser> m_browser;
    bool m_closing = false;
};

}  // namespace Browser
