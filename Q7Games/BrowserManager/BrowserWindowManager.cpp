/*
 * Tracks open main windows and sub-windows in two sets and, if asked to, ends the message loop
 * when a destruction report leaves both empty. A main window is made by CMainWindow::Create,
 * initialised, then passed to AddWindow, which inserts it at once on the UI thread or posts
 * FinishAddition there. Destruction reports from other threads are posted too, and tickets settle
 * the order when a report overtakes a queued addition. Before a main window leaves its set, the
 * registered sub-window managers are told to close theirs. That list and the clock are
 * process-wide and share one lock.
 */
#include "BrowserWindowManager.h"

#include "CLogger.h"
#include "MainContext.h"

#include <chrono>
#include <mutex>

namespace Browser {

namespace {

const char kPluginsPreference[] = "profile.default_content_setting_values.plugins";

std::mutex g_hooksLock;
BrowserWindowManager::SubWindowManagerList g_subWindowManagers;
std::function<int64_t()> g_clock;

int64_t NowSeconds() {
    {
        // An installed clock runs while this lock is held, so it must not call SetClockForTesting
        // or SetSubWindowManagers: both take the same non-recursive mutex and would never get it.
        std::lock_guard<std::mutex> lock(g_hooksLock);
        if (g_clock)
            return g_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Requests of the client's contexts get the engine's default handling.
class ClientRequestContextHandler : public CefRequestContextHandler {
public:
    void OnRequestContextInitialized(CefRefPtr<CefRequestContext> requestContext) override {}

    IMPLEMENT_REFCOUNTING(ClientRequestContextHandler);
};

// Plugins allowed; an error text of the engine is of no consequence.
void AllowPlugins(CefRefPtr<CefRequestContext> context) {
    // CreateContext may have returned null, and both callers pass its result on unchecked.
    if (!context)
        return;
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetInt(1);
    CefString error;
    context->SetPreference(kPluginsPreference, value, error);
}

// Drops a window reference from a later UI task, so that a window reporting
// its own destruction is not deleted while its handler is still running.
template <class T>
void ReleaseLater(CefRefPtr<T> window) {
    // The task owns a copy of the reference, so the window outlives the caller's stack frame. If
    // posting fails, that copy is gone and the window lives only as long as the references the
    // callers still hold.
    if (!CefPostTask(TID_UI, [window]() mutable { window = nullptr; }))
        window = nullptr;
}

// Hands a destruction report made on another thread to the UI thread. The
// task holds the window, so that it lives until the report has been handled.
template <class T>
void PostDestructionReport(const std::shared_ptr<BrowserWindowManager*>& self, T* window,
                           void (BrowserWindowManager::*report)(T*)) {
    // Locking the weak pointer keeps the pointer cell alive, not the manager itself. The task is
    // therefore sound only if the manager is destroyed on the UI thread, where the two cannot
    // overlap.
    std::weak_ptr<BrowserWindowManager*> weak = self;
    CefRefPtr<T> keep(window);
    // The task calls the same public method again. This time CefCurrentlyOn(TID_UI) is true, so
    // the report is handled instead of being posted once more.
    if (!CefPostTask(TID_UI, [weak, keep, report] {
            if (auto manager = weak.lock())
                ((*manager)->*report)(keep.get());
        }))
        LOG_WARN(CLogger::getOutPutMsg("a destruction report could not be passed to the UI thread"),
                 "BrowserWindowManager");
}

}  // namespace

BrowserWindowManager::BrowserWindowManager(CFacadeBase* registry, bool closeQuits)
    : closeQuits_(closeQuits), registry_(registry), self_(std::make_shared<BrowserWindowManager*>(this)) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
    // Without a global command line both flags are false, which means one request context shared
    // by the browsers. The second flag matters only when the first is set.
    contextPerBrowser_ = commandLine && commandLine->HasSwitch("request-context-per-browser");
    sharedCache_ = commandLine && commandLine->HasSwitch("request-context-shared-cache");
}

BrowserWindowManager::~BrowserWindowManager() {
    // Tasks still queued for this manager find it gone.
    self_.reset();
    sharedRequestContext_ = nullptr;
    mainWindows_.clear();
    subWindows_.clear();
}

void BrowserWindowManager::SetSubWindowManagers(SubWindowManagerList managers) {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    // Replaces the whole list. An OnWindowDestroyed call already under way goes on with the copy
    // it took.
    g_subWindowManagers = std::move(managers);
}

void BrowserWindowManager::SetClockForTesting(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    g_clock = std::move(clock);
}

// Fills default settings from the browser context, if there is one, and leaves the rest to the
// overload below.
CefRefPtr<CMainWindow> BrowserWindowManager::CreateMainWindow(const CefRect& bounds, const std::wstring& url) {
    CefBrowserSettings settings;
    if (MainContext* context = MainContext::Get())
        context->PopulateBrowserSettings(&settings);
    return CreateMainWindow(bounds, settings, url);
}

CefRefPtr<CMainWindow> BrowserWindowManager::CreateMainWindow(const CefRect& bounds,
                                                              const CefBrowserSettings& settings,
                                                              const std::wstring& url) {
    MainContext* context = MainContext::Get();
    CefRefPtr<CMainWindow> window = CMainWindow::Create(registry_);
    if (!window) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the main window"), "BrowserWindowManager");
        return nullptr;
    }

    std::wstring address = url;
    if (address.empty() && context)
        address = context->GetStartUrl();

    window->Init(this, false, false, bounds, settings, address);
    // The window is registered only after Init, and from a thread other than the UI thread the
    // insertion is still queued on return. GetMainWindowCount may therefore not include the new
    // window yet.
    AddMainWindow(window);
    return window;
}

// Sets the window's fields directly instead of calling Init, so they must all be in place before
// CreateBrowserWindow. The populated settings go back to the caller through the reference.
CefRefPtr<CMainWindow> BrowserWindowManager::CreatePopupWindow(bool windowless, const CefPopupFeatures& features,
                                                               CefBrowserSettings& settings) {
    if (MainContext* context = MainContext::Get())
        context->PopulateBrowserSettings(&settings);

    CefRefPtr<CMainWindow> window = CMainWindow::Create(registry_);
    if (!window) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create a popup window"), "BrowserWindowManager");
        return nullptr;
    }
    window->delegate = this;
    window->windowless = windowless;
    window->popup = true;
    // Left and top come first because right and bottom are computed from them: x 100 and width 640
    // give right 740. A feature that is not set leaves its field as the factory made it.
    if (features.xSet)
        window->left = features.x;
    if (features.ySet)
        window->top = features.y;
    if (features.widthSet)
        window->right = window->left + features.width;
    if (features.heightSet)
        window->bottom = window->top + features.height;

    window->CreateBrowserWindow(std::wstring());
    window->initialized = true;
    AddMainWindow(window);
    return window;
}

// The member pointer lets one implementation serve both sets. Adding a window twice leaves a
// single entry, since the sets hold each reference once.
template <class T>
void BrowserWindowManager::AddWindow(WindowSet<T> BrowserWindowManager::*set, CefRefPtr<T> window) {
    if (CefCurrentlyOn(TID_UI)) {
        (this->*set).insert(window);
        return;
    }
    // Counted before the ticket is taken: a report that sees no addition in
    // flight is older than every ticket still to come.
    ++additionsInFlight_;
    // Tickets only grow, which makes them an order of events. If an addition takes ticket 4, a
    // report handled next records 5, and 4 < 5 drops the addition. Adding the window again takes
    // ticket 5 or more and succeeds.
    const uint64_t ticket = nextTicket_++;
    std::weak_ptr<BrowserWindowManager*> weak = self_;
    if (!CefPostTask(TID_UI, [weak, set, window, ticket] {
            if (auto self = weak.lock())
                (*self)->FinishAddition(set, window, ticket);
        }))
        --additionsInFlight_;
}

template <class T>
void BrowserWindowManager::FinishAddition(WindowSet<T> BrowserWindowManager::*set, CefRefPtr<T> window,
                                          uint64_t ticket) {
    // The mark is looked up by address only and stays in place afterwards, because further
    // additions of the same window may still be queued.
    auto mark = destroyedMarks_.find(window.get());
    if (mark != destroyedMarks_.end() && ticket < mark->second) {
        LOG_WARN(CLogger::getOutPutMsg("a window reported destroyed before its addition ran is not added"),
                 "BrowserWindowManager");
    } else {
        (this->*set).insert(window);
    }
    // With no addition in flight, no ticket is left that a mark could reject. Clearing also keeps
    // an old mark from being matched with a later window at the same address.
    if (--additionsInFlight_ == 0)
        destroyedMarks_.clear();
}

void BrowserWindowManager::NoteDestroyed(const void* window) {
    // The queued additions hold their window, so its address is not reused
    // while one of them waits.
    if (window && additionsInFlight_ > 0)
        destroyedMarks_[window] = nextTicket_.load();
}

void BrowserWindowManager::AddMainWindow(CefRefPtr<CMainWindow> window) {
    AddWindow(&BrowserWindowManager::mainWindows_, window);
}

void BrowserWindowManager::AddSubWindow(CefRefPtr<SubWindow> window) {
    AddWindow(&BrowserWindowManager::subWindows_, window);
}

void BrowserWindowManager::OnSubWindowCreated(SubWindow* window) {
    if (!window)
        return;
    AddSubWindow(window);
}

void BrowserWindowManager::OnWindowDestroyed(CMainWindow* window) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostDestructionReport<CMainWindow>(self_, window, &BrowserWindowManager::OnWindowDestroyed);
        return;
    }
    // Must come before the lookup: a window whose addition is still queued is not in the set and
    // leaves through the early return below, yet its mark has to be recorded.
    NoteDestroyed(window);
    auto it = mainWindows_.find(CefRefPtr<CMainWindow>(window));
    if (!window || it == mainWindows_.end()) {
        LOG_WARN(CLogger::getOutPutMsg("a main window that is not open reported its destruction"),
                 "BrowserWindowManager");
        return;
    }

    // The sub-windows follow the main window: payment, game, then tabbed.
    SubWindowManagerList managers;
    {
        // The list is copied so that the closers run without the lock, as they may run code that
        // needs it.
        std::lock_guard<std::mutex> lock(g_hooksLock);
        managers = g_subWindowManagers;
    }
    // The main window is still in its set here. A sub-window that reports its destruction during
    // this loop therefore cannot end the message loop early.
    for (const auto& getManager : managers) {
        if (!getManager)
            continue;
        if (SubWindowCloser* manager = getManager())
            manager->CloseAllWindows(true);
    }

    // The closers may have run window code; look the window up again.
    it = mainWindows_.find(CefRefPtr<CMainWindow>(window));
    if (it != mainWindows_.end()) {
        CefRefPtr<CMainWindow> reference = *it;
        mainWindows_.erase(it);
        ReleaseLater(reference);
    }
    // Sub-windows that are still closing keep their set filled, so this call does nothing then and
    // the last OnSubWindowDestroyed ends the loop.
    QuitWhenEmpty();
}

void BrowserWindowManager::OnSubWindowDestroyed(SubWindow* window) {
    if (!CefCurrentlyOn(TID_UI)) {
        PostDestructionReport<SubWindow>(self_, window, &BrowserWindowManager::OnSubWindowDestroyed);
        return;
    }
    // As for main windows, the mark is recorded before the lookup can return early.
    NoteDestroyed(window);
    auto it = subWindows_.find(CefRefPtr<SubWindow>(window));
    if (!window || it == subWindows_.end()) {
        LOG_WARN(CLogger::getOutPutMsg("a sub-window that is not open reported its destruction"),
                 "BrowserWindowManager");
        return;
    }
    CefRefPtr<SubWindow> reference = *it;
    subWindows_.erase(it);
    ReleaseLater(reference);
    QuitWhenEmpty();
}

void BrowserWindowManager::QuitWhenEmpty() {
    // Called only after a removal, so a manager that has not opened a window yet does not end the
    // loop.
    if (closeQuits_ && mainWindows_.empty() && subWindows_.empty())
        CefQuitMessageLoop();
}

// Returns a new context for each call in per-browser mode, otherwise one context made on first use
// and kept until the manager goes.
CefRefPtr<CefRequestContext> BrowserWindowManager::GetRequestContext() {
    if (contextPerBrowser_) {
        CefRequestContextSettings settings;
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
        if (commandLine && commandLine->HasSwitch("cache-path")) {
            std::wstring path = commandLine->GetSwitchValue("cache-path").ToWString();
            // Without a shared cache every browser gets a folder of its own,
            // named after the second it was made in.
            if (!sharedCache_)
                path += std::to_wstring(NowSeconds());
            settings.cache_path = path;
        }
        CefRefPtr<CefRequestContext> context =
            CefRequestContext::CreateContext(settings, new ClientRequestContextHandler());
        AllowPlugins(context);
        return context;
    }

    // A failed creation leaves the member null, so the next call tries again.
    if (!sharedRequestContext_) {
        // Shares storage (cookies, cache) with the engine's global context.
        sharedRequestContext_ = CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(),
                                                                 new ClientRequestContextHandler());
    }
    AllowPlugins(sharedRequestContext_);
    return sharedRequestContext_;
}

}  // namespace Browser
