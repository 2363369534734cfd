// Process entry, initialisation, tasks on the engine's threads and the loop.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

// Takes the engine through its life within the test process: sub-process command lines, start,
// tasks between threads, the loop, shutdown and a second start. CountingApp notes which callbacks
// came and whether the context was ready on the UI thread. The engine's state belongs to the whole
// process, so the tests that start it shut it down again; otherwise the next CefInitialize would
// be refused. The thread that starts the engine is its UI thread, and work posted there runs when
// the test turns the loop.
class CountingApp : public CefApp, public CefBrowserProcessHandler {
public:
    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> line) override {
        ++commandLineCalls;
        seenType = processType.ToString();
        line->AppendSwitchWithValue("added-by-app", "1");
    }
    // The app is its own process handler, so one object gathers both callbacks; without this
    // override OnContextInitialized would not be reached.
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override {
        ++contextInitialized;
        onUi = CefCurrentlyOn(TID_UI);
    }
    int commandLineCalls = 0;
    int contextInitialized = 0;
    bool onUi = false;
    // Holds a marker until the callback writes it, so a callback that never ran can be told from
    // one that did.
    std::string seenType = "unset";
};

}  // namespace

TEST(EngineProcess, SubProcessCommandLinesEndAtOnceAndTouchNothing) {
    struct Case {
        const wchar_t* line;
        // What CefExecuteProcess returns: 0 is the exit code of a finished sub-process, -1 says
        // that this is the browser process and should go on. A --type switch decides it, and
        // "Renderer" with a capital counts too.
        int expected;
    } cases[] = {
        {L"client.exe --type=renderer", 0},
        {L"client.exe --type=gpu-process --lang=en", 0},
        {L"client.exe --type=Renderer", 0},
        {L"client.exe --url=https://x/", -1},
        {L"client.exe", -1},
    };
    for (const auto& c : cases) {
        CefRefPtr<CountingApp> app = new CountingApp();
        EXPECT_EQ(c.expected, CefExecuteProcess(CefMainArgs(nullptr, c.line), app.get(), nullptr));
        // Holds for the -1 lines as well: the app sees the command line only once CefInitialize
        // runs.
        EXPECT_EQ(0, app->commandLineCalls);
        EXPECT_FALSE(CefIsInitialized());
    }
    // A sub-process never becomes the browser process.
    EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr, L"client.exe --type=renderer"), CefSettings(), nullptr, nullptr));
    EXPECT_FALSE(CefIsInitialized());
}

TEST(EngineProcess, InitializeRunsTheAppAndTheLoopUntilQuit) {
    CefRefPtr<CountingApp> app = new CountingApp();
    EXPECT_FALSE(CefPostTask(TID_UI, [] {}));   // nothing to post to yet
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe --cache-path=x"), QuietSettings(), app.get(), nullptr));
    EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), QuietSettings(), app.get(), nullptr));
    // Still 1, as the refused second start did not call the app again.
    EXPECT_EQ(1, app->commandLineCalls);
    EXPECT_EQ("", app->seenType);
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    EXPECT_TRUE(global->HasSwitch("added-by-app"));
    EXPECT_EQ("x", global->GetSwitchValue("cache-path").ToString());
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    EXPECT_FALSE(CefCurrentlyOn(TID_IO));

    // Tasks from other threads run on the UI thread, in the order posted;
    // the loop ends with CefQuitMessageLoop from another thread.
    std::vector<int> order;
    // Written from the UI and the IO thread, hence atomic; order needs no lock because only UI
    // tasks add to it and it is read after the loop.
    std::atomic<bool> allOnUi{true};
    // May post before the loop below is entered; such tasks wait in the queue, so it does not
    // matter which starts first.
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(CefPostTask(TID_UI, [&, i] {
                if (!CefCurrentlyOn(TID_UI)) allOnUi = false;
                order.push_back(i);
            }));
        }
        EXPECT_TRUE(CefPostTask(TID_IO, [&] {
            if (!CefCurrentlyOn(TID_IO)) allOnUi = false;
            // Sent on from the IO task, which is posted after the fifty, and delayed by 20 ms, so
            // the numbered tasks are ahead of the quit.
            CefPostDelayedTask(TID_UI, [] { CefQuitMessageLoop(); }, 20);
        }));
    });
    CefRunMessageLoop();
    poster.join();
    EXPECT_TRUE(allOnUi);
    ASSERT_EQ(50u, order.size());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(i, order[i]);
    EXPECT_EQ(1, app->contextInitialized);
    EXPECT_TRUE(app->onUi);

    CefShutdown();
    EXPECT_FALSE(CefIsInitialized());
    EXPECT_FALSE(CefPostTask(TID_UI, [] {}));
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    // And it starts again.
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), QuietSettings(), nullptr, nullptr));
    CefShutdown();
}

TEST(EngineProcess, RendererStartsOnceBeforeTheFirstPage) {
    CefRefPtr<PageApp> page = new PageApp();
    CefRegisterRendererApp(page.get());
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), QuietSettings(), nullptr, nullptr));
    // No browser is opened in this test, so the one start comes from the engine itself and not
    // from a page.
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return page->webkitStarts == 1; }));
    // One more turn of the loop gives a second start the chance to show.
    CefDoMessageLoopWork();
    EXPECT_EQ(1, page->webkitStarts);
    CefShutdown();
}

TEST(EngineProcess, DeleteOnUiThreadFromAWorker) {
    // The deletion trait sends the delete to the UI thread whichever thread drops the last
    // reference; the destructor counts a delete that ran elsewhere.
    struct Window : CefRefCountedThreadSafe<Window, CefDeleteOnUIThread> {
        explicit Window(std::atomic<int>* wrong) : wrong(wrong) {}
        ~Window() {
            if (!CefCurrentlyOn(TID_UI)) ++*wrong;
        }
        // Borrowed, so the counter must outlive the window.
        std::atomic<int>* wrong;
    };
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), QuietSettings(), nullptr, nullptr));
    std::atomic<int> wrongThread{0};
    std::atomic<bool> released{false};
    CefRefPtr<Window> w = new Window(&wrongThread);
    // Moved, not copied: a reference left in the test would be dropped on the UI thread, and the
    // worker's release would prove nothing.
    std::thread t([w = std::move(w), &released]() mutable {
        w = nullptr;   // the last reference goes on this thread
        released = true;
    });
    t.join();
    EXPECT_TRUE(released);
    // Gives a delete posted by the worker its turn while the engine still runs.
    CefDoMessageLoopWork();
    EXPECT_EQ(0, wrongThread.load());
    CefShutdown();
}

// CefSettings::log_severity filters the engine's own lines; the host's logger
// keeps writing its own ("99" is what the client passes to silence the engine).
TEST(EngineProcess, LogSeverityFiltersOnlyTheEngineLines) {
    struct Capture {
        // Keeps the last 64 lines; older ones drop out.
        std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        std::vector<spdlog::sink_ptr> saved;
        Capture() {   // the capture replaces the default logger's sinks, so that nothing reaches the console
            saved = spdlog::default_logger()->sinks();
            spdlog::default_logger()->sinks() = {sink};
        }
        // Restoring in the destructor also covers an assertion that leaves the test early.
        ~Capture() { spdlog::default_logger()->sinks() = saved; }
        // Counts the lines that contain the text, not its occurrences.
        size_t Count(const std::string& text) {
            auto lines = sink->last_formatted();
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(text) != std::string::npos; });
        }
    };
    struct Case {
        cef_log_severity_t severity;
        bool infoShown, errorShown;
    } cases[] = {
        {LOGSEVERITY_DEFAULT, true, true},
        {LOGSEVERITY_WARNING, false, true},
        {LOGSEVERITY_DISABLE, false, false},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the engine starts, so the start line lands in it and
        // lines of an earlier case do not.
        Capture capture;
        CefSettings settings;
        settings.log_severity = c.severity;
        ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), settings, nullptr, nullptr)) << c.severity;
        EXPECT_FALSE(CefInitialize(CefMainArgs(nullptr, L"client.exe"), settings, nullptr, nullptr));   // an error line
        CefShutdown();
        spdlog::info("host line {}", static_cast<int>(c.severity));
        // An info line and an error line stand for the two levels: at LOGSEVERITY_WARNING the
        // first is hidden and the second stays. How often they appear does not matter.
        EXPECT_EQ(c.infoShown, capture.Count("engine initialised") > 0) << c.severity;
        EXPECT_EQ(c.errorShown, capture.Count("while the engine runs") > 0) << c.severity;
        // Exactly one, even where the engine's errors are silenced: its filter must not touch the
        // logger they share.
        EXPECT_EQ(1u, capture.Count("host line " + std::to_string(c.severity))) << c.severity;
    }
}
