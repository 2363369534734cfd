// The message router between a page and the client's handler.
#include <thread>

#include "EngineTestSupport.h"

using namespace engine_test;

class Router : public LoadedPageTest {};

TEST_F(Router, AnswersReachThePage) {
    struct Case {
        std::string request;
        bool success;
        std::string response;
        int code;
        std::string message;
    } cases[] = {
        {"ok:abc", true, "cba", 0, ""},
        {"ok:", true, "", 0, ""},
        {"ok:\xE4\xB8\xAD\xE6\x96\x87", true, "\xE6\x96\x87\xE4\xB8\xAD", 0, ""},
        {"fail:42", false, "", 42, "refused"},
        {"nobody takes this", false, "", -1, "The query has been canceled"},
        {"bad \xFF\xFE text", false, "", -2, "The query text is not valid UTF-8"},
    };
    std::map<int, const Case*> byId;
    for (const auto& c : cases) {
        const int id = page->Query(c.request);
        ASSERT_GT(id, 0) << c.request;
        byId[id] = &c;
    }
    ASSERT_TRUE(page->WaitForAnswers(std::size(cases)));
    for (const auto& a : page->Answers()) {
        const Case& c = *byId.at(a.queryId);
        EXPECT_EQ(c.success, a.success) << c.request;
        EXPECT_EQ(c.response, a.response) << c.request;
        EXPECT_EQ(c.code, a.errorCode) << c.request;
        EXPECT_EQ(c.message, a.errorMessage) << c.request;
    }
    // The invalid text never reached the handler.
    EXPECT_EQ(5u, client->queries.requests.size());
}

TEST_F(Router, PersistentQueriesAnswerMoreThanOnceUntilCancelled) {
    const int id = page->Query("stream", true);
    ASSERT_TRUE(page->WaitForAnswers(2));
    EXPECT_EQ("one", page->Answers()[0].response);
    EXPECT_EQ("two", page->Answers()[1].response);
    ASSERT_EQ(1u, client->queries.held.size());
    auto callback = client->queries.held.begin()->second;
    callback->Success("three");
    ASSERT_TRUE(page->WaitForAnswers(3));
    EXPECT_EQ(id, page->Answers()[2].queryId);

    ASSERT_TRUE(page->CancelQuery(id));
    ASSERT_TRUE(WaitFor([&] { return client->queries.canceled.size() == 1; }));
    callback->Success("too late");   // dropped with a log line
    CefDoMessageLoopWork();
    EXPECT_EQ(3u, page->Answers().size());
}

TEST_F(Router, NavigationCancelsPendingQueries) {
    page->Query("hold");
    ASSERT_TRUE(WaitFor([&] { return client->queries.held.size() == 1; }));
    auto callback = client->queries.held.begin()->second;
    EXPECT_EQ(1, client->router->GetPendingCount(browser, nullptr));
    page->ClickLink(server.Url("/plain"));
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    EXPECT_EQ(1u, client->queries.canceled.size());
    EXPECT_EQ(0, client->router->GetPendingCount(browser, nullptr));
    callback->Success("late");
    CefDoMessageLoopWork();
    EXPECT_TRUE(page->Answers().empty());
    // The new document has its own page functions.
    page->Query("ok:xy");
    ASSERT_TRUE(page->WaitForAnswers(1));
    EXPECT_EQ("yx", page->Answers()[0].response);
}

TEST_F(Router, CloseAndRendererEndCancelPendingQueries) {
    page->Query("hold");
    ASSERT_TRUE(WaitFor([&] { return client->queries.held.size() == 1; }));
    page->TerminateRenderer();
    ASSERT_TRUE(WaitFor([&] { return client->queries.canceled.size() == 1; }));
    EXPECT_EQ(0, page->Query("ok:a"));   // no script context any more

    CefRefPtr<RecordingClient> other = new RecordingClient();
    CefRefPtr<CefBrowser> second = Open(other, server.Url("/hello"));
    auto page2 = CefTestPage::Of(second);
    ASSERT_TRUE(page2->WaitForLoadEnd(1));
    page2->Query("hold");
    ASSERT_TRUE(WaitFor([&] { return other->queries.held.size() == 1; }));
    second->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor([&] { return other->closed.size() == 1; }));
    EXPECT_EQ(1u, other->queries.canceled.size());
}

TEST_F(Router, RemovingAHandlerFailsItsQueriesAndPagesWithoutRouterHaveNoFunction) {
    page->Query("hold");
    ASSERT_TRUE(WaitFor([&] { return client->queries.held.size() == 1; }));
    EXPECT_TRUE(client->router->RemoveHandler(&client->queries));
    EXPECT_FALSE(client->router->RemoveHandler(&client->queries));
    ASSERT_TRUE(page->WaitForAnswers(1));
    EXPECT_EQ(-1, page->Answers()[0].errorCode);
    client->router->AddHandler(&client->queries, true);

    // Without a page side the page has no cefQuery.
    CefRegisterRendererApp(nullptr);
    CefRefPtr<RecordingClient> other = new RecordingClient();
    auto page2 = CefTestPage::Of(Open(other, server.Url("/hello")));
    ASSERT_TRUE(page2->WaitForLoadEnd(1));
    EXPECT_EQ(0, page2->Query("ok:a"));
}

TEST_F(Router, APageDrivenFromAnotherThreadWhileTheLoopRuns) {
    std::string response;
    bool loadedAgain = false;
    std::thread driver([&] {
        EXPECT_FALSE(CefCurrentlyOn(TID_UI));
        page->ClickLink(server.Url("/plain"));
        loadedAgain = page->WaitForLoadEnd(2);
        const int id = page->Query("ok:threads");
        if (id > 0 && page->WaitForAnswers(1)) response = page->Answers()[0].response;
        CefQuitMessageLoop();
    });
    CefRunMessageLoop();
    driver.join();
    EXPECT_TRUE(loadedAgain);
    EXPECT_EQ("sdaerht", response);
}
