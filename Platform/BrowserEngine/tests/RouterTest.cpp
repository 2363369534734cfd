// The message router between a page and the client's handler.
#include <algorithm>
#include <map>
#include <thread>

#include "EngineTestSupport.h"

using namespace engine_test;

class Router : public LoadedPageTest {};

TEST_F(Router, AnswersReachThePage) {
    constexpr size_t kMiB = 1024 * 1024;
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
        // 1 MiB is the most a page may send.
        {"ok:" + std::string(kMiB - 3, 'a'), true, std::string(kMiB - 3, 'a'), 0, ""},
        {"ok:" + std::string(kMiB - 2, 'a'), false, "", -3, "The query is too large"},
        {"bad \xFF" + std::string(kMiB, 'b'), false, "", -3, "The query is too large"},
    };
    std::map<int, const Case*> byId;
    for (const auto& c : cases) {
        const int id = page->Query(c.request);
        ASSERT_GT(id, 0) << c.request.substr(0, 40);
        byId[id] = &c;
    }
    ASSERT_TRUE(page->WaitForAnswers(std::size(cases)));
    for (const auto& a : page->Answers()) {
        const Case& c = *byId.at(a.queryId);
        const std::string shown = c.request.substr(0, 40);
        EXPECT_EQ(c.success, a.success) << shown;
        EXPECT_EQ(c.response, a.response) << shown;
        EXPECT_EQ(c.code, a.errorCode) << shown;
        EXPECT_EQ(c.message, a.errorMessage) << shown;
    }
    // The invalid and the oversized texts never reached the handler.
    ASSERT_EQ(6u, client->queries.requests.size());
    for (const std::string& r : client->queries.requests) EXPECT_LE(r.size(), kMiB);
}

// Large queries sent faster than the client takes them (here all before the
// UI thread gets to any): a few wait, those past the bound of bytes waiting
// are refused as too many waiting queries are, and once the waiting ones are
// handled large queries are taken again.
TEST_F(Router, QueriesPastTheBytesWaitingAreRefused) {
    const std::string large = "ok:" + std::string(1024 * 1024 - 3, 'a');
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(page->Query(large));
    ASSERT_TRUE(page->WaitForAnswers(ids.size()));
    std::map<int, CefTestQueryAnswer> answers;
    for (const auto& a : page->Answers()) answers[a.queryId] = a;
    size_t taken = 0;
    while (taken < ids.size() && answers[ids[taken]].success) ++taken;
    EXPECT_GE(taken, 8u);
    EXPECT_LT(taken, ids.size());
    for (size_t i = taken; i < ids.size(); ++i) {
        EXPECT_FALSE(answers[ids[i]].success) << i;
        EXPECT_EQ(-3, answers[ids[i]].errorCode) << i;
        EXPECT_EQ("Too many queries are waiting for the client", answers[ids[i]].errorMessage) << i;
    }
    EXPECT_EQ(taken, client->queries.requests.size());

    page->Query(large);
    ASSERT_TRUE(page->WaitForAnswers(ids.size() + 1));
    EXPECT_TRUE(page->Answers().back().success);
}

// A page sends a query in its last moment, as the frame commits the next
// document: the query reaches the browser side after the commit, when the
// frame's address is the next document's. It is dropped unseen, for the main
// frame and for a sub-frame alike.
TEST_F(Router, AQueryWhoseDocumentIsGoneNeverReachesAHandler) {
    for (const std::string frameName : {"", "child"}) {
        if (!frameName.empty()) {
            page->AddFrame(frameName, server.Url("/plain"));
            ASSERT_TRUE(WaitFor([&] { return client->Has("LoadEnd[child] 200"); }));
        }
        int lastWords = 0;
        pageApp->beforeRelease = [&](CefRefPtr<CefFrame> frame) {
            if (frame->GetName().ToString() == frameName && lastWords == 0)
                lastWords = page->Query("ok:last words", false, frameName);
        };
        const std::string loadEnd = frameName.empty() ? "LoadEnd 200" : "LoadEnd[child] 200";
        const size_t loaded = client->Count(loadEnd);
        browser->GetFrameByName(frameName)->LoadURL(server.Url("/hello?next"));
        ASSERT_TRUE(WaitFor([&] { return client->Count(loadEnd) > loaded; })) << frameName;
        pageApp->beforeRelease = nullptr;
        ASSERT_GT(lastWords, 0) << frameName;

        // The next document's query is answered, after whatever came before it.
        const int next = page->Query("ok:next", false, frameName);
        ASSERT_TRUE(WaitFor([&] {
            for (auto& a : page->Answers()) if (a.queryId == next) return true;
            return false;
        })) << frameName;
        for (auto& a : page->Answers()) EXPECT_NE(lastWords, a.queryId) << frameName;
        EXPECT_EQ(std::count(client->queries.requests.begin(), client->queries.requests.end(), "ok:last words"), 0)
            << frameName;
    }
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
