// The renderer side of the message router as the client's renderer
// application installs it: "cefQuery" and "cefQueryCancel" in every frame's
// script context, queries reaching the browser side, and queries of a frame
// that navigates away dropped.
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/ClientRenderDelegate.h"
#include "EngineFixture.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

using Browser::ClientAppRenderer;
using jov::client::testing::EngineTest;

namespace {

// A browser-side handler: answers "ping" with "pong", keeps "hold" pending,
// declines everything else.
class PingHandler : public CefMessageRouterBrowserSide::Handler {
public:
    // Returning true takes the query, and the callback may then be answered at once ("ping") or
    // later ("hold"). Returning false leaves the query to the next handler. With none left, the
    // router fails it itself.
    bool OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t, const CefString& request, bool,
                 CefRefPtr<Callback> callback) override {
        // Counted before the request is looked at, so declined queries are included.
        ++queries;
        if (request.ToString() == "ping") {
            callback->Success("pong");
            return true;
        }
        if (request.ToString() == "hold") {
            // Holding the callback keeps the query open after this method returns, until a test
            // answers it or the router cancels it. A second "hold" would replace the first
            // reference.
            held = callback;
            return true;
        }
        return false;
    }
    void OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int64_t) override { ++canceled; }

    int queries = 0;
    int canceled = 0;
    CefRefPtr<Callback> held;
};

// The browser side, as a client handler holds it.
class RouterClient : public CefClient, public CefLifeSpanHandler, public CefRequestHandler {
public:
    // The default configuration names the page functions cefQuery and cefQueryCancel. The renderer
    // side must use the same names, or its messages are not matched here.
    RouterClient() : router(CefMessageRouterBrowserSide::Create(CefMessageRouterConfig())) {
        // The router keeps a plain pointer to the handler and does not own it.
        router->AddHandler(&handler, false);
    }
    // Removing the handler cancels its pending queries through OnQueryCanceled, so it has to
    // happen while the handler member is still alive.
    ~RouterClient() override { router->RemoveHandler(&handler); }

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router->OnProcessMessageReceived(browser, frame, source, message);
    }
    // Open() waits for this reference, and the tests and TearDown() reach the browser through it.
    // It is not cleared when the browser closes.
    void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
    void OnBeforeClose(CefRefPtr<CefBrowser> b) override { router->OnBeforeClose(b); }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest>, bool, bool) override {
        // The router has to hear of the navigation to drop the pending queries of the page being
        // left. The false below lets the navigation go ahead.
        router->OnBeforeBrowse(b, frame);
        return false;
    }

    PingHandler handler;
    CefRefPtr<CefMessageRouterBrowserSide> router;
    CefRefPtr<CefBrowser> browser;
};

// Each test gets a fresh client and opens its page with Open(), which needs the renderer
// application that SetUp() has registered.
class RendererRouterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CefRegisterRendererApp(new ClientAppRenderer());
        client_ = new RouterClient();
    }
    void TearDown() override {
        // The browser is null if a test failed before creation finished. Otherwise it is closed
        // and waited for before the application is unregistered and the client released, as
        // closing still calls into the client.
        if (client_->browser)
            client_->browser->GetHost()->CloseBrowser(true);
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 5000);
        CefRegisterRendererApp(nullptr);
        client_ = nullptr;
        EngineTest::TearDown();
    }

    // Returns null if creation is refused, if the browser does not appear within five seconds or
    // if the first load does not end. Meant for one call per test: a second would find
    // client_->browser already set and not wait for its own browser.
    CefRefPtr<CefTestPage> Open(const std::string& url) {
        CefWindowInfo info;
        info.SetAsWindowless(nullptr);
        if (!CefBrowserHost::CreateBrowser(info, client_, url, CefBrowserSettings(), nullptr, nullptr))
            return nullptr;
        if (!CefTestPage::WaitUntil([&] { return static_cast<bool>(client_->browser); }, 5000))
            return nullptr;
        CefRefPtr<CefTestPage> page = CefTestPage::Of(client_->browser);
        // The count covers all loads of the page so far, which is why the navigation test later
        // waits for 2.
        return page->WaitForLoadEnd(1) ? page : nullptr;
    }

    CefRefPtr<RouterClient> client_;
};

TEST_F(RendererRouterTest, PagesReachTheBrowserSide) {
    CefRefPtr<CefTestPage> page = Open("data:text/html,<title>p</title>");
    ASSERT_TRUE(page);
    // A positive id shows that the query was issued. The answer arrives separately and is matched
    // by this id.
    const int ping = page->Query("ping");
    ASSERT_GT(ping, 0);
    const int other = page->Query("nobody takes this");
    ASSERT_GT(other, 0);
    ASSERT_TRUE(page->WaitForAnswers(2));
    const auto answers = page->Answers();
    ASSERT_EQ(2u, answers.size());
    // The answers are expected in the order of asking, because "ping" is answered inside OnQuery,
    // before the second request is handled.
    EXPECT_EQ(ping, answers[0].queryId);
    EXPECT_TRUE(answers[0].success);
    EXPECT_EQ("pong", answers[0].response);
    EXPECT_EQ(other, answers[1].queryId);
    EXPECT_FALSE(answers[1].success);
    // The router gives -1 to a query that no handler took.
    EXPECT_EQ(-1, answers[1].errorCode);
    EXPECT_EQ(2, client_->handler.queries);
}

TEST_F(RendererRouterTest, EveryFrameHasThePageFunctions) {
    LoopbackHttpServer site;
    site.Http().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>platform</title></head></html>", "text/html");
    });
    site.Start();
    LoopbackHttpServer otherSite;
    otherSite.Http().Get("/frame", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>other</title></head></html>", "text/html");
    });
    otherSite.Start();

    CefRefPtr<CefTestPage> page = Open(site.Url("/"));
    ASSERT_TRUE(page);
    // A frame from another site (another host and port) gets the functions too.
    page->AddFrame("ads", "http://localhost:" + std::to_string(otherSite.Port()) + "/frame");
    // The new frame loads on its own time, so the query is repeated until the frame's script
    // context can issue it.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return page->Query("ping", false, "ads") > 0; }, 5000));
    ASSERT_TRUE(page->WaitForAnswers(1));
    EXPECT_TRUE(page->Answers()[0].success);
    // Cancelling goes through the second function.
    const int held = page->Query("hold");
    // "hold" is never answered, so the query is still pending when it is cancelled. The finished
    // "ping" cannot add to the count of one.
    ASSERT_GT(held, 0);
    EXPECT_TRUE(page->CancelQuery(held));
    EXPECT_TRUE(CefTestPage::WaitUntil([&] { return client_->handler.canceled == 1; }, 5000));
}

TEST_F(RendererRouterTest, QueriesOfAPageThatNavigatedAwayAreDropped) {
    CefRefPtr<CefTestPage> page = Open("data:text/html,<title>first</title>");
    ASSERT_TRUE(page);
    ASSERT_GT(page->Query("hold"), 0);
    // The query reaches the handler after Query() has returned, so the pending count is read only
    // once the callback has been stored.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return static_cast<bool>(client_->handler.held); }, 5000));
    EXPECT_EQ(1, client_->router->GetPendingCount(client_->browser, nullptr));

    client_->browser->GetMainFrame()->LoadURL("data:text/html,<title>second</title>");
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    EXPECT_EQ(0, client_->router->GetPendingCount(client_->browser, nullptr));
    // A late answer reaches no page.
    client_->handler.held->Success("late");
    // A task posted behind the late answer: once it has run, an empty list means that the answer
    // was dropped, not that it is still on its way.
    bool flushed = false;
    CefPostTask(TID_UI, [&] { flushed = true; });
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return flushed; }, 5000));
    EXPECT_TRUE(page->Answers().empty());
    // The new document has the functions again.
    EXPECT_GT(page->Query("ping"), 0);
}

// Needs no engine: the delegate is called directly with null arguments, which it must tolerate as
// long as it has no router.
TEST(ClientRenderDelegateTest, NothingHappensBeforeTheScriptEngineStarts) {
    CefRefPtr<Browser::Renderer::ClientRenderDelegate> delegate = new Browser::Renderer::ClientRenderDelegate();
    EXPECT_FALSE(delegate->HasRouter());
    delegate->OnContextCreated(nullptr, nullptr, nullptr, nullptr);
    delegate->OnContextReleased(nullptr, nullptr, nullptr, nullptr);
    // False reports the message as not handled, as there is no router to take it.
    EXPECT_FALSE(delegate->OnProcessMessageReceived(nullptr, nullptr, nullptr, PID_BROWSER, nullptr));
    EXPECT_EQ(nullptr, delegate->GetLoadHandler(nullptr));
    // The router is created here, not in the constructor.
    delegate->OnWebKitInitialized(nullptr);
    EXPECT_TRUE(delegate->HasRouter());
}

}  // namespace
