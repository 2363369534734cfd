// The browser client handler: the browser list and the main browser, the
// router and page bridge made with the first browser and torn down with the
// last, notifications delivered on the UI thread only while a delegate is
// attached, popups turned into new tabs, no context menu, the load-error page
// (except for aborted loads and music-player links), downloads into the
// Documents folder with an alert, dragged links, and a close that completes.
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/ClientHandler.h"
#include "BrowserManager/MainContext.h"
#include "BrowserTestSupport.h"
#include "EngineFixture.h"
#include "LoopbackHttpServer.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using Browser::ClientHandler;
using Browser::MainContext;
using jov::client::testing::EngineTest;
using jov::client::testing::FlushUiTasks;
using jov::client::testing::LogCapture;

namespace {

// One notification as the delegate received it.
struct Event {
    std::string kind;
    int browserId = 0;
    std::string text;
    bool flag = false;
    std::thread::id thread;
};

class RecordingDelegate : public ClientHandler::Delegate {
public:
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override {
        Add("dragged", browser, url.ToString());
    }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        Add("created", browser);
        std::lock_guard l(mutex_);
        created_.push_back(browser);
    }
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override { Add("closing", browser); }
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override { Add("closed", browser); }
    void OnBrowserWindowDestroyed() override { Add("destroyed", nullptr); }
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override {
        Add("address", browser, url.ToString());
    }
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override {
        Add("title", browser, title.ToString());
    }
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override {
        Add("fullscreen", browser, std::string(), fullscreen);
    }
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool, bool) override {
        Add("loading", browser, std::string(), isLoading);
    }
    void OnReservedNotification9(CefRefPtr<CefBrowser> browser, int) override { Add("reserved", browser); }
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override {
        Add("newtab", browser, url.ToString());
    }
    void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent&) override { Add("key", browser); }
    void OnReservedNotification12(CefRefPtr<CefBrowser> browser, int) override { Add("reserved", browser); }
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType) override {
        Add("loadstart", browser, frame ? frame->GetURL().ToString() : std::string(), frame && frame->IsMain());
    }

    std::vector<Event> Events() {
        std::lock_guard l(mutex_);
        return events_;
    }
    std::vector<Event> Of(const std::string& kind) {
        std::vector<Event> found;
        for (const Event& e : Events())
            if (e.kind == kind)
                found.push_back(e);
        return found;
    }
    size_t Count(const std::string& kind) { return Of(kind).size(); }
    std::vector<std::string> Texts(const std::string& kind) {
        std::vector<std::string> texts;
        for (const Event& e : Of(kind))
            texts.push_back(e.text);
        return texts;
    }
    CefRefPtr<CefBrowser> Created(size_t index) {
        std::lock_guard l(mutex_);
        return index < created_.size() ? created_[index] : nullptr;
    }
    void Forget() {
        std::lock_guard l(mutex_);
        created_.clear();
    }

private:
    void Add(const std::string& kind, CefRefPtr<CefBrowser> browser, const std::string& text = std::string(),
             bool flag = false) {
        std::lock_guard l(mutex_);
        events_.push_back({kind, browser ? browser->GetIdentifier() : 0, text, flag, std::this_thread::get_id()});
    }

    std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<CefRefPtr<CefBrowser>> created_;
};

// A window that counts the messages posted to it.
struct MessageLog {
    std::mutex mutex;
    std::vector<std::pair<HWND, UINT>> messages;
    int Count(HWND window, UINT message) {
        std::lock_guard l(mutex);
        return static_cast<int>(std::count(messages.begin(), messages.end(), std::make_pair(window, message)));
    }
};
MessageLog g_messages;

LRESULT CALLBACK RecordingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER) {
        std::lock_guard l(g_messages.mutex);
        g_messages.messages.emplace_back(hwnd, message);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateTestWindow(int width, int height) {
    return jov::client::testing::CreateTestWindow(L"JOVClientHandlerTestWindow", RecordingWindowProc,
                                                  WS_POPUP | WS_VISIBLE, width, height, L"test");
}

CefRefPtr<CefCommandLine> CommandLine() {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(L"JOVClient.exe");
    return commandLine;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ClientHandlerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CefRegisterRendererApp(new Browser::ClientAppRenderer());
        parent_ = CreateTestWindow(800, 600);
        ASSERT_NE(nullptr, parent_);
        handler_ = new ClientHandler(&delegate_, L"");
        site_.Http().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>site</title></head><body>site page</body></html>", "text/html");
        });
        site_.Http().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            site_.HoldAtGate();
            res.set_content("<html><head><title>late</title></head></html>", "text/html");
        });
        site_.Http().Get("/file", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"" + req.get_param_value("name") + "\"");
            res.set_content("file bytes", "application/octet-stream");
        });
        // A download that sends its first bytes, then stalls until the gate opens.
        site_.Http().Get("/stalled", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"" + req.get_param_value("name") + "\"");
            res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("first", 5);
                site_.HoldAtGate();
                return false;
            });
        });
        site_.Start();
    }
    void TearDown() override {
        site_.ReleaseGate();
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
            browser->GetHost()->CloseBrowser(true);
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        delegate_.Forget();
        if (handler_)
            handler_->DetachDelegate();
        handler_ = nullptr;
        if (IsWindow(parent_))
            DestroyWindow(parent_);
        CefRegisterRendererApp(nullptr);
        EngineTest::TearDown();
    }

    // A browser of the handler inside the parent, once the handler has it.
    CefRefPtr<CefBrowser> Open(const std::string& url) {
        const size_t before = delegate_.Count("created");
        CefWindowInfo info;
        info.SetAsChild(parent_, CefRect(0, 0, 400, 300));
        if (!CefBrowserHost::CreateBrowser(info, handler_.get(), url, CefBrowserSettings(), nullptr, nullptr))
            return nullptr;
        if (!CefTestPage::WaitUntil([&] { return delegate_.Count("created") > before; }, 10000))
            return nullptr;
        return delegate_.Created(before);
    }
    // The same, once its first page has loaded.
    CefRefPtr<CefTestPage> OpenPage(const std::string& url) {
        CefRefPtr<CefBrowser> browser = Open(url);
        if (!browser)
            return nullptr;
        CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
        return page->WaitForLoadEnd(1) ? page : nullptr;
    }
    bool CloseAndWait(CefRefPtr<CefBrowser> browser) {
        const size_t before = delegate_.Count("closed");
        browser->GetHost()->CloseBrowser(true);
        return CefTestPage::WaitUntil([&] { return delegate_.Count("closed") > before; }, 10000);
    }

    RecordingDelegate delegate_;
    CefRefPtr<ClientHandler> handler_;
    HWND parent_ = nullptr;
    LoopbackHttpServer site_;
};

TEST_F(ClientHandlerTest, TheFirstBrowserIsTheMainOneUntilTheLastHasClosed) {
    EXPECT_EQ(-1, handler_->GetMainBrowserId());
    EXPECT_EQ(nullptr, handler_->GetBrowserById(0));

    CefRefPtr<CefBrowser> first = Open("about:blank");
    CefRefPtr<CefBrowser> second = Open("about:blank");
    ASSERT_TRUE(first && second);
    const int firstId = first->GetIdentifier();
    const int secondId = second->GetIdentifier();
    EXPECT_EQ(firstId, handler_->GetMainBrowserId());
    ASSERT_EQ(2u, handler_->GetBrowserList().size());
    EXPECT_TRUE(handler_->GetBrowserList().front()->IsSame(first));

    struct Case {
        int id;
        CefRefPtr<CefBrowser> expected;
    } cases[] = {{0, first}, {-5, first}, {firstId, first}, {secondId, second}, {secondId + 1000, nullptr}};
    for (const Case& c : cases) {
        CefRefPtr<CefBrowser> found = handler_->GetBrowserById(c.id);
        if (c.expected) {
            EXPECT_TRUE(found && found->IsSame(c.expected)) << c.id;
        } else {
            EXPECT_EQ(nullptr, found) << c.id;
        }
    }

    // The main browser goes first: its id stays the main id, naming nothing.
    ASSERT_TRUE(CloseAndWait(first));
    EXPECT_EQ(firstId, handler_->GetMainBrowserId());
    EXPECT_EQ(nullptr, handler_->GetBrowserById(0));
    EXPECT_TRUE(handler_->GetBrowserById(secondId));
    EXPECT_EQ(0u, delegate_.Count("destroyed"));

    ASSERT_TRUE(CloseAndWait(second));
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ(-1, handler_->GetMainBrowserId());
    EXPECT_TRUE(handler_->GetBrowserList().empty());
    EXPECT_EQ(1u, delegate_.Count("destroyed"));
    // The window is told last, after both browsers were reported closed.
    EXPECT_EQ("destroyed", delegate_.Events().back().kind);
    EXPECT_EQ(2u, delegate_.Count("closing"));
    EXPECT_EQ(2u, delegate_.Count("closed"));
}

// The bridge is made with the main window the browser context holds when
// the first browser arrives, kept while browsers live, and made again (with
// the context's window of that moment) after the last one closed.
TEST_F(ClientHandlerTest, TheBridgeLivesFromTheFirstBrowserToTheLast) {
    MainContext context(CommandLine(), nullptr, true);
    HWND firstMain = CreateTestWindow(10, 10);
    HWND laterMain = CreateTestWindow(10, 10);
    context.mainWindow = firstMain;
    const UINT relogin = Browser::ClientRunner::Binding::WM_BRIDGE_RELOGIN;

    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    ASSERT_GT(page->Query("q7_msg_relogin"), 0);
    ASSERT_GT(page->Query("nobody takes this"), 0);
    ASSERT_TRUE(page->WaitForAnswers(1));
    EXPECT_EQ(-1, page->Answers()[0].errorCode);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return g_messages.Count(firstMain, relogin) == 1; }, 10000));

    // A second browser shares the bridge: the first main window still gets it.
    context.mainWindow = laterMain;
    CefRefPtr<CefTestPage> second = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(second);
    ASSERT_GT(second->Query("q7_msg_relogin"), 0);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return g_messages.Count(firstMain, relogin) == 2; }, 10000));
    EXPECT_EQ(0, g_messages.Count(laterMain, relogin));

    ASSERT_TRUE(CloseAndWait(page->GetBrowser()));
    ASSERT_TRUE(CloseAndWait(second->GetBrowser()));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("destroyed") == 1; }, 10000));

    // Torn down with the last browser; the next browser gets a new bridge.
    CefRefPtr<CefTestPage> third = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->GetBrowser()->GetIdentifier(), handler_->GetMainBrowserId());
    ASSERT_GT(third->Query("q7_msg_relogin"), 0);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return g_messages.Count(laterMain, relogin) == 1; }, 10000));
    EXPECT_EQ(2, g_messages.Count(firstMain, relogin));

    CloseAndWait(third->GetBrowser());
    DestroyWindow(firstMain);
    DestroyWindow(laterMain);
}

TEST_F(ClientHandlerTest, WithoutBrowserContextTheBridgeStillAnswers) {
    ASSERT_EQ(nullptr, MainContext::Get());
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    ASSERT_GT(page->Query("nobody takes this"), 0);
    ASSERT_TRUE(page->WaitForAnswers(1));
    EXPECT_FALSE(page->Answers()[0].success);
    EXPECT_EQ(-1, page->Answers()[0].errorCode);
}

TEST_F(ClientHandlerTest, PopupsAndNewTabLinksBecomeNewTabsOfTheOwner) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    const size_t browsers = CefTestPage::Browsers().size();
    const size_t loads = page->Loads().size();

    page->OpenPopup("http://127.0.0.1/popup", "_blank");
    page->OpenLinkInNewTab("http://127.0.0.1/tab");
    page->OpenPopup("", "_blank");  // nothing to open: no new tab
    ASSERT_TRUE(FlushUiTasks());

    const std::vector<std::string> expected = {"http://127.0.0.1/popup", "http://127.0.0.1/tab"};
    EXPECT_EQ(expected, delegate_.Texts("newtab"));
    for (const Event& e : delegate_.Of("newtab"))
        EXPECT_EQ(page->GetBrowser()->GetIdentifier(), e.browserId);
    EXPECT_EQ(browsers, CefTestPage::Browsers().size());
    EXPECT_EQ(1u, handler_->GetBrowserList().size());
    // The page itself did not navigate either.
    EXPECT_EQ(loads, page->Loads().size());
}

TEST_F(ClientHandlerTest, NoContextMenuIsEverShown) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->OpenContextMenu(10, 10).empty());
    EXPECT_TRUE(page->OpenContextMenu(10, 10, "http://127.0.0.1/link").empty());
}

TEST_F(ClientHandlerTest, FailedLoadsShowTheErrorPageExceptAbortedAndMusicLinks) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    CefRefPtr<CefFrame> frame = page->GetBrowser()->GetMainFrame();

    // A music player's link the engine cannot load: the page stays.
    frame->LoadURL("spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    ASSERT_TRUE(page->WaitForLoads(2));
    EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, page->Loads()[1].errorCode);

    // A load that is stopped (aborted): the page stays.
    frame->LoadURL(site_.Url("/hold"));
    // The navigation starts on the UI thread; its request then reaches the site.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return page->IsLoading(); }, 10000));
    ASSERT_TRUE(site_.WaitForHeld(1));
    page->GetBrowser()->StopLoad();
    ASSERT_TRUE(page->WaitForLoads(3));
    EXPECT_EQ(ERR_ABORTED, page->Loads()[2].errorCode);
    site_.ReleaseGate();

    // A host that does not resolve: the error page names the error.
    frame->LoadURL("http://nonexistent-host.invalid/");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return Contains(page->Content(), "ERR_NAME_NOT_RESOLVED"); }, 30000))
        << page->Content();
    EXPECT_TRUE(Contains(page->Content(), "ERR_NAME_NOT_RESOLVED (-105)")) << page->Content();
    EXPECT_TRUE(Contains(page->Content(), "nonexistent-host.invalid"));

    // Nothing was shown for the two ignored failures: the error page is the
    // first page after the site's.
    const std::vector<CefTestLoadResult> loads = page->Loads();
    ASSERT_EQ(5u, loads.size());
    EXPECT_EQ("http://nonexistent-host.invalid/", loads[3].url);
    EXPECT_EQ(ERR_NAME_NOT_RESOLVED, loads[3].errorCode);
    EXPECT_TRUE(loads[4].ok);
    EXPECT_EQ(0u, loads[4].url.rfind("data:text/html", 0)) << loads[4].url;

    // Another scheme the engine does not handle is an error like any other.
    frame->LoadURL("itunes:album/1");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return Contains(page->Content(), "ERR_UNKNOWN_URL_SCHEME (-302)"); }))
        << page->Content();
}

TEST_F(ClientHandlerTest, ACertificateErrorShowsTheErrorPageInTheMainFrame) {
    jov::testing::ScopedEnv noCa("JOV_HTTP_CA_FILE", "");
    LoopbackHttpServer secure(LoopbackHttpServer::Scheme::Https);
    secure.Http().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>secure</title></head></html>", "text/html");
    });
    secure.Start();
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);

    page->GetBrowser()->GetMainFrame()->LoadURL(secure.Url("/"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return Contains(page->Content(), "Certificate Error!"); }, 20000))
        << page->Content();
    EXPECT_TRUE(Contains(page->Content(), "ERR_CERT_")) << page->Content();
    EXPECT_FALSE(Contains(page->Content(), "secure</title>"));
}

class DownloadTest : public ClientHandlerTest {
protected:
    void SetUp() override {
        root_ = jov::client::testing::NewTempFolder("jov-download-");
        ASSERT_FALSE(root_.empty());
        std::filesystem::create_directories(root_ + "/Documents");
        documents_ = std::make_unique<jov::testing::ScopedEnv>("XDG_DOCUMENTS_DIR", root_ + "/Documents");
        ClientHandlerTest::SetUp();
    }
    void TearDown() override {
        ClientHandlerTest::TearDown();
        documents_.reset();
        if (!root_.empty())
            jov::testing::RemoveTree(root_);
    }

    std::string root_;
    std::unique_ptr<jov::testing::ScopedEnv> documents_;
};

// Records the path a download is continued to.
class RecordingDownloadCallback : public CefBeforeDownloadCallback {
public:
    void Continue(const CefString& downloadPath, bool dialog) override {
        path = downloadPath.ToString();
        showDialog = dialog;
        ++calls;
    }
    std::string path;
    bool showDialog = false;
    int calls = 0;
};

TEST_F(DownloadTest, AFinishedDownloadLandsInDocumentsAndIsAnnounced) {
    MainContext context(CommandLine(), nullptr, true);
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);

    page->StartDownload(site_.Url("/file?name=report.txt"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !page->ExecutedScripts().empty(); }, 20000));
    const std::string path = root_ + "/Documents/report.txt";
    EXPECT_EQ("file bytes", jov::testing::Read(path));
    const std::string script = page->ExecutedScripts().back();
    EXPECT_TRUE(Contains(script, "alert(")) << script;
    EXPECT_TRUE(Contains(script, "文件【" + path + "】 下载完成！")) << script;
}

// No question is asked before the engine renames its ".part" file over the
// target, so a name already in use gets a number instead.
TEST_F(DownloadTest, AnExistingFileIsNeverReplaced) {
    MainContext context(CommandLine(), nullptr, true);
    const std::string documents = root_ + "/Documents/";
    jov::testing::Write(documents + "report.txt", "old content");

    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/file?name=report.txt"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !page->ExecutedScripts().empty(); }, 20000));
    EXPECT_EQ("old content", jov::testing::Read(documents + "report.txt"));
    const std::string saved = documents + "report (1).txt";
    EXPECT_EQ("file bytes", jov::testing::Read(saved));
    const std::string script = page->ExecutedScripts().back();
    EXPECT_TRUE(Contains(script, "文件【" + saved + "】 下载完成！")) << script;

    // A name is taken by the file, by an unfinished download of it, or by
    // anything else there; the first free number wins.
    jov::testing::Write(documents + "notes.txt.part", "partial");
    jov::testing::Write(documents + "data", "x");
    jov::testing::Write(documents + "data (1)", "x");
    std::filesystem::create_directory(documents + "photo.png");
    struct Case {
        const char* suggested;
        std::string expected;
    } cases[] = {
        {"report.txt", documents + "report (2).txt"},
        {"notes.txt", documents + "notes (1).txt"},
        {"data", documents + "data (2)"},
        {"photo.png", documents + "photo (1).png"},
        {"fresh.txt", documents + "fresh.txt"},
    };
    for (const Case& c : cases) {
        CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
        EXPECT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, c.suggested, callback.get())) << c.suggested;
        EXPECT_EQ(c.expected, callback->path) << c.suggested;
    }
}

// The engine creates its ".part" file only later, on its download thread:
// a name chosen for a running download stays taken until it ends.
TEST_F(DownloadTest, DownloadsOfOneNameNeverShareAFile) {
    MainContext context(CommandLine(), nullptr, true);
    const std::string documents = root_ + "/Documents/";
    CefRefPtr<RecordingDownloadCallback> first = new RecordingDownloadCallback();
    CefRefPtr<RecordingDownloadCallback> second = new RecordingDownloadCallback();
    ASSERT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, "same.bin", first.get()));
    ASSERT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, "same.bin", second.get()));
    EXPECT_EQ(documents + "same.bin", first->path);
    EXPECT_EQ(documents + "same (1).bin", second->path);

    // Through the engine: both questions may be queued before either file
    // exists; each download still ends in a whole file of its own.
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/file?name=twice.bin"));
    page->StartDownload(site_.Url("/file?name=twice.bin"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return page->ExecutedScripts().size() >= 2; }, 20000));
    EXPECT_EQ("file bytes", jov::testing::Read(documents + "twice.bin"));
    EXPECT_EQ("file bytes", jov::testing::Read(documents + "twice (1).bin"));
}

// The client handler, counting the ends of downloads it hears of.
class EndCountingHandler : public ClientHandler {
public:
    using ClientHandler::ClientHandler;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback> callback) override {
        ClientHandler::OnDownloadUpdated(browser, item, callback);
        if (item && (item->IsComplete() || item->IsCanceled() || item->IsInterrupted()))
            ++ends;
    }
    std::atomic<int> ends{0};
};

// Closing a browser cuts its downloads; the name a cut download had is free
// again once it has ended (the next download of it does not get a number).
TEST_F(DownloadTest, ADownloadCutByClosingItsBrowserFreesItsName) {
    MainContext context(CommandLine(), nullptr, true);
    const std::string documents = root_ + "/Documents/";
    CefRefPtr<EndCountingHandler> counting = new EndCountingHandler(&delegate_, L"");
    handler_->DetachDelegate();
    handler_ = counting.get();

    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/stalled?name=r.txt"));
    ASSERT_TRUE(site_.WaitForHeld(1));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return std::filesystem::exists(documents + "r.txt.part"); }, 10000));

    ASSERT_TRUE(CloseAndWait(page->GetBrowser()));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return counting->ends == 1; }, 10000));
    EXPECT_FALSE(std::filesystem::exists(documents + "r.txt.part"));
    EXPECT_FALSE(std::filesystem::exists(documents + "r.txt"));

    CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
    ASSERT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, "r.txt", callback.get()));
    EXPECT_EQ(documents + "r.txt", callback->path);
}

// A suggestion too long for a file name (with its number and ".part") is
// shortened, never inside a character, instead of failing.
TEST_F(DownloadTest, ALongNameIsShortenedToFit) {
    MainContext context(CommandLine(), nullptr, true);
    const std::string documents = root_ + "/Documents/";
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "文";
    for (const std::string& name : {std::string(300, 'x') + ".txt", wide + ".txt", std::string(250, 'y')}) {
        CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
        ASSERT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, name, callback.get())) << name.size();
        const std::filesystem::path chosen(callback->path);
        EXPECT_EQ(documents, chosen.parent_path().string() + "/");
        const std::string file = chosen.filename().string();
        EXPECT_LE(file.size() + std::string(" (10000).part").size(), 255u) << file;
        EXPECT_EQ(name.substr(name.size() - 4) == ".txt", file.size() > 4 && file.substr(file.size() - 4) == ".txt")
            << file;
        EXPECT_EQ(name.substr(0, 3), file.substr(0, 3));
        // Valid UTF-8 throughout: a cut character would not survive the round trip.
        EXPECT_EQ(file, CefString(CefString(file).ToWString()).ToString()) << file;
    }

    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/file?name=" + std::string(280, 'z') + ".bin"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !page->ExecutedScripts().empty(); }, 20000));
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(documents)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("zzz", 0) == 0 && file.size() > 4 && file.substr(file.size() - 4) == ".bin") {
            found = true;
            EXPECT_EQ("file bytes", jov::testing::Read(entry.path().string()));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(DownloadTest, OnlyTheBaseNameOfTheSuggestionCounts) {
    MainContext context(CommandLine(), nullptr, true);
    const std::string documents = root_ + "/Documents/";
    struct Case {
        const char* suggested;
        std::string expected;
    } cases[] = {
        {"report.txt", documents + "report.txt"},
        {"../../evil.txt", documents + "evil.txt"},
        {"sub/dir/name.bin", documents + "name.bin"},
        {"..\\..\\win.txt", documents + "win.txt"},
    };
    for (const Case& c : cases) {
        CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
        EXPECT_TRUE(handler_->OnBeforeDownload(nullptr, nullptr, c.suggested, callback.get())) << c.suggested;
        EXPECT_EQ(1, callback->calls) << c.suggested;
        EXPECT_EQ(c.expected, callback->path) << c.suggested;
        EXPECT_TRUE(callback->showDialog);
    }
    // No usable name: not continued, so the engine cancels it.
    CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
    EXPECT_FALSE(handler_->OnBeforeDownload(nullptr, nullptr, "../", callback.get()));
    EXPECT_EQ(0, callback->calls);

    // The whole way through the engine, with a hostile suggestion.
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/file?name=../../outside.txt"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !page->ExecutedScripts().empty(); }, 20000));
    EXPECT_EQ("file bytes", jov::testing::Read(documents + "outside.txt"));
    EXPECT_FALSE(jov::testing::Exists(root_ + "/outside.txt"));
}

TEST_F(DownloadTest, WithoutBrowserContextTheDownloadIsCancelled) {
    ASSERT_EQ(nullptr, MainContext::Get());
    LogCapture log;
    CefRefPtr<RecordingDownloadCallback> callback = new RecordingDownloadCallback();
    EXPECT_FALSE(handler_->OnBeforeDownload(nullptr, nullptr, "report.txt", callback.get()));
    EXPECT_EQ(0, callback->calls);
    EXPECT_TRUE(log.Contains("no download path"));

    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->StartDownload(site_.Url("/file?name=report.txt"));
    // The site answered and the engine asked: the cancel has been reported
    // once the next UI task has run after the request was recorded.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return log.Matching("no download path").size() == 2; }, 20000));
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_TRUE(page->ExecutedScripts().empty());
    EXPECT_FALSE(jov::testing::Exists(root_ + "/Documents/report.txt"));
}

TEST_F(ClientHandlerTest, NotificationsFromOtherThreadsArriveOnTheUiThread) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    CefRefPtr<CefBrowser> browser = page->GetBrowser();
    const std::thread::id ui = std::this_thread::get_id();
    const size_t titles = delegate_.Count("title");

    std::thread worker([&] {
        handler_->OnTitleChange(browser, "from a worker");
        handler_->OnFullscreenModeChange(browser, true);
        handler_->OnOpenURLFromTab(browser, browser->GetMainFrame(), "http://127.0.0.1/worker", CEF_WOD_NEW_FOREGROUND_TAB,
                                   true);
        CefRefPtr<CefDragData> drag = CefDragData::Create();
        drag->SetLinkURL("http://127.0.0.1/dragged");
        handler_->OnDragEnter(browser, drag, DRAG_OPERATION_LINK);
    });
    worker.join();
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("dragged") == 1; }, 10000));

    const std::vector<std::string> titleTexts = delegate_.Texts("title");
    ASSERT_EQ(titles + 1, titleTexts.size());
    EXPECT_EQ("from a worker", titleTexts.back());
    EXPECT_EQ(1u, delegate_.Count("fullscreen"));
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/worker"}, delegate_.Texts("newtab"));
    for (const Event& e : delegate_.Events())
        EXPECT_EQ(ui, e.thread) << e.kind;
}

// A notification posted from another thread keeps the handler alive by itself
// and does not reach a delegate detached before it runs.
TEST_F(ClientHandlerTest, PostedNotificationsOutliveTheWindowAndRespectTheDetach) {
    RecordingDelegate other;
    CefRefPtr<ClientHandler> handler = new ClientHandler(&other, L"");
    std::thread worker([&] {
        handler->OnTitleChange(nullptr, "late");
        handler->OnFullscreenModeChange(nullptr, true);
    });
    worker.join();
    handler->DetachDelegate();  // on the UI thread: at once
    handler = nullptr;          // the posted tasks hold the last references
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_TRUE(other.Events().empty());

    // Detached from another thread: effective once the UI thread ran it.
    RecordingDelegate third;
    CefRefPtr<ClientHandler> detached = new ClientHandler(&third, L"");
    std::thread detacher([&] { detached->DetachDelegate(); });
    detacher.join();
    ASSERT_TRUE(FlushUiTasks());
    detached->OnTitleChange(nullptr, "after");
    detached->OnLoadStart(nullptr, nullptr, TT_LINK);
    EXPECT_TRUE(third.Events().empty());
}

// Without a UI thread (engine not started or already shut down) nothing can
// run a posted detach: it takes effect at once, with no warning.
TEST(ClientHandlerWithoutEngineTest, DetachTakesEffectAtOnce) {
    ASSERT_FALSE(CefCurrentlyOn(TID_UI));
    LogCapture log;
    RecordingDelegate delegate;
    CefRefPtr<ClientHandler> handler = new ClientHandler(&delegate, L"");
    handler->DetachDelegate();
    handler->OnLoadStart(nullptr, nullptr, TT_LINK);  // reaches the delegate directly, on any thread
    EXPECT_TRUE(delegate.Events().empty());
    EXPECT_FALSE(log.Contains("could not be passed"));
}

TEST_F(ClientHandlerTest, DisplayAndLoadNotificationsReachTheDelegate) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    const int id = page->GetBrowser()->GetIdentifier();
    EXPECT_EQ(std::vector<std::string>{site_.Url("/page")}, delegate_.Texts("address"));
    EXPECT_GE(delegate_.Count("loading"), 2u);
    EXPECT_TRUE(delegate_.Of("loading").front().flag);
    EXPECT_FALSE(delegate_.Of("loading").back().flag);
    ASSERT_EQ(1u, delegate_.Count("loadstart"));
    EXPECT_TRUE(delegate_.Of("loadstart")[0].flag);
    EXPECT_EQ(id, delegate_.Of("loadstart")[0].browserId);

    // A sub-frame's address is not the browser's address.
    page->AddFrame("ads", site_.Url("/page?frame=1"));
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("loadstart") == 2; }, 10000));
    EXPECT_FALSE(delegate_.Of("loadstart")[1].flag);
    EXPECT_EQ(1u, delegate_.Count("address"));

    page->SetTitle("new title");
    page->RequestFullscreen(true);
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ("new title", delegate_.Texts("title").back());
    ASSERT_EQ(1u, delegate_.Count("fullscreen"));
    EXPECT_TRUE(delegate_.Of("fullscreen")[0].flag);
    EXPECT_EQ(0u, delegate_.Count("reserved"));
}

TEST_F(ClientHandlerTest, ADraggedLinkGoesToTheOwnerAndTheDragIsCancelled) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->DragLink("http://127.0.0.1/dragged"));
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/dragged"}, delegate_.Texts("dragged"));

    // A drag that may not link is the engine's to handle.
    EXPECT_TRUE(page->DragLink("http://127.0.0.1/copied", DRAG_OPERATION_COPY));
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ(1u, delegate_.Count("dragged"));
    EXPECT_EQ(1u, page->Loads().size());
}

TEST_F(ClientHandlerTest, ABeforeUnloadQuestionDoesNotHoldTheClose) {
    CefRefPtr<CefTestPage> page = OpenPage(site_.Url("/page"));
    ASSERT_TRUE(page);
    page->SetBeforeUnloadMessage("Leave this page?");
    page->GetBrowser()->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("destroyed") == 1; }, 10000));
    EXPECT_TRUE(page->Dialogs().empty());
    EXPECT_EQ(1u, delegate_.Count("closing"));
}

// DoClose posts WM_CLOSE to the browser's window; the engine destroys that
// window right away, so the close runs once and completes, however started.
TEST_F(ClientHandlerTest, ClosingRunsOnceAndCompletes) {
    CefRefPtr<CefBrowser> byHost = Open("about:blank");
    CefRefPtr<CefBrowser> byMessage = Open("about:blank");
    CefRefPtr<CefBrowser> byParent = Open("about:blank");
    ASSERT_TRUE(byHost && byMessage && byParent);
    const HWND hostWindow = byHost->GetHost()->GetWindowHandle();
    const HWND messageWindow = byMessage->GetHost()->GetWindowHandle();
    ASSERT_TRUE(hostWindow && messageWindow);

    byHost->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("closed") == 1; }, 10000));
    EXPECT_FALSE(IsWindow(hostWindow));

    PostMessageW(messageWindow, WM_CLOSE, 0, 0);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("closed") == 2; }, 10000));
    EXPECT_FALSE(IsWindow(messageWindow));

    DestroyWindow(parent_);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return delegate_.Count("destroyed") == 1; }, 10000));
    ASSERT_TRUE(FlushUiTasks());
    EXPECT_EQ(3u, delegate_.Count("closing"));
    EXPECT_EQ(3u, delegate_.Count("closed"));
    EXPECT_TRUE(CefTestPage::Browsers().empty());
    EXPECT_FALSE(byHost->IsValid());
}

TEST_F(ClientHandlerTest, EngineDefaultsAreKept) {
    EXPECT_FALSE(handler_->OnCursorChange(nullptr, nullptr, CT_HAND, CefCursorInfo()));
    EXPECT_TRUE(handler_->CanDownload(nullptr, "http://127.0.0.1/x", "GET"));
    bool disableDefault = false;
    EXPECT_EQ(nullptr, handler_->GetResourceRequestHandler(nullptr, nullptr, nullptr, true, false, "", disableDefault));
    EXPECT_EQ(nullptr, handler_->GetAudioHandler());
    EXPECT_EQ(nullptr, handler_->GetRenderHandler());
    EXPECT_EQ(nullptr, handler_->GetFocusHandler());
    // The router is not there before the first browser: nothing is taken.
    EXPECT_FALSE(handler_->OnProcessMessageReceived(nullptr, nullptr, PID_RENDERER, nullptr));
}

class CursorSwitchTest : public ClientHandlerTest {
protected:
    std::wstring Switches() const override { return L"--mouse-cursor-change-disabled"; }
};

TEST_F(CursorSwitchTest, TheSwitchSuppressesCursorChanges) {
    EXPECT_TRUE(handler_->OnCursorChange(nullptr, nullptr, CT_HAND, CefCursorInfo()));
}

}  // namespace
