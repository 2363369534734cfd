// The root window manager of the client's main process: creates the main
// window, keeps counted references to every open main window and sub-window,
// ends the engine's message loop once the last of them has closed (when the
// close-quits flag is set), and hands every browser its request context.
//
// Window sets change on the engine's UI thread only; additions from other
// threads are posted there as engine tasks.
#pragma once

#include "BrowserEngine.h"
#include "CMainWindow.h"
#include "RefPtrOrder.h"
#include "SubWindow.h"
#include "SubWindowCloser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class CFacadeBase;

namespace Browser {

class BrowserWindowManager : public CMainWindow::Delegate {
public:
    // The sub-window managers to close when the main window goes, in order:
    // payment, game, tabbed windows. Each entry yields its manager (creating
    // it on first use); a null result is skipped.
    using SubWindowManagerList = std::vector<std::function<SubWindowCloser*()>>;

    // Reads "request-context-per-browser" and "request-context-shared-cache"
    // from the engine's global command line.
    BrowserWindowManager(CFacadeBase* registry, bool closeQuits);
    ~BrowserWindowManager() override;

    BrowserWindowManager(const BrowserWindowManager&) = delete;
    BrowserWindowManager& operator=(const BrowserWindowManager&) = delete;

    // A new main window on `url` (empty: the browser context's start URL);
    // zero bounds mean the default place. Null (and a log line) when no main
    // window can be made.
    CefRefPtr<CMainWindow> CreateMainWindow(const CefRect& bounds, const std::wstring& url);
    // A popup-style main window placed after `features`.
    CefRefPtr<CMainWindow> CreatePopupWindow(bool windowless, const CefPopupFeatures& features,
                                             CefBrowserSettings& settings);

    // CMainWindow::Delegate
    CefRefPtr<CefRequestContext> GetRequestContext() override;
    void OnWindowDestroyed(CMainWindow* window) override;

    void OnSubWindowCreated(SubWindow* window);
    void OnSubWindowDestroyed(SubWindow* window);

    void SetRegistry(CFacadeBase* registry) { registry_ = registry; }
    CFacadeBase* GetRegistry() const { return registry_; }

    size_t GetMainWindowCount() const { return mainWindows_.size(); }
    size_t GetSubWindowCount() const { return subWindows_.size(); }

    // Process-wide list of the sub-window managers (set once at start-up).
    static void SetSubWindowManagers(SubWindowManagerList managers);
    // Seconds since 1970 used for per-browser cache paths (tests fix it;
    // an empty function restores the system clock).
    static void SetClockForTesting(std::function<int64_t()> clock);

private:
    void AddMainWindow(CefRefPtr<CMainWindow> window);
    void AddSubWindow(CefRefPtr<SubWindow> window);
    void QuitWhenEmpty();

    bool closeQuits_;
    bool contextPerBrowser_;
    bool sharedCache_;
    std::set<CefRefPtr<CMainWindow>, RefPtrOrder> mainWindows_;
    std::set<CefRefPtr<SubWindow>, RefPtrOrder> subWindows_;
    CefRefPtr<CefRequestContext> sharedRequestContext_;
    CFacadeBase* registry_;
    // Tasks posted to the UI thread hold a weak copy, so that a task that
    // runs after the manager was deleted does nothing.
    std::shared_ptr<BrowserWindowManager*> self_;
};

}  // namespace Browser
