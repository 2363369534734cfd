// Loading the page engine's module (PageEngine.h), and what the rest of the
// engine calls of it: the desktop's page views and WebKit's cookie stores.
// Until the module is loaded no folder has a WebKit context, so the calls
// that only act on an existing one (a removal by match, a settle) answer as
// a folder without a store does; those that would make one load it first.
#include <dlfcn.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "CefProcess.h"
#include "Internal.h"
#include "NativeView.h"
#include "PageCookies.h"
#include "PageEngine.h"

namespace cefimpl {

namespace {

using jov::http::CookieData;

// Any thread may ask (a cookie call, the check mode); one loads, the others
// wait for it. Never destroyed: the module stays for the process's life.
struct LoaderState {
    std::mutex mutex;
    std::condition_variable done;
    bool loading = false, finished = false;
    PageEngine* engine = nullptr;
    std::string error;
    long long loadMs = 0;
    bool told = false;   // the log has heard how it went
};
LoaderState& Loader() {
    static auto* state = new LoaderState;
    return *state;
}

// The module's path: beside this library.
std::string ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return kPageEngineFile;
    return (std::filesystem::path(info.dli_fname).parent_path() / kPageEngineFile).string();
}

// dlopen binds every symbol now (and the module is linked so): a module
// that lacks one fails here, not at a later call.
PageEngine* Open(std::string* error) {
    const std::string path = ModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        *error = why ? why : path + " cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<PageEngineEntry>(dlsym(module, kPageEngineEntry));
    PageEngine* engine = entry ? entry() : nullptr;
    if (!engine) {
        *error = path + " has no page engine (" + kPageEngineEntry + ")";
        // Kept loaded: code of it may already have run.
        return nullptr;
    }
    return engine;   // stays loaded for the process's life
}

// One attempt per process: a module that failed stays failed (said once).
PageEngine* Load(std::string* error) {
    LoaderState& s = Loader();
    std::unique_lock l(s.mutex);
    if (!s.finished && s.loading) s.done.wait(l, [&] { return s.finished; });
    if (!s.finished) {
        s.loading = true;
        l.unlock();
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        PageEngine* engine = Open(&why);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        l.lock();
        s.engine = engine;
        s.error = why;
        s.loadMs = ms;
        s.loading = false;
        s.finished = true;
        s.done.notify_all();
    }
    if (error) *error = s.error;
    return s.engine;
}

// The engine for a call that would make a folder's store: loaded for it on
// the desktop's UI thread (where stores are made); elsewhere only when it
// already is.
PageEngine* EngineForStore() {
    if (PageEngine* engine = LoadedPageEngine()) return engine;
    return JovOnDesktopThread() ? LoadPageEngine() : nullptr;
}

// Calls `then` on the UI thread, as the store's answer would come.
void OnUiLater(std::function<void()> then) {
    if (OnUiThread()) then();
    else if (!PostUi(then)) then();
}

}  // namespace

// Told by a caller that needs the engine (a check mode's load says
// nothing: it has no log).
PageEngine* LoadPageEngine() {
    PageEngine* engine = Load(nullptr);
    LoaderState& s = Loader();
    std::unique_lock l(s.mutex);
    if (s.told) return engine;
    s.told = true;
    const std::string error = s.error;
    const long long ms = s.loadMs;
    l.unlock();
    if (engine) Log()->info("[cef]: the page engine was loaded in {} ms", ms);
    else Log()->error("[cef]: the page engine could not be loaded; pages are fetched but not shown: {}", error);
    return engine;
}

PageEngine* LoadedPageEngine() {
    LoaderState& s = Loader();
    std::lock_guard l(s.mutex);
    return s.finished ? s.engine : nullptr;
}

std::unique_ptr<PageView> CreateDesktopView(BrowserImpl* browser, HWND hwnd, CefRefPtr<CefRequestContext> context,
                                            const CefBrowserSettings& settings) {
    if (!JovOnDesktopThread() || !hwnd) return nullptr;
    PageEngine* engine = LoadPageEngine();
    return engine ? engine->CreateView(browser, hwnd, context, settings) : nullptr;
}

size_t CancelPageEngineDownloads() {
    PageEngine* engine = LoadedPageEngine();
    return engine ? engine->CancelDownloads() : 0;
}

bool PageEngineDownloadsRunning() {
    PageEngine* engine = LoadedPageEngine();
    return engine && engine->DownloadsRunning();
}

namespace pagecookies {

bool Add(const std::string& folder, const std::string& url, const CookieData& cookie, cef_cookie_same_site_t sameSite) {
    PageEngine* engine = EngineForStore();
    return engine && engine->AddCookie(folder, url, cookie, sameSite);
}

std::optional<std::vector<CookieData>> Read(const std::string& folder, const std::string& url) {
    PageEngine* engine = EngineForStore();
    return engine ? engine->ReadCookies(folder, url) : std::nullopt;
}

void Remove(const std::string& folder, const std::vector<CookieData>& cookies) {
    if (PageEngine* engine = EngineForStore()) engine->RemoveCookies(folder, cookies);
}

void RemoveMatching(const std::string& folder, const std::string& url, const std::string& name,
                    std::function<void(std::vector<CookieData>)> then) {
    if (PageEngine* engine = LoadedPageEngine()) return engine->RemoveMatchingCookies(folder, url, name, then);
    OnUiLater([then] { then({}); });
}

void Settle(const std::string& folder, std::function<void()> then) {
    if (PageEngine* engine = LoadedPageEngine()) return engine->SettleCookies(folder, then);
    OnUiLater(then);
}

void Release() {
    if (PageEngine* engine = LoadedPageEngine()) engine->Release();
}

}  // namespace pagecookies

}  // namespace cefimpl

using namespace cefimpl;

bool CefLoadPageEngine(std::string* error) { return Load(error) != nullptr; }
