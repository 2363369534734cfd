// The root window manager of the client's main process: creates the main
// window, keeps counted references to every open main window and sub-window,
// ends the engine's message loop once the last of them has closed (when the
// close-quits flag is set), and hands every browser its request context.
//
// Window sets change on the engine's UI thread only; additions and
// destruction reports from other threads are posted there as engine tasks.
// A window reported destroyed while its addition is still queued is not
// added when that addition runs, so the sets can still become empty.
#pragma once

#include "BrowserEngine.h"
#include "CMainWindow.h"
#include "RefPtrOrder.h"
#include "SubWindow/SubWindow.h"
#include "SubWindowCloser.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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
    // The same with the caller's browser settings (copied to the window).
    CefRefPtr<CMainWindow> CreateMainWindow(const CefRect& bounds, const CefBrowserSettings& settings,
                                            const std::wstring& url);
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
    template <class T>
    using WindowSet = std::set<CefRefPtr<T>, RefPtrOrder>;

    void AddMainWindow(CefRefPtr<CMainWindow> window);
    void AddSubWindow(CefRefPtr<SubWindow> window);
    // Inserts on the UI thread; elsewhere posts the insertion there.
    template <class T>
    void AddWindow(WindowSet<T> BrowserWindowManager::*set, CefRefPtr<T> window);
    // The posted insertion, on the UI thread.
    template <class T>
    void FinishAddition(WindowSet<T> BrowserWindowManager::*set, CefRefPtr<T> window, uint64_t ticket);
    // A destruction report on the UI thread: queued additions of the window
    // made before now are dropped when they run.
    void NoteDestroyed(const void* window);
    void QuitWhenEmpty();

    bool closeQuits_;
    bool contextPerBrowser_;
    bool sharedCache_;
    WindowSet<CMainWindow> mainWindows_;
    WindowSet<SubWindow> subWindows_;
    CefRefPtr<CefRequestContext> sharedRequestContext_;
    CFacadeBase* registry_;
    // Tasks posted to the UI thread hold a weak copy, so that a task that
    // runs after the manager was deleted does nothing.
    std::shared_ptr<BrowserWindowManager*> self_;
    // Each addition posted from another thread takes a ticket from
    // nextTicket_ and counts in additionsInFlight_ until it has run.
    // destroyedMarks_ (UI thread only) holds, for a window reported destroyed
    // while additions were in flight, the next ticket at that moment: a queued
    // addition of that window with a smaller ticket is dropped. The marks are
    // cleared once no addition is in flight.
    std::atomic<uint64_t> nextTicket_{0};
    std::atomic<int> additionsInFlight_{0};
    std::map<const void*, uint64_t> destroyedMarks_;
};

}  // namespace Browser
