// The root window manager: the main window it makes, the window sets, the
// end of the message loop once the last window is gone, and the request
// contexts it hands out.
#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/MainContext.h"
#include "EngineFixture.h"
#include "TempFolder.h"
#include "TestWindows.h"

#include <gtest/gtest.h>

#include <thread>

using Browser::BrowserWindowManager;
using Browser::CMainWindow;
using Browser::MainContext;
using jov::client::testing::EngineTest;
using jov::client::testing::FakeMainWindow;
using jov::client::testing::FakeSubWindow;
using jov::client::testing::FakeSubWindowManager;
using jov::client::testing::LogCapture;
using jov::client::testing::QuitPending;

namespace {

// Gives each test a fake main window factory and three fake sub-window managers. Both are static
// settings of the production classes, so they outlive a test unless TearDown clears them.
class WindowManagerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        deleted_ = std::make_shared<std::atomic<int>>(0);
        // The factory captures this copy rather than the fixture, so a window made by it can still
        // count its own deletion whatever becomes of the member.
        auto deleted = deleted_;
        CMainWindow::SetFactory([deleted](CFacadeBase* registry) { return new FakeMainWindow(registry, deleted); });
        journal_ = std::make_shared<std::vector<std::string>>();
        payment_ = std::make_unique<FakeSubWindowManager>("payment", journal_);
        game_ = std::make_unique<FakeSubWindowManager>("game", journal_);
        tab_ = std::make_unique<FakeSubWindowManager>("tab", journal_);
        // The getters look the managers up when called and capture the fixture, so they must be
        // cleared before it dies. Their order here is the order in which close requests reach the
        // journal.
        BrowserWindowManager::SetSubWindowManagers({[this] { return payment_.get(); },
                                                    [this] { return game_.get(); },
                                                    [this] { return tab_.get(); }});
    }
    void TearDown() override {
        // Cleared while the fixture's managers still exist, since the getters point into them.
        BrowserWindowManager::SetSubWindowManagers({});
        CMainWindow::SetFactory(nullptr);
        EngineTest::TearDown();
    }

    // The cast is unchecked. It holds because the factory set in SetUp makes nothing but
    // FakeMainWindow.
    FakeMainWindow* Fake(const CefRefPtr<CMainWindow>& window) { return static_cast<FakeMainWindow*>(window.get()); }

    // Counts deleted fakes, main and sub-windows alike: one of each gives 2.
    std::shared_ptr<std::atomic<int>> deleted_;
    // One list shared by the three managers, so it shows the order of events across them and not
    // just within each.
    std::shared_ptr<std::vector<std::string>> journal_;
    std::unique_ptr<FakeSubWindowManager> payment_, game_, tab_;
};

// An address handed to CreateMainWindow wins over --url; an empty one falls back to --url, and
// with neither the window opens an empty address.
TEST_F(WindowManagerTest, MainWindowOpensTheGivenAddressOrTheStartUrl) {
    struct Case {
        const wchar_t* switches;
        const wchar_t* given;
        const wchar_t* opened;
    } cases[] = {
        {L"", L"", L""},
        {L"", L"https://given.test/?ct=client", L"https://given.test/?ct=client"},
        {L"--url=https://start.test/", L"", L"https://start.test/"},
        {L"--url=https://start.test/", L"https://given.test/", L"https://given.test/"},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        commandLine->InitFromString(std::wstring(L"JOVClient.exe --off-screen-frame-rate=24 ") + c.switches);
        // The manager is not handed this context, yet the rate of 24 and the start address come
        // from its command line. So it is built first and stays alive for the whole round.
        MainContext context(commandLine, nullptr, true);
        BrowserWindowManager manager(nullptr, true);

        CefRefPtr<CMainWindow> window = manager.CreateMainWindow(CefRect(), c.given);
        ASSERT_TRUE(window);
        EXPECT_EQ(std::wstring(c.opened), Fake(window)->initUrl) << c.switches << " / " << c.given;
        EXPECT_EQ(&manager, Fake(window)->delegate);
        EXPECT_EQ(24, Fake(window)->frameRate);
        EXPECT_EQ(1, Fake(window)->inits);
        // Each round has its own manager, so the count starts at zero again and 1 means this
        // window alone.
        EXPECT_EQ(1u, manager.GetMainWindowCount());
    }
}

TEST_F(WindowManagerTest, MainWindowGetsTheRegistryOfTheContext) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    MainContext context(commandLine, nullptr, true);
    // The manager is built with a null registry, and the context gets its registry afterwards. The
    // value found in the manager below can therefore only have come through the context.
    context.rootWindowManager = new BrowserWindowManager(nullptr, true);
    // A made-up address: the test compares it and never reads through it.
    auto* registry = reinterpret_cast<CFacadeBase*>(0x1234);
    context.registry = registry;
    BrowserWindowManager* manager = context.GetRootWindowManager();
    ASSERT_EQ(context.rootWindowManager, manager);
    EXPECT_EQ(registry, manager->GetRegistry());
    CefRefPtr<CMainWindow> window = manager->CreateMainWindow(CefRect(), L"about:blank");
    EXPECT_EQ(registry, window->GetRegistry());
}

TEST_F(WindowManagerTest, NoMainWindowWithoutAFactory) {
    // Undoes the factory from SetUp. Creation must then return null, leave the window set empty
    // and log the reason, rather than register a null window.
    CMainWindow::SetFactory(nullptr);
    BrowserWindowManager manager(nullptr, true);
    LogCapture log;
    EXPECT_FALSE(manager.CreateMainWindow(CefRect(), L"about:blank"));
    EXPECT_EQ(0u, manager.GetMainWindowCount());
    EXPECT_TRUE(log.Contains("cannot create the main window"));
}

TEST_F(WindowManagerTest, PopupWindowTakesItsPlaceFromTheFeatures) {
    BrowserWindowManager manager(nullptr, true);
    CefPopupFeatures features;
    features.x = 10, features.xSet = 1;
    features.y = 20, features.ySet = 1;
    features.width = 300, features.widthSet = 1;
    // A size without its "set" flag must be ignored: right becomes 10 + 300 = 310, while bottom
    // stays 0 and not 20 + 400 = 420.
    features.height = 400;  // not given
    CefBrowserSettings settings;
    CefRefPtr<CMainWindow> window = manager.CreatePopupWindow(true, features, settings);
    ASSERT_TRUE(window);
    EXPECT_EQ(&manager, window->delegate);
    EXPECT_TRUE(window->windowless);
    EXPECT_TRUE(window->popup);
    EXPECT_TRUE(window->initialized);
    EXPECT_EQ(10, window->left);
    EXPECT_EQ(20, window->top);
    EXPECT_EQ(310, window->right);
    EXPECT_EQ(0, window->bottom);
    // A popup is marked initialized without the init call a main window gets; it just makes its
    // browser window, with an empty address.
    EXPECT_EQ(0, Fake(window)->inits);
    EXPECT_EQ(std::vector<std::wstring>{L""}, Fake(window)->browserWindowUrls);
    EXPECT_EQ(1u, manager.GetMainWindowCount());
}

// With true as the manager's second argument the loop ends by itself, but not before both the main
// window set and the sub-window set are empty.
TEST_F(WindowManagerTest, LoopEndsOnlyWhenTheLastGameWindowIsGone) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    game_->Add(&manager, new FakeSubWindow(deleted_));
    game_->Add(&manager, new FakeSubWindow(deleted_));
    EXPECT_EQ(2u, manager.GetSubWindowCount());

    // Starts as true so that the check below also fails if the posted task never runs.
    bool quitAfterMain = true;
    // Posted so that the destruction happens inside the running loop. The quit state is read
    // straight after it, while both game windows are still open.
    CefPostTask(TID_UI, [&] {
        Fake(main)->NativeWindowDestroyed();
        quitAfterMain = QuitPending();
    });
    ASSERT_TRUE(RunLoop());

    // Payment, game and tabbed windows are asked to close, in that order,
    // forced; the loop ends with the second game window, not before.
    EXPECT_FALSE(quitAfterMain);
    // All three close requests are noted before any window goes. The count then falls from 2 to 1,
    // which does not quit, and from 1 to 0, which does.
    const std::vector<std::string> expected = {"payment forced", "game forced", "tab forced", "destroyed",
                                               "destroyed, quit"};
    EXPECT_EQ(expected, *journal_);
    EXPECT_EQ(0u, manager.GetMainWindowCount());
    EXPECT_EQ(0u, manager.GetSubWindowCount());
    // The main window gets its follow-up call once, even though the loop ran on for the
    // sub-windows.
    EXPECT_EQ(1, Fake(main)->afterDestroyedCalls);
}

// With false as the second argument the manager never quits the loop, even with no window left, so
// the test has to end it itself.
TEST_F(WindowManagerTest, LoopGoesOnWhenCloseDoesNotQuit) {
    BrowserWindowManager manager(nullptr, false);
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    tab_->Add(&manager, new FakeSubWindow(deleted_));
    bool quitSeen = true;
    CefPostTask(TID_UI, [&] {
        Fake(main)->NativeWindowDestroyed();
        // Each nested post goes behind the tasks already queued, which lets the tab window's
        // closing finish before the quit state is read.
        CefPostTask(TID_UI, [&] {
            CefPostTask(TID_UI, [&] {
                // Read before the test's own quit request, which would otherwise be mistaken for
                // one by the manager.
                quitSeen = QuitPending();
                CefQuitMessageLoop();
            });
        });
    });
    ASSERT_TRUE(RunLoop());
    EXPECT_FALSE(quitSeen);
    EXPECT_EQ(0u, manager.GetSubWindowCount());
}

TEST_F(WindowManagerTest, WindowsAreReleasedAfterTheirDestructionReport) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    // Stays valid after the reference is dropped because the manager's set keeps the window alive.
    // It must not be used once the loop has run.
    FakeMainWindow* raw = Fake(main);
    main = nullptr;  // the manager's set holds the only reference
    EXPECT_EQ(0, deleted_->load());
    CefPostTask(TID_UI, [&] {
        // The window reports from inside its own method, so deleting it during the report would
        // destroy an object still executing. The count must be 0 right after the call and reach 1
        // later in the loop.
        raw->NativeWindowDestroyed();
        EXPECT_EQ(0, deleted_->load());
    });
    ASSERT_TRUE(RunLoop());
    EXPECT_EQ(1, deleted_->load());
}

// A report about a window outside the sets, or about null, must not change the counts, ask for
// closing or end the loop.
TEST_F(WindowManagerTest, UnknownDestructionReportsAreIgnored) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    CefRefPtr<Browser::SubWindow> stranger = new FakeSubWindow(deleted_);
    LogCapture log;
    // Called on the UI thread, so the report is handled at once and the log can be checked without
    // running the loop.
    manager.OnSubWindowDestroyed(stranger.get());
    manager.OnSubWindowDestroyed(nullptr);
    EXPECT_TRUE(log.Contains("a sub-window that is not open reported its destruction"));
    EXPECT_EQ(1u, manager.GetMainWindowCount());
    EXPECT_FALSE(QuitPending());

    // The same main window reported twice: the second report changes nothing.
    FakeMainWindow* raw = Fake(main);
    // The local reference is still held, so the window survives the first report and can send a
    // second one.
    raw->NativeWindowDestroyed();
    // No sub-window is open, so losing the main window is enough to request the quit immediately.
    EXPECT_TRUE(QuitPending());
    raw->NativeWindowDestroyed();
    EXPECT_TRUE(log.Contains("a main window that is not open reported its destruction"));
    // One set of three requests: the repeated report did not ask the managers to close again.
    EXPECT_EQ(std::vector<std::string>({"payment forced", "game forced", "tab forced"}), *journal_);
    // The quit is already pending, so this run ends on it instead of leaving it in the queue.
    ASSERT_TRUE(RunLoop());
}

// The window sets change on the UI thread alone; a call from another thread queues its change.
TEST_F(WindowManagerTest, SubWindowsFromOtherThreadsJoinOnTheUiThread) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<Browser::SubWindow> window = new FakeSubWindow(deleted_);
    std::thread worker([&] {
        manager.OnSubWindowCreated(window.get());
        manager.OnSubWindowCreated(window.get());  // the same window is not added twice
    });
    worker.join();
    // The worker has finished but this thread has not run its queue yet, so a count of 0 shows
    // that the worker did not touch the set.
    EXPECT_EQ(0u, manager.GetSubWindowCount());
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return manager.GetSubWindowCount() == 1; }, 5000));
    // Let the second, duplicate addition run too.
    bool ran = false;
    // A marker task: it is queued behind both additions, so once it has run they have too.
    CefPostTask(TID_UI, [&] { ran = true; });
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return ran; }, 5000));
    EXPECT_EQ(1u, manager.GetSubWindowCount());
}

// An addition may outlive the manager it was meant for. It must then do nothing but release the
// window it holds.
TEST_F(WindowManagerTest, QueuedAdditionsForADeletedManagerDoNothing) {
    auto manager = std::make_unique<BrowserWindowManager>(nullptr, true);
    CefRefPtr<Browser::SubWindow> window = new FakeSubWindow(deleted_);
    std::thread worker([&] { manager->OnSubWindowCreated(window.get()); });
    // The worker uses the manager through the pointer, so it has to finish before the reset below.
    worker.join();
    manager.reset();
    // From here the queued addition holds the last reference, so the deletion counted at the end
    // proves that the task let go of it.
    window = nullptr;
    // Queued behind the addition, so the loop cannot end before that has run.
    CefPostTask(TID_UI, [] { CefQuitMessageLoop(); });
    ASSERT_TRUE(RunLoop());
    EXPECT_EQ(1, deleted_->load());
}

// A sub-window manager that notes on which thread it was asked to close.
class ThreadNotingCloser : public Browser::SubWindowCloser {
public:
    // Closes nothing, so a test using it has to report the destruction of its sub-windows itself.
    void CloseAllWindows(bool force) override {
        ++calls;
        onUiThread = CefCurrentlyOn(TID_UI);
    }
    // Atomic because a manager that called this from the reporting thread would write here while
    // the test thread runs.
    std::atomic<int> calls{0};
    std::atomic<bool> onUiThread{false};
};

TEST_F(WindowManagerTest, DestructionReportsFromOtherThreadsAreAppliedOnTheUiThread) {
    BrowserWindowManager manager(nullptr, true);
    auto closer = std::make_shared<ThreadNotingCloser>();
    // Replaces the fixture's three managers with this one. The getter holds a shared reference, so
    // the closer lives as long as the setting does.
    BrowserWindowManager::SetSubWindowManagers({[closer] { return closer.get(); }});
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    CefRefPtr<Browser::SubWindow> sub = new FakeSubWindow(deleted_);
    manager.OnSubWindowCreated(sub.get());
    FakeMainWindow* rawMain = Fake(main);
    Browser::SubWindow* rawSub = sub.get();
    main = nullptr;  // the manager's sets hold the only references
    sub = nullptr;

    // The main window reports first and the sub-window second, so the quit has to wait for the
    // second report.
    std::thread worker([&] {
        rawMain->NativeWindowDestroyed();
        manager.OnSubWindowDestroyed(rawSub);
    });
    worker.join();
    // Nothing changed on the worker, and the windows are still alive.
    EXPECT_EQ(1u, manager.GetMainWindowCount());
    // Both reports are still queued, and the sets keep the windows alive, which is what makes the
    // raw pointers usable here.
    EXPECT_EQ(1u, manager.GetSubWindowCount());
    EXPECT_EQ(0, closer->calls.load());
    EXPECT_EQ(0, deleted_->load());
    // The window's own follow-up call has already run on the worker; it is the manager's
    // bookkeeping that waits for the UI thread.
    EXPECT_EQ(1, rawMain->afterDestroyedCalls);

    // The UI thread applies both reports; the second one ends the loop.
    ASSERT_TRUE(RunLoop());
    // The sub-window's report does not trigger another round of close requests.
    EXPECT_EQ(1, closer->calls.load());
    EXPECT_TRUE(closer->onUiThread.load());
    EXPECT_EQ(0u, manager.GetMainWindowCount());
    EXPECT_EQ(0u, manager.GetSubWindowCount());
    // The references held across the posts are let go of as well.
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return deleted_->load() == 2; }, 5000));
}

// A destruction report handled on the UI thread can overtake an addition queued by a worker. The
// late addition must be dropped, or a dead window would stay in the set and the loop would never
// end.
TEST_F(WindowManagerTest, AWindowDestroyedBeforeItsQueuedAdditionRunsIsNotAdded) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CMainWindow> main = manager.CreateMainWindow(CefRect(), L"about:blank");
    CefRefPtr<Browser::SubWindow> early = new FakeSubWindow(deleted_);
    CefRefPtr<Browser::SubWindow> other = new FakeSubWindow(deleted_);
    std::thread worker([&] {
        manager.OnSubWindowCreated(early.get());
        manager.OnSubWindowCreated(other.get());
    });
    worker.join();
    ASSERT_EQ(0u, manager.GetSubWindowCount());  // both additions still queued

    LogCapture log;
    // On the UI thread, before the queued additions run.
    manager.OnSubWindowDestroyed(early.get());

    size_t countBeforeClosing = 0;
    // Queued behind both additions, so they have run by now: one was dropped and one joined,
    // giving 1.
    CefPostTask(TID_UI, [&] {
        // Only the window that was not destroyed joined.
        countBeforeClosing = manager.GetSubWindowCount();
        // This empties the sub-window set while the main window is still open, so the quit comes
        // with the main window's report on the next step.
        manager.OnSubWindowDestroyed(other.get());
        Fake(main)->NativeWindowDestroyed();
    });
    // The dead window does not keep the loop running.
    ASSERT_TRUE(RunLoop());
    EXPECT_EQ(1u, countBeforeClosing);
    EXPECT_EQ(0u, manager.GetSubWindowCount());
    EXPECT_EQ(0u, manager.GetMainWindowCount());
    EXPECT_TRUE(log.Contains("a window reported destroyed before its addition ran is not added"));

    // Once nothing is queued, the same window can join again.
    manager.OnSubWindowCreated(early.get());
    // The earlier report was used up by the addition it cancelled, so it does not block this one.
    // On the UI thread the window joins at once, without a loop run.
    EXPECT_EQ(1u, manager.GetSubWindowCount());
}

// ---- request contexts ----

TEST_F(WindowManagerTest, SharedModeHandsOutOneContext) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CefRequestContext> first = manager.GetRequestContext();
    CefRefPtr<CefRequestContext> second = manager.GetRequestContext();
    ASSERT_TRUE(first);
    // The calls may return different wrapper objects, so sameness is asked of the context instead
    // of comparing pointers.
    EXPECT_TRUE(first->IsSame(second));
    EXPECT_FALSE(first->IsGlobal());
    // It is a context of its own, not the global one, yet it shares the global context's storage.
    EXPECT_TRUE(first->IsSharingWith(CefRequestContext::GetGlobalContext()));
    CefRefPtr<CefValue> plugins = first->GetPreference("profile.default_content_setting_values.plugins");
    ASSERT_TRUE(plugins);
    EXPECT_EQ(1, plugins->GetInt());
    // No preference lets certificate errors through.
    EXPECT_FALSE(first->HasPreference("ssl.error_override_allowed"));
}

class PerBrowserContextTest : public EngineTest {
protected:
    // Made in the constructor, so the folder exists before SetUp runs and the switches of the
    // derived fixtures can name it.
    PerBrowserContextTest() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/jov-browser-XXXXXX";
        folder_ = ::mkdtemp(pattern) ? pattern : "";
    }
    // Runs after TearDown, so the folder is removed once the fixture's engine teardown is done.
    ~PerBrowserContextTest() override { jov::testing::RemoveTree(folder_); }
    void TearDown() override {
        // The clock is a static setting and may refer to a local variable of the finished test, so
        // it must not reach the next one.
        BrowserWindowManager::SetClockForTesting(nullptr);
        EngineTest::TearDown();
    }
    // Widens byte by byte, which is correct for the plain ASCII path made above.
    std::wstring Folder() const { return std::wstring(folder_.begin(), folder_.end()); }

    std::string folder_;
};

class PerBrowserWithCacheTest : public PerBrowserContextTest {
protected:
    std::wstring Switches() const override {
        // The path is a prefix here: the second is appended without a separator, so "/c" at
        // 1700000000 becomes "/c1700000000".
        return L"--request-context-per-browser --cache-path=" + Folder() + L"/c";
    }
};

TEST_F(PerBrowserWithCacheTest, EachCallMakesAContextNamedAfterTheSecond) {
    int64_t now = 1700000000;
    // The clock reads the variable by reference, so assigning to it later moves the time for the
    // manager.
    BrowserWindowManager::SetClockForTesting([&now] { return now; });
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CefRequestContext> a = manager.GetRequestContext();
    CefRefPtr<CefRequestContext> b = manager.GetRequestContext();
    ASSERT_TRUE(a && b);
    // Two calls in one second give separate contexts, even though both use the same folder.
    EXPECT_FALSE(a->IsSame(b));
    EXPECT_EQ(Folder() + L"/c1700000000", a->GetCachePath().ToWString());
    EXPECT_EQ(a->GetCachePath(), b->GetCachePath());  // same second, same folder
    now = 1700000001;
    EXPECT_EQ(Folder() + L"/c1700000001", manager.GetRequestContext()->GetCachePath().ToWString());
    CefRefPtr<CefValue> plugins = a->GetPreference("profile.default_content_setting_values.plugins");
    ASSERT_TRUE(plugins);
    EXPECT_EQ(1, plugins->GetInt());
}

class PerBrowserSharedCacheTest : public PerBrowserContextTest {
protected:
    std::wstring Switches() const override {
        // The shared-cache switch drops the time suffix, so this case needs no fake clock.
        return L"--request-context-per-browser --request-context-shared-cache --cache-path=" + Folder() + L"/c";
    }
};

TEST_F(PerBrowserSharedCacheTest, SharedCacheUsesThePathAlone) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CefRequestContext> a = manager.GetRequestContext();
    CefRefPtr<CefRequestContext> b = manager.GetRequestContext();
    // Sharing the folder does not mean sharing the context; each call still makes a new one.
    EXPECT_FALSE(a->IsSame(b));
    EXPECT_EQ(Folder() + L"/c", a->GetCachePath().ToWString());
    EXPECT_EQ(Folder() + L"/c", b->GetCachePath().ToWString());
}

class PerBrowserInMemoryTest : public PerBrowserContextTest {
protected:
    std::wstring Switches() const override { return L"--request-context-per-browser"; }
};

TEST_F(PerBrowserInMemoryTest, WithoutCachePathContextsStayInMemory) {
    BrowserWindowManager manager(nullptr, true);
    CefRefPtr<CefRequestContext> a = manager.GetRequestContext();
    ASSERT_TRUE(a);
    // An empty cache path makes CEF keep the context's data in memory; no time suffix may be
    // added, as that would turn it into a folder name.
    EXPECT_EQ(L"", a->GetCachePath().ToWString());
    EXPECT_FALSE(a->IsSame(manager.GetRequestContext()));
}

}  // namespace
