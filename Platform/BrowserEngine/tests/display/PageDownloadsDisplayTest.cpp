// Downloads the page engine starts itself (here a frame's attachment), on a
// real desktop: they go through the client's download handler as the main
// frame's downloads do, never write over anything at the path the handler
// chose, and end with their browser, at their limits and at shut-down, the
// end always heard.
#include <unistd.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "VirtualDisplay.h"

namespace engine_test {
namespace {

class PageDownloadsTest : public EngineTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        EngineTest::SetUp();
        ShowWindow(parent, SW_SHOW);
        ServePages(server);
        // The page whose frame starts a download by itself.
        server.Http().Get("/start", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head><title>started</title></head><body><iframe src=\"" +
                                req.get_param_value("target") + "\"></iframe></body></html>",
                            "text/html");
        });
        // Sends more than the page engine looks at before it decides what a
        // reply is, then stalls until the gate opens.
        server.Http().Get("/stalling.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"stalling.bin\"");
            res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write(std::string(4096, 's').data(), 4096);
                server.HoldAtGate();
                return false;
            });
        });
        server.Start();
        client = new RecordingClient();
        client->downloadFolder = P("downloads");
        std::filesystem::create_directories(client->downloadFolder);
    }

    // Opens the page whose frame downloads `target` (a path of the server).
    void Start(const std::string& target) {
        browser = Open(client, server.Url("/start?target=" + target));
        ASSERT_TRUE(browser);
        page = CefTestPage::Of(browser);
    }
    bool WaitForEnd(const std::string& event, int timeoutMs = 20000) {
        return CefTestPage::WaitUntil([&] { return client->Count(event) > 0; }, timeoutMs);
    }

    LoopbackHttpServer server;
    CefRefPtr<RecordingClient> client;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefTestPage> page;
};

// The handler here names its path as it is ("report.bin" in its folder): when
// something is there already, or at "<path>.part", the page engine's download
// is interrupted and what was there stays as it was.
TEST_F(PageDownloadsTest, APathThatIsTakenIsNeverWrittenOver) {
    const char* takenBy[] = {"file", "link", "part file", "part link"};
    const std::string folder = client->downloadFolder;
    const std::string canary = P("canary.txt");
    size_t closed = 0;
    for (const std::string taken : takenBy) {
        SCOPED_TRACE(taken);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        File("canary.txt", "keep me");
        const std::string at = folder + "/report.bin" + (taken.rfind("part", 0) == 0 ? ".part" : "");
        const bool link = taken.find("link") != std::string::npos;
        if (link) ASSERT_EQ(0, ::symlink(canary.c_str(), at.c_str()));
        else jov::testing::Write(at, "keep me");

        client->events.clear();
        Start("/file.bin");
        ASSERT_TRUE(WaitForEnd("Download")) << ::testing::PrintToString(client->events);
        EXPECT_EQ(client->Only({"BeforeDownload", "Download"}),
                  (std::vector<std::string>{"BeforeDownload report.bin", "DownloadInterrupted"}));
        EXPECT_EQ("keep me", jov::testing::Read(canary));
        EXPECT_EQ(link, std::filesystem::is_symlink(at));
        if (!link) EXPECT_EQ("keep me", jov::testing::Read(at));
        // Nothing else was left in the folder.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}));
        browser->GetHost()->CloseBrowser(true);
        ++closed;
        ASSERT_TRUE(CefTestPage::WaitUntil([&] { return client->closed.size() == closed; }));
    }
}

// A frame's download: the handler is asked, the bytes arrive at its path, and
// nothing of the download is left beside the file.
TEST_F(PageDownloadsTest, AFramesDownloadGoesThroughTheHandlerToAFile) {
    Start("/file.bin");
    ASSERT_TRUE(WaitForEnd("DownloadComplete")) << ::testing::PrintToString(client->events);
    const std::string file = client->downloadFolder + "/report.bin";
    EXPECT_EQ(client->Only({"BeforeDownload", "Download"}),
              (std::vector<std::string>{"BeforeDownload report.bin", "DownloadComplete " + file}));
    EXPECT_EQ(std::string(200000, 'z'), jov::testing::Read(file));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(client->downloadFolder), {}));
    ASSERT_EQ(1u, page->Downloads().size());
    EXPECT_EQ("complete", page->Downloads()[0].outcome);
    EXPECT_EQ(file, page->Downloads()[0].path);
}

// A client that takes no download: the page engine writes nothing anywhere.
TEST_F(PageDownloadsTest, ADownloadTheHandlerDoesNotTakeWritesNothing) {
    client->downloadFolder.clear();
    Start("/file.bin");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !page->Downloads().empty(); }, 20000));
    EXPECT_EQ("refused", page->Downloads()[0].outcome);
    EXPECT_TRUE(client->Has("BeforeDownload report.bin"));
    EXPECT_EQ(0u, client->Count("Download"));
}

// The end of a download the handler took is heard however it ends: with its
// browser, and at shut-down; its unfinished bytes are gone then.
TEST_F(PageDownloadsTest, ThePageEnginesDownloadsEndWithTheirBrowserAndTheEngine) {
    const std::string part = client->downloadFolder + "/stalling.bin.part";
    Start("/stalling.bin");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return jov::testing::Exists(part); }, 20000));
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitForEnd("DownloadCanceled"));
    EXPECT_FALSE(jov::testing::Exists(part));

    client->events.clear();
    Start("/stalling.bin");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return jov::testing::Exists(part); }, 20000));
    CefShutdown();
    EXPECT_TRUE(client->Has("DownloadCanceled"));
    EXPECT_FALSE(jov::testing::Exists(part));
    server.ReleaseGate();
}

// The page engine's downloads keep the engine's limits: one that stays under
// the slowest speed for long enough is interrupted.
class SlowPageDownloadsTest : public PageDownloadsTest {
protected:
    CefSettings Settings() override {
        CefSettings settings = QuietSettings();
        settings.download_low_speed_bytes_per_second = 1024;
        settings.download_low_speed_seconds = 2;
        return settings;
    }
};

TEST_F(SlowPageDownloadsTest, AStalledDownloadIsInterrupted) {
    Start("/stalling.bin");
    ASSERT_TRUE(WaitForEnd("DownloadInterrupted")) << ::testing::PrintToString(client->events);
    EXPECT_FALSE(jov::testing::Exists(client->downloadFolder + "/stalling.bin.part"));
    EXPECT_FALSE(jov::testing::Exists(client->downloadFolder + "/stalling.bin"));
    server.ReleaseGate();
}

}  // namespace
}  // namespace engine_test
