// The engine's life: process entry, initialisation, the UI thread's loop,
// tasks on the UI and worker threads, and shut-down.
#include <chrono>
#include <queue>

#include "Internal.h"
#include "windows.h"

namespace cefimpl {
// Makes the thread that calls CefInitialize the UI thread and gives it a task queue: PostUi
// appends a closure to EngineState and posts a message to a message-only window, whose procedure
// runs one closure per message. IO and file tasks go to two WorkerThreads, and delayed tasks wait
// in a DelayThread before PostTo routes them. One non-recursive mutex guards the shared state, so
// tasks, handlers and thread joins have to run without it. CefInitialize comes first, then a
// message loop, then CefShutdown on the same thread, which runs the queued tasks before it takes
// the threads down.
CefRefPtr<CefCommandLine> CommandLineFromArgs(const CefMainArgs& args);
void SetGlobalCommandLine(CefRefPtr<CefCommandLine> line, bool readOnly);
void RegisterBrowserWindowClass();
}  // namespace cefimpl

using namespace cefimpl;

namespace {

constexpr UINT kTaskMessage = WM_APP + 0x3C1;
const wchar_t kTaskWindowClass[] = L"CefTaskWindow";

// A worker thread with its own queue (TID_IO, the file threads).
class WorkerThread {
public:
    explicit WorkerThread(const char* name) : m_name(name) {
        m_thread = std::thread([this] { Run(); });
    }
    ~WorkerThread() { Stop(); }
    bool Post(std::function<void()> task) {
        {
            std::lock_guard l(m_mutex);
            // Once Stop has begun, new tasks are refused and the caller learns it from false;
            // tasks queued earlier still run.
            if (m_stopping) return false;
            m_tasks.push_back(std::move(task));
        }
        m_cv.notify_one();
        return true;
    }
    // Compares with the id that Run stores before it takes its first task, so no lock is needed
    // and a task on this thread gets true.
    bool IsCurrent() const { return std::this_thread::get_id() == m_id.load(); }
    void Stop() {
        {
            std::lock_guard l(m_mutex);
            // The destructor calls Stop again after an explicit one; by then the thread is joined
            // and nothing is left to do.
            if (m_stopping && !m_thread.joinable()) return;
            m_stopping = true;
        }
        m_cv.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        m_id = std::this_thread::get_id();
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock l(m_mutex);
                m_cv.wait(l, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty()) return;   // stopping and drained
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // The task runs without m_mutex, so it may post to its own thread. An exception is
            // logged here because one that left Run would end the process.
            try {
                task();
            } catch (const std::exception& e) {
                Log()->error("[cef]: a task of the {} thread failed: {}", m_name, e.what());
            }
            NotifyEngineEvent();
        }
    }
    const char* m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::atomic<std::thread::id> m_id{};
    std::thread m_thread;
};

// Delayed tasks wait here until they are due, then go to their thread.
class DelayThread {
public:
    DelayThread() : m_thread([this] { Run(); }) {}
    ~DelayThread() { Stop(); }
    void Post(std::chrono::steady_clock::time_point due, std::function<void()> post) {
        {
            std::lock_guard l(m_mutex);
            if (m_stopping) return;
            m_items.emplace(due, std::move(post));
        }
        m_cv.notify_one();
    }
    void Stop() {
        {
            std::lock_guard l(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        std::unique_lock l(m_mutex);
        // Stopping ends the loop even with items left, so tasks not yet due are dropped rather
        // than run early.
        while (!m_stopping) {
            if (m_items.empty()) {
                m_cv.wait(l);
                continue;
            }
            // The earliest item is looked up anew after each wake. With one task due in 500 ms, a
            // new one due in 100 ms becomes the first entry, its notify ends the longer wait, and
            // the loop now waits for the 100 ms one.
            auto due = m_items.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                m_cv.wait_until(l, due);
                continue;
            }
            auto post = std::move(m_items.begin()->second);
            m_items.erase(m_items.begin());
            // The lock is released because `post` enters PostTo, which takes the engine's mutex,
            // while CefPostDelayedTask holds that mutex when it calls Post here. Holding both in
            // opposite orders could deadlock.
            l.unlock();
            post();
            l.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Sorted by due time; items with equal times keep the order in which they were posted.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_items;
    bool m_stopping = false;
    // Declared last so that the mutex, the condition variable and the flag exist before the
    // constructor starts the thread that uses them.
    std::thread m_thread;
};

struct EngineState {
    std::mutex mutex;
    bool running = false;
    std::thread::id uiThread;
    HWND taskWindow = nullptr;
    // First in, first out. PostUi pairs each entry with one window message, but the message
    // carries no task: it just says that one may be taken from the front.
    std::deque<std::function<void()>> uiTasks;
    std::unique_ptr<WorkerThread> io;
    std::unique_ptr<WorkerThread> file;
    std::unique_ptr<DelayThread> delay;
    CefRefPtr<CefApp> app;
    CefRefPtr<CefApp> rendererApp;
    CefString userAgent;
    bool webkitInitialized = false;
};

EngineState& State() {
    static EngineState state;
    return state;
}

void RunOneUiTask() {
    std::function<void()> task;
    {
        std::lock_guard l(State().mutex);
        // An empty queue is normal here: the drain in CefShutdown takes tasks without their
        // messages, which may then arrive with nothing left to run.
        if (State().uiTasks.empty()) return;
        task = std::move(State().uiTasks.front());
        State().uiTasks.pop_front();
    }
    try {
        task();
    } catch (const std::exception& e) {
        Log()->error("[cef]: a task of the UI thread failed: {}", e.what());
    }
    // Releases what the closure captured before waiters are woken, so they see its effects too. It
    // happens outside the lock because a captured object's destructor may post a task.
    task = nullptr;
    NotifyEngineEvent();
}

LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTaskMessage) {
        RunOneUiTask();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void EnsureTaskWindowClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TaskWindowProc;
        wc.lpszClassName = kTaskWindowClass;
        // An existing class counts as success, as the windows can still be created with it.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            Log()->error("[cef]: the task window class could not be registered");
        }
    });
}

// Serves the UI thread's messages (and with them the desktop's events) until
// `done` holds or the time is up.
void ServeUiUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);   // wakes the wait for the deadline
    MSG msg;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // This call blocks, so `done` is tested again only after some message has arrived. The 10
        // ms timer keeps that gap short when nothing else comes in.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));   // the loop it belongs to still gets it
            break;
        }
        if (got < 0) break;
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
}

// The renderer's one-time start, before the first page.
void InitializeRendererIfNeeded() {
    CefRefPtr<CefRenderProcessHandler> handler;
    {
        std::lock_guard l(State().mutex);
        if (!State().running || State().webkitInitialized || !State().rendererApp) return;
        // Set before the handler is fetched, because RendererHandler calls this function again;
        // that inner call now returns at the check above instead of recursing without end. It also
        // keeps a second thread from making the same call.
        State().webkitInitialized = true;
    }
    handler = RendererHandler();
    if (handler) handler->OnWebKitInitialized();
}

}  // namespace

namespace cefimpl {

bool OnUiThread() {
    std::lock_guard l(State().mutex);
    return State().running && std::this_thread::get_id() == State().uiThread;
}

bool PostUi(std::function<void()> task) {
    // The lock is held over both the push and the post, so no other thread can change the queue in
    // between and the pop_back below removes exactly this task when the message cannot be posted.
    std::lock_guard l(State().mutex);
    if (!State().running || !State().taskWindow) return false;
    State().uiTasks.push_back(std::move(task));
    if (!PostMessageW(State().taskWindow, kTaskMessage, 0, 0)) {
        State().uiTasks.pop_back();
        return false;
    }
    return true;
}

void RunOnUi(std::function<void()> task) {
    // On the UI thread the task runs in place, ahead of tasks that are already queued. Code that
    // needs queue order has to use PostUi.
    if (OnUiThread()) {
        task();
        NotifyEngineEvent();
    } else if (!PostUi(std::move(task))) {
        Log()->warn("[cef]: the engine does not run; a UI task was dropped");
    }
}

bool RunOnUiAndWait(std::function<void()> task, int timeoutMs) {
    if (OnUiThread()) {
        task();
        NotifyEngineEvent();
        return true;
    }
    // Shared with the closure, because the wait may give up while the task is still queued. The
    // task can then run after false was returned, so it must not refer to the caller's locals.
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!PostUi([task = std::move(task), done] {
            task();
            *done = true;
        })) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!*done) {
        // The sequence is read before the flag is tested again. If the task finishes after that
        // test, its event changes the sequence and WaitEngineEvent returns at once, so the wake-up
        // is not missed.
        uint64_t seen = EngineEventSeq();
        if (*done) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            Log()->warn("[cef]: the UI thread did not run a waited-for task in time");
            return false;
        }
        WaitEngineEvent(seen, deadline);
    }
    return true;
}

CefRefPtr<CefApp> RendererApp() {
    std::lock_guard l(State().mutex);
    return State().rendererApp;
}

CefRefPtr<CefRenderProcessHandler> RendererHandler() {
    CefRefPtr<CefApp> app = RendererApp();
    if (!app) return nullptr;
    // Asking for the handler also starts the renderer side, so the first caller gets it after
    // OnWebKitInitialized has run. The app's reference was copied out first, and no lock is held
    // during either call.
    InitializeRendererIfNeeded();
    return app->GetRenderProcessHandler();
}

CefString UserAgent() {
    std::lock_guard l(State().mutex);
    return State().userAgent;
}

}  // namespace cefimpl

// ---- tasks ---------------------------------------------------------------------------

namespace {
class ClosureTask : public CefTask {
public:
    explicit ClosureTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void Execute() override {
        if (m_fn) m_fn();
    }

private:
    std::function<void()> m_fn;
};

bool PostTo(CefThreadId id, std::function<void()> fn) {
    switch (id) {
        case TID_UI:
        case TID_RENDERER:
            // PostUi takes the engine's mutex itself, so this case must not lock it first, unlike
            // the two below.
            return PostUi(std::move(fn));
        case TID_IO: {
            // Held while posting so that CefShutdown cannot move the worker out of the state
            // between the test and the call.
            std::lock_guard l(State().mutex);
            return State().running && State().io && State().io->Post(std::move(fn));
        }
        // Any id other than UI, renderer and IO shares the single file thread, so tasks for
        // different file ids run one after another.
        default: {
            std::lock_guard l(State().mutex);
            return State().running && State().file && State().file->Post(std::move(fn));
        }
    }
}
}  // namespace

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure) { return new ClosureTask(std::move(closure)); }

bool CefCurrentlyOn(CefThreadId id) {
    std::lock_guard l(State().mutex);
    if (!State().running) return false;
    switch (id) {
        case TID_UI:
        case TID_RENDERER:
            // Compared directly, as OnUiThread would lock the mutex that is already held here.
            return std::this_thread::get_id() == State().uiThread;
        case TID_IO:
            return State().io && State().io->IsCurrent();
        default:
            return State().file && State().file->IsCurrent();
    }
}

bool CefPostTask(CefThreadId id, CefRefPtr<CefTask> task) {
    if (!task) return false;
    return PostTo(id, [task] { task->Execute(); });
}

bool CefPostTask(CefThreadId id, std::function<void()> closure) {
    if (!closure) return false;
    return PostTo(id, std::move(closure));
}

bool CefPostDelayedTask(CefThreadId id, CefRefPtr<CefTask> task, int64_t delayMs) {
    if (!task) return false;
    return CefPostDelayedTask(id, std::function<void()>([task] { task->Execute(); }), delayMs);
}

bool CefPostDelayedTask(CefThreadId id, std::function<void()> closure, int64_t delayMs) {
    if (!closure) return false;
    // Without a delay the task joins its thread's queue at once and keeps its place among tasks
    // posted directly.
    if (delayMs <= 0) return PostTo(id, std::move(closure));
    std::lock_guard l(State().mutex);
    if (!State().running || !State().delay) return false;
    // The target thread is looked up when the delay is over, not now. If the engine has stopped by
    // then, PostTo refuses the closure, although true was returned here.
    State().delay->Post(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                        [id, closure = std::move(closure)]() mutable { PostTo(id, std::move(closure)); });
    return true;
}

int cef_currently_on(CefThreadId id) { return CefCurrentlyOn(id) ? 1 : 0; }
int cef_post_task(CefThreadId id, CefRefPtr<CefTask> task) { return CefPostTask(id, task) ? 1 : 0; }

// ---- process ---------------------------------------------------------------------------

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo) {
    CefRefPtr<CefCommandLine> line = CommandLineFromArgs(args);
    // A "type" switch marks an engine sub-process, which gets exit code 0 and should end; -1 tells
    // the caller that this is the main process and start-up goes on.
    if (line->HasSwitch("type")) return 0;
    return -1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windowsSandboxInfo) {
    {
        std::lock_guard l(State().mutex);
        if (State().running) {
            Log()->error("[cef]: CefInitialize called while the engine runs");
            return false;
        }
    }
    CefRefPtr<CefCommandLine> line = CommandLineFromArgs(args);
    if (line->HasSwitch("type")) {
        Log()->error("[cef]: CefInitialize called in an engine sub-process");
        return false;
    }
    SetLogSeverity(settings.log_severity);
    SetTransferLimits(settings);
    // The application may change the command line here, which has to come before the line is
    // published as read-only.
    if (application) application->OnBeforeCommandLineProcessing(CefString(), line);
    SetGlobalCommandLine(line, true);

    EnsureTaskWindowClass();
    RegisterBrowserWindowClass();
    // A window belongs to the thread that creates it, and its messages are dispatched there. This
    // is what ties the UI tasks to the thread calling CefInitialize.
    HWND taskWindow = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!taskWindow) {
        Log()->error("[cef]: the engine's task window could not be created");
        SetGlobalCommandLine(nullptr, false);
        return false;
    }
    {
        // The flag, the thread id, the window and the workers appear under one lock, so another
        // thread sees either a stopped engine or a complete one.
        std::lock_guard l(State().mutex);
        State().running = true;
        State().uiThread = std::this_thread::get_id();
        State().taskWindow = taskWindow;
        State().io = std::make_unique<WorkerThread>("IO");
        State().file = std::make_unique<WorkerThread>("file");
        State().delay = std::make_unique<DelayThread>();
        State().app = application;
        State().webkitInitialized = false;
        State().userAgent = settings.user_agent.empty()
                                ? CefString("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                            "HeadlessEngine/132.0")
                                : settings.user_agent;
    }
    CreateGlobalRequestContext(settings);
    if (application) {
        if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler()) {
            // Posted rather than called, so the handler runs from the message loop, after
            // CefInitialize has finished its own work.
            PostUi([handler] { handler->OnContextInitialized(); });
        }
    }
    // Queued behind OnContextInitialized. It does nothing if a call to RendererHandler has already
    // started the renderer side.
    PostUi([] { InitializeRendererIfNeeded(); });
    Log()->info("[cef]: engine initialised");
    return true;
}

void CefRunMessageLoop() {
    if (!OnUiThread()) {
        Log()->error("[cef]: CefRunMessageLoop called outside the UI thread or before CefInitialize");
        return;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CefQuitMessageLoop() {
    if (OnUiThread()) {
        // The quit message goes to the calling thread's own queue, so other threads have to send
        // the call over as a UI task.
        PostQuitMessage(0);
    } else if (!PostUi([] { PostQuitMessage(0); })) {
        Log()->warn("[cef]: CefQuitMessageLoop while the engine does not run");
    }
}

void CefDoMessageLoopWork() {
    if (!OnUiThread()) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // PeekMessageW has removed the quit message; posting it again leaves it for the loop
            // that is meant to end by it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CefShutdown() {
    if (!OnUiThread()) {
        Log()->error("[cef]: CefShutdown called outside the UI thread or before CefInitialize");
        return;
    }
    CloseAllBrowsersForShutdown();
    // Tasks already posted still run (deletions on the UI thread among them).
    const auto drain = [] {
        // Tasks may post further tasks, so the queue is tested anew each round. The bound keeps a
        // task that reposts itself from holding up the shut-down for ever.
        for (int guard = 0; guard < 100000; ++guard) {
            {
                std::lock_guard l(State().mutex);
                if (State().uiTasks.empty()) break;
            }
            RunOneUiTask();
        }
    };
    drain();
    // Fetches and downloads end while the UI thread still takes their last
    // reports: a download's handler hears its end whatever ends it.
    Jobs().CancelAllAndJoin();
    // The jobs posted their last reports before they were joined, so these are in the queue now
    // and run here.
    drain();
    // The page engine's downloads too, once WebKit says they stopped writing.
    if (CancelPageEngineDownloads() > 0 || PageEngineDownloadsRunning()) {
        ServeUiUntil([] { return !PageEngineDownloadsRunning(); }, std::chrono::seconds(10));
        drain();
    }
    HWND taskWindow;
    std::unique_ptr<WorkerThread> io, file;
    std::unique_ptr<DelayThread> delay;
    {
        std::lock_guard l(State().mutex);
        // From here PostUi and PostTo refuse tasks. The workers are moved out under the lock but
        // stopped after it, because their remaining tasks may need this mutex and a join under it
        // would deadlock.
        State().running = false;
        taskWindow = State().taskWindow;
        State().taskWindow = nullptr;
        io = std::move(State().io);
        file = std::move(State().file);
        delay = std::move(State().delay);
    }
    // Catches jobs that were started by tasks or handlers after the first round.
    Jobs().CancelAllAndJoin();
    if (delay) delay->Stop();
    if (io) io->Stop();
    if (file) file->Stop();
    FlushAllStores();
    ResetRequestContexts();
    std::deque<std::function<void()>> dropped;
    CefRefPtr<CefApp> app, rendererApp;
    {
        std::lock_guard l(State().mutex);
        dropped.swap(State().uiTasks);
        app = State().app;
        State().app = nullptr;
        rendererApp = State().rendererApp;
        State().rendererApp = nullptr;
        State().uiThread = std::thread::id();
    }
    // The closures are destroyed outside the lock, since destructors of what they captured may
    // call back into PostUi or OnUiThread. The two app references are likewise released when the
    // function ends.
    dropped.clear();
    if (taskWindow) DestroyWindow(taskWindow);
    SetGlobalCommandLine(nullptr, false);
    ResetTaskState();
    Log()->info("[cef]: engine shut down");
    NotifyEngineEvent();
}

void CefRegisterRendererApp(CefRefPtr<CefApp> rendererApp) {
    std::lock_guard l(State().mutex);
    State().rendererApp = rendererApp;
    // Clearing the flag gives the new app its own OnWebKitInitialized, at the next start or the
    // next request for the handler.
    State().webkitInitialized = false;
}

bool CefIsInitialized() {
    std::lock_guard l(State().mutex);
    return State().running;
}
