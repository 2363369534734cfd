// Browser creation and the close sequence.
#include "EngineTestSupport.h"

using namespace engine_test;

using BrowserLife = EngineTest;

// Creates browsers inside a parent window and closes them by request, by destroying the parent, by
// a window message and by engine shutdown, checking which callbacks the client gets and in what
// order. The fixture starts the engine on the test's thread, so queued browser work runs when the
// test serves the loop through WaitFor or CefDoMessageLoopWork, or inside CefShutdown.
// RecordingClient gathers the events, and its flags choose how it answers DoClose and the unload
// question. The identifier in an event's text ties it to its browser.
TEST_F(BrowserLife, CreationIsAsynchronousAndGivesAChildWindow) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefWindowInfo info;
    info.SetAsChild(parent, CefRect(3, 40, 300, 200));
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings(), nullptr, nullptr));
    EXPECT_TRUE(client->events.empty());   // nothing before the UI thread's loop runs
    ASSERT_TRUE(WaitFor([&] { return !client->browsers.empty(); }));
    CefRefPtr<CefBrowser> browser = client->browsers[0];
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(parent, GetParent(hwnd));
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_EQ(200, r.bottom - r.top);
    EXPECT_FALSE(browser->IsPopup());
    EXPECT_TRUE(browser->GetHost()->GetRequestContext()->IsGlobal());
    ASSERT_EQ(1u, CefTestPage::Browsers().size());
    EXPECT_TRUE(CefTestPage::Browsers()[0]->IsSame(browser));

    // No client, or a parent gone before the UI thread gets to it: no browser.
    EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, nullptr, "about:blank", CefBrowserSettings(), nullptr, nullptr));
    HWND doomed = MakeParentWindow();
    info.SetAsChild(doomed, CefRect(0, 0, 10, 10));
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "about:blank", CefBrowserSettings(), nullptr, nullptr));
    DestroyWindow(doomed);
    bool flushed = false;
    // UI tasks run in the order they were posted, so once this one has run the creation queued
    // before it has been dealt with. Without it the count below could be 1 merely because nothing
    // had run yet.
    CefPostTask(TID_UI, [&] { flushed = true; });
    ASSERT_TRUE(WaitFor([&] { return flushed; }));
    EXPECT_EQ(1u, client->browsers.size());
}

TEST_F(BrowserLife, CloseRunsDoCloseThenBeforeCloseOnce) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, "about:blank");
    ASSERT_TRUE(browser);
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    browser->GetHost()->CloseBrowser(false);
    browser->GetHost()->CloseBrowser(true);   // a second request changes nothing
    ASSERT_TRUE(WaitFor([&] { return !client->closed.empty(); }));
    const std::string id = std::to_string(browser->GetIdentifier());
    // Comparing the whole filtered list checks order and number at once: a second DoClose from the
    // forced request would make it longer.
    EXPECT_EQ((std::vector<std::string>{"DoClose " + id, "BeforeClose " + id}), client->Only({"DoClose", "BeforeClose"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(browser->IsValid());
    EXPECT_EQ(nullptr, browser->GetHost()->GetWindowHandle());
    EXPECT_TRUE(CefTestPage::Browsers().empty());

    // Calls on a closed browser do nothing.
    browser->GetMainFrame();
    browser->Reload();
    browser->GetHost()->CloseBrowser(true);
    browser->GetHost()->StartDownload("http://127.0.0.1:1/x");
    // One turn of the loop lets work queued by the calls above run, so that a second BeforeClose
    // would be counted.
    CefDoMessageLoopWork();
    EXPECT_EQ(1u, client->Count("BeforeClose"));
    EXPECT_TRUE(browser->GetHost()->TryCloseBrowser());
}

TEST_F(BrowserLife, ParentDestroyedFirstStillClosesInOrder) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> first = Open(client, "about:blank");
    CefRefPtr<CefBrowser> second = Open(client, "about:blank");
    ASSERT_TRUE(first && second);
    // No CloseBrowser here: the child windows go down with their parent, and that alone has to set
    // off both closes.
    DestroyWindow(parent);
    ASSERT_TRUE(WaitFor([&] { return client->closed.size() == 2; }));
    for (auto& b : {first, second}) {
        const std::string id = std::to_string(b->GetIdentifier());
        // Positions are compared per browser, so the two closes may interleave as long as each
        // DoClose precedes its own BeforeClose.
        auto doClose = std::find(client->events.begin(), client->events.end(), "DoClose " + id);
        auto before = std::find(client->events.begin(), client->events.end(), "BeforeClose " + id);
        ASSERT_NE(client->events.end(), doClose);
        ASSERT_NE(client->events.end(), before);
        EXPECT_LT(doClose, before);
    }
    EXPECT_EQ(2u, client->Count("BeforeClose"));
}

TEST_F(BrowserLife, ClientThatDestroysTheWindowItselfIsWaitedFor) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    // DoClose now returns true, which tells the engine that the client will destroy the window
    // itself.
    client->clientDestroysWindow = true;
    CefRefPtr<CefBrowser> browser = Open(client, "about:blank");
    ASSERT_TRUE(browser);
    browser->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(WaitFor([&] { return client->Has("DoClose " + std::to_string(browser->GetIdentifier())); }));
    CefDoMessageLoopWork();
    EXPECT_TRUE(client->closed.empty());   // the window still stands
    // This takes the browser's child window with it, so the waiting close can finish, without
    // asking DoClose a second time.
    DestroyWindow(parent);
    ASSERT_TRUE(WaitFor([&] { return client->closed.size() == 1; }));
    EXPECT_EQ(1u, client->Count("DoClose"));
}

TEST_F(BrowserLife, WindowCloseMessageAndBeforeUnload) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    client->answerUnload = true;
    CefRefPtr<CefBrowser> browser = Open(client, "about:blank");
    ASSERT_TRUE(browser);
    CefTestPage::Of(browser)->SetBeforeUnloadMessage("Leave?");
    // Posted rather than sent, so the message is handled from the loop that WaitFor serves, as a
    // user's close would be.
    PostMessageW(browser->GetHost()->GetWindowHandle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return client->unloadCallback != nullptr; }));
    EXPECT_TRUE(client->Has("BeforeUnload Leave?"));
    client->unloadCallback->Continue(false, CefString());   // stay
    client->unloadCallback = nullptr;
    CefDoMessageLoopWork();
    EXPECT_TRUE(browser->IsValid());
    EXPECT_EQ(0u, client->Count("DoClose"));
    // A forced close does not ask.
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor([&] { return client->closed.size() == 1; }));
    // Still the one question from the window message; the forced close added none.
    EXPECT_EQ(1u, client->Count("BeforeUnload"));
}

TEST_F(BrowserLife, ShutdownClosesWhatIsStillOpen) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefBrowser> browser = Open(client, "about:blank");
    ASSERT_TRUE(browser);
    // No wait follows, so BeforeClose must have been delivered by the time this returns. TearDown
    // sees that the engine is no longer initialized and does not shut it down again.
    CefShutdown();
    EXPECT_EQ(1u, client->Count("BeforeClose"));
    EXPECT_FALSE(browser->IsValid());
}
