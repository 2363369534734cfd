// Shared inside the engine: logging, text, the UI thread and worker threads,
// engine events for waiting, and the page-side function table of script
// contexts.
#pragma once

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrowserEngine.h"

// What the page engine's module (PageEngine.h) calls of the engine: bound by
// the module when it is loaded, and no part of the engine's interface.
#define CEFIMPL_SHARED __attribute__((visibility("default")))

namespace cefimpl {

// The engine's logger: the sinks of "cef" when registered, else of the
// default logger, filtered by the severity CefInitialize was given.
CEFIMPL_SHARED std::shared_ptr<spdlog::logger> Log();
void SetLogSeverity(int severity);

// ---- text ----------------------------------------------------------------------
std::string ToUtf8(const std::wstring& text);
// Invalid sequences become U+FFFD; *valid tells whether there were any.
std::wstring FromUtf8(const std::string& text, bool* valid = nullptr);
bool IsValidUtf8(const std::string& text);
CEFIMPL_SHARED std::string Lower(std::string text);
std::wstring LowerW(std::wstring text);
// "\" becomes "/" (paths the client builds the Windows way).
CEFIMPL_SHARED std::string NormalisePath(const std::string& path);

// ---- threads -------------------------------------------------------------------
CEFIMPL_SHARED bool OnUiThread();
// Posts to the UI thread; false when the engine does not run.
CEFIMPL_SHARED bool PostUi(std::function<void()> task);
// Runs at once on the UI thread, else posts it.
CEFIMPL_SHARED void RunOnUi(std::function<void()> task);
// Runs `task` on the UI thread and waits for it (at once when already there).
// False when the engine does not run or the UI thread did not get to it in
// time.
bool RunOnUiAndWait(std::function<void()> task, int timeoutMs = 30000);

// Something changed that a waiter may look at.
CEFIMPL_SHARED void NotifyEngineEvent();
uint64_t EngineEventSeq();
// Waits until the sequence differs from `seen` or the deadline passes.
void WaitEngineEvent(uint64_t seen, std::chrono::steady_clock::time_point deadline);

// Threads that do blocking work (fetches, downloads): started here, joined
// when finished (and all of them at shutdown, after their cancel ran).
class JobSet {
public:
    // `cancel` is called (from any thread) at shutdown or by whoever keeps
    // the returned handle.
    struct Job {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::mutex mutex;
        std::function<void()> onCancel;   // set/cleared by the job under mutex
        void Cancel();
    };
    // Clears a job's cancel hook when it goes out of scope. Declared after
    // what the hook refers to, it goes first, however the job ends.
    struct CancelHookReset {
        const std::shared_ptr<Job>& job;
        ~CancelHookReset() {
            std::lock_guard l(job->mutex);
            job->onCancel = nullptr;
        }
    };
    std::shared_ptr<Job> Start(std::function<void(const std::shared_ptr<Job>&)> work);
    void CancelAllAndJoin();
    void ReapFinished();

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_jobs;
};
JobSet& Jobs();

// ---- engine state shared between parts ------------------------------------------
CefRefPtr<CefApp> RendererApp();
CefRefPtr<CefRenderProcessHandler> RendererHandler();
CEFIMPL_SHARED CefString UserAgent();
void FlushAllStores();
void ResetRequestContexts();
void CreateGlobalRequestContext(const CefSettings& settings);
void CloseAllBrowsersForShutdown();
void ResetTaskState();
// The page engine's downloads still running (UI thread): cancelled at
// shut-down, which waits for their ends.
size_t CancelPageEngineDownloads();
bool PageEngineDownloadsRunning();

// ---- page functions of script contexts ---------------------------------------------
using QueryAnswer = std::function<void(int requestId, bool success, const std::string& response, int errorCode,
                                       const std::string& errorMessage)>;
// cefQuery(request, persistent, answer) -> request id (> 0)
using PageQueryFunction = std::function<int(const std::string& requestUtf8, bool persistent, QueryAnswer answer)>;
// cefQueryCancel(id)
using PageCancelFunction = std::function<void(int requestId)>;

// The names of the page functions the renderer side's router gives every
// document ("cefQuery" and "cefQueryCancel" unless configured otherwise).
CEFIMPL_SHARED std::pair<std::string, std::string> PageFunctionNames();

class CEFIMPL_SHARED V8ContextImpl : public CefV8Context {
public:
    V8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    int Id() const { return m_id; }
    void Invalidate();
    void InstallQuery(const std::string& name, PageQueryFunction fn);
    void InstallCancel(const std::string& name, PageCancelFunction fn);
    void RemoveFunction(const std::string& name);
    PageQueryFunction FindQuery(const std::string& name);
    PageCancelFunction FindCancel(const std::string& name);

    bool IsValid() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefFrame> GetFrame() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override;
    bool HasFunction(const CefString& name) override;

private:
    int m_id;
    std::mutex m_mutex;
    bool m_valid = true;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    std::map<std::string, PageQueryFunction> m_queries;
    std::map<std::string, PageCancelFunction> m_cancels;
};

// ---- limits of fetches and downloads ---------------------------------------------
struct TransferLimits {
    uint32_t totalMs = 0;              // the whole transfer
    uint32_t lowSpeedBytes = 0;        // the slowest speed allowed, bytes a second,
    uint32_t lowSpeedSeconds = 0;      // for this long in a row
};
void SetTransferLimits(const CefSettings& settings);
TransferLimits LoadLimits();
CEFIMPL_SHARED TransferLimits DownloadLimits();

// Network errors of a failed fetch.
struct FetchFailure {
    int code = ERR_FAILED;
    std::string text;
};
int ErrorFromHttpKit(int httpClientError, const std::string& message);

// ---- context menus (Objects.cpp) -------------------------------------------------
CEFIMPL_SHARED CefRefPtr<CefMenuModel> MakeMenuModel();
CEFIMPL_SHARED CefRefPtr<CefContextMenuParams> MakeContextMenuParams(int x, int y, const std::string& link,
                                                                     const std::string& page);

}  // namespace cefimpl
