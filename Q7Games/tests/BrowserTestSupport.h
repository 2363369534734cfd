// Test support shared by the browser tests: plain windows of the test
// thread, the strings the page bridge posts to them, a browser window owner
// that ignores what it is not watching, and a sub-window manager that notes
// its calls.
#pragma once

#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/SubWindowOpener.h"
#include "windows.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace jov::client::testing {

// A top-level window of class `className`, registered with `proc` on first
// use (a class name goes with one procedure: another gives no window).
// Null when the class or the window cannot be made.
inline HWND CreateTestWindow(const wchar_t* className, WNDPROC proc, DWORD style, int width, int height,
                             const wchar_t* title = L"") {
    {
        static std::mutex mutex;
        static std::map<std::wstring, WNDPROC> registered;
        std::lock_guard lock(mutex);
        auto found = registered.find(className);
        if (found == registered.end()) {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = proc;
            wc.lpszClassName = className;
            if (RegisterClassExW(&wc) == 0)
                return nullptr;
            registered.emplace(className, proc);
        } else if (found->second != proc) {
            return nullptr;
        }
    }
    return CreateWindowExW(0, className, title, style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

// The page bridge's messages whose lParam is a std::string the receiver
// takes over.
inline bool CarriesText(UINT message) {
    namespace Binding = Browser::ClientRunner::Binding;
    return message == Binding::WM_BRIDGE_DOWNLOAD_RESOURCE || message == Binding::WM_BRIDGE_PLATFORM_STORE ||
           message == Binding::WM_BRIDGE_CLIENT_PAGE || message == Binding::WM_BRIDGE_GAME_VIEW;
}

// The string a posted bridge message carries, taken over and freed as the
// main window does (empty for the messages that carry none).
inline std::string TakeBridgeText(UINT message, LPARAM lParam) {
    if (!CarriesText(message))
        return {};
    auto* text = reinterpret_cast<std::string*>(lParam);
    std::string taken = *text;
    delete text;
    return taken;
}

// An owner of a browser window that ignores every notification; tests
// override the ones they watch.
class QuietBrowserOwner : public Browser::BrowserWindow::Delegate {
public:
    void OnLinkDragged(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnBrowserCreated(CefRefPtr<CefBrowser>) override {}
    void OnBrowserClosing(CefRefPtr<CefBrowser>) override {}
    void OnBrowserClosed(CefRefPtr<CefBrowser>) override {}
    void OnBrowserWindowDestroyed() override {}
    void OnSetAddress(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnSetTitle(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnSetFullscreen(CefRefPtr<CefBrowser>, bool) override {}
    void OnSetLoadingState(CefRefPtr<CefBrowser>, bool, bool, bool) override {}
    void OnNewTab(CefRefPtr<CefBrowser>, const CefString&) override {}
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType) override {}
};

// A sub-window manager that notes each call.
class RecordingOpener : public Browser::SubWindowOpener {
public:
    struct Call {
        CFacadeBase* registry;
        HWND mainWindow;
        std::wstring url, loginId, cookie;
    };
    void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url, const std::wstring& loginId,
                        const std::wstring& cookieText) override {
        calls.push_back({registry, mainWindow, url, loginId, cookieText});
    }
    std::vector<Call> calls;
};

}  // namespace jov::client::testing
