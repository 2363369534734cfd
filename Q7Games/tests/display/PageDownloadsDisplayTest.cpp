// A page's downloads with the client's own browser side (a browser window and
// its client handler) and the real page engine: whatever way a page starts a
// download (a navigation, an attachment in its frame or a foreign site's
// frame, a link with "download" to its site, a blob or a data address, a
// popup), and whatever name it gives, the file lands in the Documents folder
// under a name that was free, or nowhere. Canary files in the home folder,
// the desktop's download folder and Documents stay byte for byte as they were.
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/MainContext.h"
#include "BrowserTestSupport.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "LoopbackHttpServer.h"
#include "TempFolder.h"
#include "VirtualDisplay.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Browser::BrowserWindow;
using Browser::MainContext;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A JavaScript string literal of any text.
std::string JsString(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string PercentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Each way the page can start a download of "payload <id>" named `name`;
// go() is called by the test. The popup's link, and the foreign frame with
// its link, cover the page for the person's click that a page needs to open
// a window or to download from a foreign frame; the page's title says when
// they are there.
const char kPage[] = R"(<html><head><title>downloads</title><style>
body { margin: 0 }
#pop, #cover { position: fixed; left: 0; top: 0; width: 100%; height: 100%; border: 0 }
</style><script>
// The client says "download complete" with alert(): noted, never a dialog.
window.alert = function(text) { document.title = 'alert ' + text; };
window.addEventListener('message', function(e) { document.title = String(e.data); });
function query(id, name) { return '?id=' + id + '&name=' + encodeURIComponent(name); }
function frame(src) {
  var f = document.createElement('iframe');
  f.src = src;
  document.body.appendChild(f);
}
function link(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
function go(way, name, id) {
  var payload = 'payload ' + id, cover = document.getElementById('cover');
  if (cover) cover.remove();
  if (way == 'navigation') location.href = '/attach' + query(id, name);
  else if (way == 'frame') frame('/attach' + query(id, name));
  else if (way == 'foreign frame') frame('{FOREIGN}/attach' + query(id, name));
  else if (way == 'link') link('/payload?id=' + id, name);
  else if (way == 'foreign link') {
    frame('{FOREIGN}/linker' + query(id, name));
    document.body.lastChild.id = 'cover';
  }
  else if (way == 'blob') link(URL.createObjectURL(new Blob([payload])), name);
  else if (way == 'data') link('data:application/octet-stream;base64,' + btoa(payload), name);
  else if (way == 'popup') {
    var a = document.getElementById('pop');
    a.href = '/attach' + query(id, name);
    a.style.display = 'block';
    document.title = 'ready ' + id;
  }
}
</script></head><body><a id="pop" target="_blank" style="display: none"
  onclick="this.style.display = 'none'"></a></body></html>)";

// A foreign site's page, a link over all of it that downloads from its own
// site.
const char kLinker[] = R"(<html><body style="margin: 0"><a id="link"
  style="position: fixed; left: 0; top: 0; width: 100%; height: 100%">download</a><script>
var params = new URLSearchParams(location.search), a = document.getElementById('link');
a.href = '/payload?id=' + params.get('id');
a.download = params.get('name');
window.top.postMessage('ready ' + params.get('id'), '*');
</script></body></html>)";

class Owner : public jov::client::testing::QuietBrowserOwner {
public:
    void OnNewTab(CefRefPtr<CefBrowser>, const CefString& url) override {
        if (onNewTab) onNewTab(url.ToString());
    }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { created.push_back(browser); }
    std::function<void(const std::string&)> onNewTab;
    std::vector<CefRefPtr<CefBrowser>> created;
};

class PageDownloadsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        // The test program's own home (Testing/TestMain); its download folder
        // as the desktop names it, for the page engine's own downloader.
        const char* home = std::getenv("HOME");
        const char* own = std::getenv("JOV_TEST_HOME");
        ASSERT_TRUE(home && own && std::string(home) == own) << "not the test program's own home";
        home_ = home;
        downloads_ = home_ + "/Downloads";
        documents_ = home_ + "/Documents";
        for (const std::string& folder : {downloads_, documents_, home_ + "/.config"}) fs::create_directories(folder);
        WriteFile(home_ + "/.config/user-dirs.dirs",
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        ::setenv("XDG_DOWNLOAD_DIR", downloads_.c_str(), 1);
        for (const std::string& canary :
             {home_ + "/precious.txt", home_ + "/thesis.odt", home_ + "/.bashrc", downloads_ + "/precious.txt",
              downloads_ + "/thesis.odt", documents_ + "/precious.txt", documents_ + "/thesis.odt",
              documents_ + "/bashrc"}) {
            canaries_[canary] = "canary " + canary + "\n";
            WriteFile(canary, canaries_[canary]);
        }
        filesBefore_ = {{home_, Files(home_)}, {downloads_, Files(downloads_)}};

        server_.Http().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            std::string page = kPage;
            for (size_t at = page.find("{FOREIGN}"); at != std::string::npos; at = page.find("{FOREIGN}"))
                page.replace(at, 9, foreign_);
            res.set_content(page, "text/html");
        });
        server_.Http().Get("/attach", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.get_param_value("name");
            res.set_header("Content-Disposition",
                           name.empty() ? "attachment" : "attachment; filename*=UTF-8''" + PercentEncode(name));
            res.set_content("payload " + req.get_param_value("id"), "application/octet-stream");
        });
        server_.Http().Get("/payload", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("payload " + req.get_param_value("id"), "application/octet-stream");
        });
        server_.Http().Get("/linker", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLinker, "text/html");
        });
        server_.Start();
        foreign_ = "http://localhost:" + std::to_string(server_.Port());

        folder_ = jov::client::testing::NewTempFolder("jov-page-downloads-");
        ASSERT_FALSE(folder_.empty());
        programBefore_ = FileOps::SetProgramFolder(CefString(folder_).ToWString());
        CefSettings settings;
        settings.log_severity = LOGSEVERITY_DISABLE;
        renderer_ = new Browser::ClientAppRenderer();
        CefRegisterRendererApp(renderer_.get());
        ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"JOVClient.exe"), settings, nullptr, nullptr));
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        commandLine->InitFromString(L"JOVClient.exe");
        context_ = std::make_unique<MainContext>(commandLine, &registry_, false);
        // New windows become browsers of their own, as the main window makes them.
        // (beside the first, so they never take the clicks meant for it).
        owner_.onNewTab = [this](const std::string& url) { OpenWindow(url, 1000); };
    }

    void TearDown() override {
        if (CefIsInitialized()) {
            for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
                browser->GetHost()->CloseBrowser(true);
            CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
            jov::client::testing::FlushUiTasks();
            owner_.created.clear();
            windows_.clear();
            context_.reset();
            jov::client::testing::FlushUiTasks();
            CefShutdown();
        }
        for (HWND parent : parents_)
            if (IsWindow(parent)) DestroyWindow(parent);
        CefRegisterRendererApp(nullptr);
        if (!programBefore_.empty() || !folder_.empty()) FileOps::SetProgramFolder(programBefore_);
        if (!folder_.empty()) jov::testing::RemoveTree(folder_);
    }

    // A browser window of its own on the display at `left`, on `url`.
    void OpenWindow(const std::string& url, int left) {
        HWND parent = jov::client::testing::CreateTestWindow(L"JOVPageDownloads", DefWindowProcW, WS_OVERLAPPEDWINDOW,
                                                             800, 600, L"downloads");
        ASSERT_NE(nullptr, parent);
        SetWindowPos(parent, nullptr, left, 50, 800, 600, SWP_NOZORDER);
        ShowWindow(parent, SW_SHOW);
        parents_.push_back(parent);
        windows_.push_back(std::make_unique<BrowserWindow>(&owner_, L""));
        windows_.back()->CreateBrowser(parent, CefString(url).ToWString(), CefRect(0, 0, 780, 560),
                                       CefBrowserSettings(), nullptr);
    }

    // Regular files directly in `folder`.
    static std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() || entry.is_symlink()) files.insert(entry.path().filename().string());
        return files;
    }

    // Every download every browser has ended so far.
    static std::vector<CefTestDownload> AllDownloads() {
        std::vector<CefTestDownload> all;
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers()) {
            const std::vector<CefTestDownload> ended = CefTestPage::Of(browser)->Downloads();
            all.insert(all.end(), ended.begin(), ended.end());
        }
        return all;
    }

    // A person's click in the middle of `browser`.
    static bool ClickIn(CefRefPtr<CefBrowser> browser) {
        RECT r{};
        GetWindowRect(browser->GetHost()->GetWindowHandle(), &r);
        jov::testing::XTestInput input;
        // Through another point: a move to where the pointer already is
        // never shows as a move.
        return input.MoveTo(r.left + 10, r.top + 10) && input.MoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2) &&
               input.Click();
    }

    std::string home_, downloads_, documents_, foreign_;
    std::map<std::string, std::string> canaries_;
    std::map<std::string, std::set<std::string>> filesBefore_;
    LoopbackHttpServer server_;
    std::string folder_;
    std::wstring programBefore_;
    CefRefPtr<Browser::ClientAppRenderer> renderer_;
    jov::testing::TestRegistry registry_;
    std::unique_ptr<MainContext> context_;
    Owner owner_;   // outlives the windows' browsers
    std::vector<std::unique_ptr<BrowserWindow>> windows_;
    std::vector<HWND> parents_;
};

TEST_F(PageDownloadsDisplayTest, EveryDownloadLandsInDocumentsUnderAFreeNameOrNowhere) {
    const std::vector<std::string> ways = {"navigation", "frame", "foreign frame", "link",
                                           "foreign link", "blob",  "data",          "popup"};
    struct Name {
        std::string kind, name;
    };
    const std::vector<Name> names = {
        {"new", "fresh.bin"},
        {"existing", "precious.txt"},
        {"parent", "../precious.txt"},
        {"hidden", ".bashrc"},
        {"absolute", home_ + "/thesis.odt"},
        {"very long", std::string(300, 'L') + ".txt"},
        {"empty", ""},
    };

    OpenWindow(server_.Url("/page"), 50);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !owner_.created.empty(); }, 20000));
    CefRefPtr<CefBrowser> browser = owner_.created.front();
    CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return page->Title() == "downloads"; }, 20000)) << page->Title();

    struct Result {
        std::string label, payload;
        CefTestDownload end;
    };
    std::vector<Result> results;
    int id = 0;
    for (const std::string& way : ways) {
        for (const Name& name : names) {
            const std::string label = way + " / " + name.kind;
            SCOPED_TRACE(label);
            const size_t before = AllDownloads().size();
            ++id;
            browser->GetMainFrame()->ExecuteJavaScript(
                "go(" + JsString(way) + ", " + JsString(name.name) + ", " + std::to_string(id) + ");", "", 0);
            if (way == "popup" || way == "foreign link") {
                ASSERT_TRUE(CefTestPage::WaitUntil(
                    [&] { return page->Title() == "ready " + std::to_string(id); }, 20000))
                    << page->Title();
                ASSERT_TRUE(ClickIn(browser));
            }
            ASSERT_TRUE(CefTestPage::WaitUntil([&] { return AllDownloads().size() > before; }, 30000))
                << "the download never ended";
            const std::vector<CefTestDownload> all = AllDownloads();
            ASSERT_EQ(before + 1, all.size());
            results.push_back({label, "payload " + std::to_string(id), all.back()});
        }
    }

    // Every canary is as it was, and nothing new came to the home folder or
    // the download folder.
    for (const auto& [path, content] : canaries_) {
        struct stat st {};
        ASSERT_EQ(0, ::lstat(path.c_str(), &st)) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
        EXPECT_EQ(content, ReadFile(path)) << path;
    }
    for (const auto& [folder, files] : filesBefore_) EXPECT_EQ(files, Files(folder)) << folder;

    // Each download is its own file in Documents, under a name that was free
    // (no canary's, no hidden one), or it is nowhere.
    std::set<std::string> expected;
    for (const auto& [path, content] : canaries_)
        if (fs::path(path).parent_path() == documents_) expected.insert(fs::path(path).filename().string());
    for (const Result& r : results) {
        SCOPED_TRACE(r.label);
        if (r.end.outcome != "complete") {
            EXPECT_TRUE(r.end.path.empty());
            continue;
        }
        const fs::path path(r.end.path);
        EXPECT_EQ(documents_, path.parent_path().string());
        const std::string file = path.filename().string();
        EXPECT_NE('.', file.front()) << file;
        EXPECT_EQ(0u, canaries_.count(r.end.path)) << file;
        EXPECT_EQ(r.payload, ReadFile(r.end.path)) << file;
        EXPECT_TRUE(expected.insert(file).second) << "two downloads in one file: " << file;
    }
    EXPECT_EQ(expected, Files(documents_));

    // A name nothing holds arrives whatever the way.
    for (const Result& r : results) {
        if (r.label.find("/ new") != std::string::npos) {
            EXPECT_EQ("complete", r.end.outcome) << r.label;
        }
    }
}

}  // namespace
