// The process applications: process kinds, the switches the browser process
// adds, and the renderer's fan-out of engine events to its delegates.
#include "BrowserManager/ClientAppBrowser.h"
#include "BrowserManager/ClientAppOther.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/ClientRenderDelegate.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>

using Browser::ClientApp;
using Browser::ClientAppBrowser;
using Browser::ClientAppOther;
using Browser::ClientAppRenderer;

namespace {

CefRefPtr<CefCommandLine> CommandLine(const std::wstring& text) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    // The first token is taken as the program. Without the name in front, "--type=renderer" would
    // be read as the program and not as a switch.
    commandLine->InitFromString(L"JOVClient.exe " + text);
    return commandLine;
}

// Copies the switches into plain strings, so a snapshot stays as it was when the command line is
// changed later, and two snapshots compare with ==. A switch without a value maps to an empty
// string.
std::map<std::string, std::string> Switches(CefRefPtr<CefCommandLine> commandLine) {
    CefCommandLine::SwitchMap switches;
    commandLine->GetSwitches(switches);
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : switches)
        out[name.ToString()] = value.ToString();
    return out;
}

// The value has to match exactly, case included. An absent switch means the browser process, while
// a present but empty one ("--type=") means another process, so presence and value are separate
// questions.
TEST(ClientAppTest, ProcessKindComesFromTheTypeSwitch) {
    struct Case {
        const wchar_t* switches;
        ClientApp::ProcessType expected;
    } cases[] = {
        {L"", ClientApp::BrowserProcess},
        {L"--url=https://example.test/", ClientApp::BrowserProcess},
        {L"--type=renderer", ClientApp::RendererProcess},
        {L"--type=Renderer", ClientApp::OtherProcess},
        {L"--type=gpu-process", ClientApp::OtherProcess},
        {L"--type=", ClientApp::OtherProcess},
        {L"--type=renderer2", ClientApp::OtherProcess},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ClientApp::GetProcessType(CommandLine(c.switches))) << std::wstring(c.switches);
    // A null command line counts as one without the switch.
    EXPECT_EQ(ClientApp::BrowserProcess, ClientApp::GetProcessType(nullptr));
}

TEST(ClientAppTest, BrowserProcessSwitches) {
    const std::map<std::string, std::string> flash = {{"ppapi-flash-version", "99.0.0.999"},
                                                      {"ppapi-flash-path", "PepperFlash\\pepflashplayer.dll"}};
    // The rows show what holds a switch back: a given cache path keeps out the shader cache
    // switch, "--enable-gpu" keeps out the two GPU switches, and either extension switch keeps out
    // "disable-surfaces".
    struct Case {
        const wchar_t* given;
        // Names that must be absent before the call and present after it.
        std::vector<std::string> added;
        // Names whose presence the call must not change.
        std::vector<std::string> notAdded;
    } cases[] = {
        {L"", {"disable-gpu-shader-disk-cache"},
         {"disable-surfaces", "disable-gpu", "disable-gpu-compositing", "enable-begin-frame-scheduling"}},
        {L"--cache-path=/tmp/c", {}, {"disable-gpu-shader-disk-cache"}},
        {L"--off-screen-rendering-enabled",
         {"disable-surfaces", "disable-gpu", "disable-gpu-compositing", "enable-begin-frame-scheduling"},
         {}},
        {L"--off-screen-rendering-enabled --enable-gpu",
         {"disable-surfaces", "enable-begin-frame-scheduling"},
         {"disable-gpu", "disable-gpu-compositing"}},
        {L"--off-screen-rendering-enabled --disable-pdf-extension",
         {"disable-gpu", "enable-begin-frame-scheduling"},
         {"disable-surfaces"}},
        {L"--off-screen-rendering-enabled --disable-extensions", {"enable-begin-frame-scheduling"}, {"disable-surfaces"}},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefCommandLine> commandLine = CommandLine(c.given);
        // The application edits the command line in place, so the state before has to be copied
        // first.
        const auto before = Switches(commandLine);
        CefRefPtr<ClientAppBrowser> app = new ClientAppBrowser();
        // The empty process type stands for the browser process.
        app->OnBeforeCommandLineProcessing(CefString(), commandLine);
        const auto after = Switches(commandLine);
        for (const auto& [name, value] : flash)
            EXPECT_EQ(value, after.count(name) ? after.at(name) : "<missing>") << std::wstring(c.given);
        for (const std::string& name : c.added)
            EXPECT_TRUE(after.count(name) && !before.count(name)) << name << " for " << std::wstring(c.given);
        for (const std::string& name : c.notAdded)
            EXPECT_EQ(before.count(name), after.count(name)) << name << " for " << std::wstring(c.given);
        // Web security stays on.
        EXPECT_EQ(0u, after.count("disable-web-security"));
    }
}

TEST(ClientAppTest, SubProcessCommandLinesAreLeftAlone) {
    CefRefPtr<CefCommandLine> commandLine = CommandLine(L"--type=renderer");
    const auto before = Switches(commandLine);
    CefRefPtr<ClientAppBrowser> app = new ClientAppBrowser();
    app->OnBeforeCommandLineProcessing("renderer", commandLine);
    // Whole maps are compared, so a changed value would show as well as an added or removed
    // switch. The Flash switches must stay out too.
    EXPECT_EQ(before, Switches(commandLine));
}

TEST(ClientAppTest, EachApplicationHandsOutItsOwnHandler) {
    CefRefPtr<ClientAppBrowser> browser = new ClientAppBrowser();
    CefRefPtr<ClientAppRenderer> renderer = new ClientAppRenderer();
    CefRefPtr<ClientAppOther> other = new ClientAppOther();

    // The cast gives the address of the handler part of the object, which can differ from the
    // address of the object itself when a class has several bases.
    EXPECT_EQ(static_cast<CefBrowserProcessHandler*>(browser.get()), browser->GetBrowserProcessHandler().get());
    EXPECT_EQ(nullptr, browser->GetRenderProcessHandler());
    EXPECT_EQ(nullptr, renderer->GetBrowserProcessHandler());
    EXPECT_EQ(static_cast<CefRenderProcessHandler*>(renderer.get()), renderer->GetRenderProcessHandler().get());
    EXPECT_EQ(nullptr, other->GetBrowserProcessHandler());
    EXPECT_EQ(nullptr, other->GetRenderProcessHandler());
    // The three types differ, so they are converted to CefApp first to let the braces form one
    // list.
    for (CefRefPtr<CefApp> app : {CefRefPtr<CefApp>(browser), CefRefPtr<CefApp>(renderer), CefRefPtr<CefApp>(other)})
        EXPECT_EQ(nullptr, app->GetResourceBundleHandler());

    // A second process on the same cache root opens no window here.
    EXPECT_TRUE(browser->OnAlreadyRunningAppRelaunch(CommandLine(L""), "/tmp"));
    // The renderer's one delegate is the one that installs the page functions.
    ASSERT_EQ(1u, renderer->GetDelegates().size());
    EXPECT_NE(nullptr, dynamic_cast<Browser::Renderer::ClientRenderDelegate*>(renderer->GetDelegates().begin()->get()));
}

// A renderer delegate that records what reaches it.
class RecordingDelegate : public ClientAppRenderer::Delegate {
public:
    bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                  CefProcessId, CefRefPtr<CefProcessMessage>) override {
        ++messages;
        lastApp = app.get();
        return handlesMessages;
    }
    CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer>) override {
        // Counted even when there is no handler to give, so a test can tell being asked from
        // having answered.
        ++loadHandlerAsked;
        return loadHandler;
    }
    void OnWebKitInitialized(CefRefPtr<ClientAppRenderer>) override { ++webKit; }

    bool handlesMessages = false;
    CefRefPtr<CefLoadHandler> loadHandler;
    int messages = 0;
    int loadHandlerAsked = 0;
    int webKit = 0;
    // A raw pointer, used just to compare identity. A counted reference would form a cycle,
    // because the renderer holds its delegates.
    ClientAppRenderer* lastApp = nullptr;
};

class TestRenderer : public ClientAppRenderer {
public:
    // Lets a test supply its own delegates in place of the default one.
    explicit TestRenderer(DelegateSet delegates) : ClientAppRenderer(std::move(delegates)) {}
};

// Its identity is what matters: the test checks which object comes back.
class TestLoadHandler : public CefLoadHandler {};

TEST(ClientAppTest, RendererFanOutStopsAtTheFirstTaker) {
    struct Case {
        bool firstHandles, secondHandles;
        bool result;
        // 0 when the first delegate takes the message, since the second must then not be asked;
        // otherwise 1.
        int secondAsked;
    } cases[] = {
        {true, true, true, 0},
        {true, false, true, 0},
        {false, true, true, 1},
        {false, false, false, 1},
    };
    for (const Case& c : cases) {
        // New delegates in each round start the counters at 0. The allocator decides which address
        // is lower, so the roles are given out after both exist.
        CefRefPtr<RecordingDelegate> x = new RecordingDelegate();
        CefRefPtr<RecordingDelegate> y = new RecordingDelegate();
        // The delegates are asked in the order of their addresses.
        CefRefPtr<RecordingDelegate> first = std::less<RecordingDelegate*>()(x.get(), y.get()) ? x : y;
        CefRefPtr<RecordingDelegate> second = first == x ? y : x;
        first->handlesMessages = c.firstHandles;
        second->handlesMessages = c.secondHandles;

        // The order inside the braces has no effect, because the set sorts its entries.
        CefRefPtr<TestRenderer> app = new TestRenderer({first.get(), second.get()});
        // Null arguments will do: the recording delegates never look at them.
        EXPECT_EQ(c.result, app->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER, nullptr));
        EXPECT_EQ(1, first->messages);
        EXPECT_EQ(c.secondAsked, second->messages);
        EXPECT_EQ(app.get(), first->lastApp);

        // Events without a result reach every delegate.
        app->OnWebKitInitialized();
        EXPECT_EQ(1, first->webKit);
        EXPECT_EQ(1, second->webKit);
    }
}

TEST(ClientAppTest, RendererLoadHandlerIsTheFirstOneGiven) {
    CefRefPtr<RecordingDelegate> x = new RecordingDelegate();
    CefRefPtr<RecordingDelegate> y = new RecordingDelegate();
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise.
    CefRefPtr<RecordingDelegate> first = std::less<RecordingDelegate*>()(x.get(), y.get()) ? x : y;
    CefRefPtr<RecordingDelegate> second = first == x ? y : x;
    CefRefPtr<TestRenderer> app = new TestRenderer({first.get(), second.get()});

    EXPECT_EQ(nullptr, app->GetLoadHandler());
    // With no handler from the first delegate the search went on to the second, and null came back
    // only after both were asked.
    EXPECT_EQ(1, second->loadHandlerAsked);

    CefRefPtr<CefLoadHandler> handler = new TestLoadHandler();
    first->loadHandler = handler;
    // The second delegate has a handler as well, so a wrong choice would return a different
    // object.
    second->loadHandler = new TestLoadHandler();
    EXPECT_EQ(handler.get(), app->GetLoadHandler().get());
    // Still 1 from the earlier call: this time the search ended at the first delegate.
    EXPECT_EQ(1, second->loadHandlerAsked);

    // The client's own renderer offers no load handler.
    CefRefPtr<ClientAppRenderer> client = new ClientAppRenderer();
    EXPECT_EQ(nullptr, client->GetLoadHandler());
}

// The client's browser application, noting when and where the engine runs
// its context-initialised step.
class WatchedBrowserApp : public ClientAppBrowser {
public:
    void OnContextInitialized() override {
        ++calls;
        // Overwritten on each run, so it tells about the latest run and not about any earlier one.
        onUiThread = CefCurrentlyOn(TID_UI);
        ClientAppBrowser::OnContextInitialized();
    }
    // Atomic, so that the test may read it whichever thread the engine used for the step.
    std::atomic<int> calls{0};
    std::atomic<bool> onUiThread{false};
};

// Collects what the engine writes to its log (the process's "cef" logger).
class EngineLogCapture : public jov::testing::LogCapture {
public:
    EngineLogCapture() : jov::testing::LogCapture(std::string("cef")) {}
};

// The engine started with the client's browser application: the switches
// land in the engine's global command line and the context-initialised step
// runs on the UI thread.
class BrowserAppEngineTest : public jov::client::testing::EngineTest {
protected:
    // The same object is given to the engine and read by the test, so its counters show what the
    // engine did.
    CefRefPtr<CefApp> App() const override { return app_; }
    CefRefPtr<WatchedBrowserApp> app_ = new WatchedBrowserApp();
};

TEST_F(BrowserAppEngineTest, SwitchesReachTheEngine) {
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    EXPECT_EQ(L"99.0.0.999", global->GetSwitchValue("ppapi-flash-version").ToWString());
    EXPECT_TRUE(global->HasSwitch("disable-gpu-shader-disk-cache"));
    // OnContextInitialized runs as the loop's first task; the cookie store is
    // there afterwards.
    EXPECT_EQ(0, app_->calls.load());
    // The quit task queues behind the context-initialised step, so the loop cannot end before that
    // step has run.
    CefPostTask(TID_UI, [] { CefQuitMessageLoop(); });
    EXPECT_TRUE(RunLoop());
    EXPECT_EQ(1, app_->calls.load());
    EXPECT_TRUE(app_->onUiThread.load());
    EXPECT_NE(nullptr, CefCookieManager::GetGlobalManager(nullptr));
}

// The context-initialised step asks the engine for its global cookie manager.
// While the engine runs the request leaves no trace; without a running engine
// the engine logs every such request, so the step is run once more after
// CefShutdown.
TEST(ClientAppTest, ContextInitialisedStepAsksForTheGlobalCookieManager) {
    // The engine uses this wording whenever it is not running, which includes the time after
    // CefShutdown.
    const std::string asked = "the global cookie manager was asked for before CefInitialize";
    // Set up before the engine starts, so that the check after CefShutdown covers the whole run.
    EngineLogCapture log;
    CefRefPtr<WatchedBrowserApp> app = new WatchedBrowserApp();
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.log_severity = LOGSEVERITY_WARNING;  // stays in force after CefShutdown
    // The engine is started by hand and not by the fixture, because the test has to shut it down
    // halfway and go on.
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"JOVClient.exe"), settings, app.get(), nullptr));
    CefPostTask(TID_UI, [] { CefQuitMessageLoop(); });
    CefRunMessageLoop();
    EXPECT_EQ(1, app->calls.load());
    EXPECT_TRUE(app->onUiThread.load());
    CefShutdown();
    // The control half: the step has run once by now, yet left no such line. A line found later
    // must therefore come from the direct call below.
    EXPECT_FALSE(log.Contains(asked));

    app->OnContextInitialized();
    // The flag was true after the first run. It is false now because the call came straight from
    // the test with no engine UI thread left.
    EXPECT_FALSE(app->onUiThread.load());
    EXPECT_TRUE(log.Contains(asked));
}

}  // namespace
