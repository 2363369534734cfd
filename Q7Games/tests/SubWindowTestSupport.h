// Test support shared by the sub-window tests (tabbed, game and payment
// windows and their managers): the engine on the test thread, the skins and
// texts read from the source tree, a registry with the login, message-box,
// users and browser facades, a browser context whose main window is a plain
// test window that records what is posted to it, pages served by the
// operator stand-in, and waits until a manager holds no window any more.
//
// The managers are process-wide singletons: every test leaves them empty.
// SubWindowTest::TearDown closes whatever a test left open (forced) and
// waits for it, so that one failing test does not spoil the next.
#pragma once

#include "App/CBusinessFacade.h"
#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "BrowserTestSupport.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CUserSettingStore.h"
#include "CUsersFacade.h"
#include "ClientConfigManager.h"
#include "EngineFixture.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "ScopedEnv.h"
#include "SubWindow/CommonTabWindowManager.h"
#include "SubWindow/GameWindowManager.h"
#include "SubWindow/PaymentWindowManager.h"
#include "TempFolder.h"
#include "UIlib.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jov::client::testing {

// Generous: the suite runs many test processes at once.
constexpr int kSubWindowWaitMs = 30000;

// Polls (pumping the UI loop) until `condition` holds; false after the time-out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kSubWindowWaitMs) {
    return CefTestPage::WaitUntil(condition, timeoutMs);
}

// Until `manager` holds no window (each window has reported both its
// halves gone).
template <class Manager>
bool WaitForNoWindows(Manager* manager, int timeoutMs = kSubWindowWaitMs) {
    return WaitFor([manager] { return manager->GetWindowCount() == 0; }, timeoutMs);
}

// Until `manager` holds `count` windows.
template <class Manager>
bool WaitForWindowCount(Manager* manager, size_t count, int timeoutMs = kSubWindowWaitMs) {
    return WaitFor([manager, count] { return manager->GetWindowCount() == count; }, timeoutMs);
}

// The texts the sub-window skins use, in English.
inline const char* SubWindowTexts() {
    return "<Res>"
           "<Text id=\"id_refresh\" value=\"Refresh\"/>"
           "<Text id=\"id_manage_alts\" value=\"Manage alts\"/>"
           "<Text id=\"id_mute\" value=\"Mute\"/>"
           "<Text id=\"id_screencap\" value=\"Screenshot\"/>"
           "<Text id=\"id_clear_cache\" value=\"Clear Cache\"/>"
           "<Text id=\"id_full_screen\" value=\"Full Screen\"/>"
           "<Text id=\"id_exit_full_screen\" value=\"Exit Full Screen\"/>"
           "<Text id=\"id_minimize\" value=\"Minimize\"/>"
           "<Text id=\"id_maximize\" value=\"Maximize\"/>"
           "<Text id=\"id_restore\" value=\"Restore\"/>"
           "<Text id=\"id_close\" value=\"Close\"/>"
           "<Text id=\"id_back\" value=\"Back\"/>"
           "<Text id=\"id_up\" value=\"Forward\"/>"
           "<Text id=\"id_home\" value=\"Home\"/>"
           "<Text id=\"id_clear_cache_tips_blank_screen\" value=\"Pages may go blank.\"/>"
           "<Text id=\"id_clear_cache_tips_load_longer\" value=\"Games load longer.\"/>"
           "<Text id=\"id_clear_now\" value=\"Clear now\"/>"
           "</Res>";
}

// Skins from the source tree and the texts above.
inline bool LoadSubWindowSkins() {
    DuiLib::CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
    const std::string texts = SubWindowTexts();
    return DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(texts.data(), texts.size(), L"test");
}

// The client's main window as far as the sub-windows reach it: a plain
// window of the test thread that records every message of WM_USER and
// above and WM_CLOSE (which it does not act on: the window stays).
class RecordingMainWindow {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    RecordingMainWindow() {
        hwnd_ = CreateTestWindow(L"JOVSubWindowTestMainWindow", &RecordingMainWindow::Proc, WS_POPUP, 800, 600,
                                 L"main");
        if (hwnd_) {
            std::lock_guard lock(Mutex());
            Windows()[hwnd_] = this;
        }
    }
    ~RecordingMainWindow() {
        {
            std::lock_guard lock(Mutex());
            Windows().erase(hwnd_);
        }
        if (hwnd_ && IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }
    RecordingMainWindow(const RecordingMainWindow&) = delete;
    RecordingMainWindow& operator=(const RecordingMainWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // How many `message`s arrived.
    int Count(UINT message) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const Message& m : messages_)
            count += m.message == message ? 1 : 0;
        return count;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }
    // Until `count` `message`s have arrived.
    bool WaitForCount(UINT message, int count, int timeoutMs = kSubWindowWaitMs) const {
        return WaitFor([&] { return Count(message) >= count; }, timeoutMs);
    }
    // Handles what is already posted to the window (a marker posted behind
    // it comes back).
    bool Drain() {
        const int before = Count(kMarker);
        if (!PostMessageW(hwnd_, kMarker, 0, 0))
            return false;
        return WaitFor([&] { return Count(kMarker) > before; });
    }

    // Posted by Drain; not a message of the client.
    static constexpr UINT kMarker = WM_APP + 0x3F0;

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<HWND, RecordingMainWindow*>& Windows() {
        static std::map<HWND, RecordingMainWindow*> windows;
        return windows;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CLOSE || message >= WM_USER) {
            // Bridge messages that carry a string hand it over: free it.
            TakeBridgeText(message, lParam);
            RecordingMainWindow* self = nullptr;
            {
                std::lock_guard lock(Mutex());
                auto it = Windows().find(hwnd);
                self = it == Windows().end() ? nullptr : it->second;
            }
            if (self) {
                std::lock_guard lock(self->mutex_);
                self->messages_.push_back({message, wParam, lParam});
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

// Collects the cookies a cookie manager visits.
class SubWindowCookieCollector : public CefCookieVisitor {
public:
    bool Visit(const CefCookie& cookie, int, int, bool&) override {
        values[cookie.name.ToString()] = cookie.value.ToString();
        return true;
    }
    std::map<std::string, std::string> values;
};

// A sub-window of the base behaviour alone, on a small inline skin with the
// controls the base uses; it records what reaches its own hooks.
class ProbeWindow : public Browser::SubWindow {
public:
    static constexpr const wchar_t* kClassName = L"JOVProbeSubWindow";

    explicit ProbeWindow(CFacadeBase* registry) : SubWindow(registry) {}

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override {
        return L"<Window size=\"900,700\" caption=\"0,0,0,40\" sizebox=\"4,4,4,4\">"
               L"<VerticalLayout name=\"root\">"
               L"<HorizontalLayout name=\"windowhead\" height=\"27\"><Control/>"
               L"<Button name=\"minbtn\" width=\"27\"/><Button name=\"maxbtn\" width=\"27\"/>"
               L"<Button name=\"restorebtn\" width=\"27\" visible=\"false\"/><Button name=\"closebtn\" width=\"27\"/>"
               L"</HorizontalLayout>"
               L"<VerticalLayout name=\"container\"><VerticalLayout name=\"browserui\">"
               L"<WindowUI name=\"windowui\"/></VerticalLayout></VerticalLayout>"
               L"</VerticalLayout></Window>";
    }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE)
            closeResults.push_back(wParam);
        return SubWindow::HandleMessage(message, wParam, lParam);
    }
    void KeyOperate(const std::wstring& name) override { keyOperations.push_back(name); }
    void CreateBrowser() override {
        switch (browserStart) {
            case BrowserStart::Normal:
                SubWindow::CreateBrowser();
                break;
            case BrowserStart::Never:
                break;
            case BrowserStart::Refused:
                // Without its browser window the request is refused at once.
                m_pBrowserWindow.reset();
                SubWindow::CreateBrowser();
                break;
        }
    }
    void OnBrowserWindowDestroyed() override {
        CefRefPtr<ProbeWindow> keep(this);
        SubWindow::OnBrowserWindowDestroyed();
        if (afterBrowserGone)
            afterBrowserGone(*this);
    }

    // How the window starts its browser: as the base does, not at all, or
    // with a request the browser window refuses.
    enum class BrowserStart { Normal, Never, Refused };
    BrowserStart browserStart = BrowserStart::Normal;

    // The close results of the WM_CLOSE messages it received.
    std::vector<WPARAM> closeResults;
    std::vector<std::wstring> keyOperations;
    // Runs right after the base handled the end of the browser window.
    std::function<void(ProbeWindow&)> afterBrowserGone;
};

// A manager of probe windows: every request opens a new window.
class ProbeManager : public Browser::SubWindowManager<ProbeWindow> {
public:
    void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url, const std::wstring& loginId,
                        const std::wstring& cookieText) override {
        if (!url.empty())
            Open(registry, mainWindow, url, loginId, cookieText);
    }
    CefRefPtr<ProbeWindow> Open(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                const std::wstring& loginId, const std::wstring& cookieText) {
        return NewWindow(registry, mainWindow, url, loginId, cookieText, prepare);
    }
    // What the windows reported, in order.
    void OnWindowDestroyed(Browser::SubWindow* window) override {
        reported.push_back(window);
        SubWindowManager<ProbeWindow>::OnWindowDestroyed(window);
    }
    std::vector<Browser::SubWindow*> reported;
    // Runs on each new window before its Init (empty: nothing).
    std::function<void(ProbeWindow&)> prepare;
};

// A browser window that refuses every browser at once while `refuse` is set.
class RefusingBrowserWindow : public Browser::BrowserWindow {
public:
    using BrowserWindow::BrowserWindow;
    bool CreateBrowser(HWND parent, const std::wstring& url, const CefRect& rect, const CefBrowserSettings& settings,
                       CefRefPtr<CefRequestContext> context) override {
        if (!refuse)
            return BrowserWindow::CreateBrowser(parent, url, rect, settings, context);
        ++refused;
        return false;
    }
    bool refuse = true;
    int refused = 0;
};

// A sub-window of kind W whose browser window refuses its browsers (from the
// first one on, unless `refuseFirst` is cleared before Init).
template <class W>
class RefusedWindow : public W {
public:
    using W::W;
    void CreateBrowser() override {
        auto refusing = std::make_unique<RefusingBrowserWindow>(this, this->GetStartUrl());
        refusing->refuse = refuseFirst;
        refusingWindow = refusing.get();
        this->m_pBrowserWindow = std::move(refusing);
        W::CreateBrowser();
    }
    bool refuseFirst = true;
    RefusingBrowserWindow* refusingWindow = nullptr;
};

// A manager's side that counts the reports of a window and passes them on to
// the manager M, so that the window also counts there.
template <class M>
class CountingDelegate : public Browser::SubWindow::Delegate {
public:
    void GetRequestContext(CefRefPtr<CefRequestContext>& context) override {
        M::GetInstance()->GetRequestContext(context);
    }
    void OnWindowDestroyed(Browser::SubWindow* window) override {
        ++reports;
        M::GetInstance()->OnWindowDestroyed(window);
    }
    int reports = 0;
};

// The engine, the skins, the facades, the browser context with a recording
// main window and a root window manager, and the stand-in with a few pages:
//   PageUrl("page/a")      a page titled "page a" (also "page/b", "page/c")
//   PaymentUrl("x")        PaySite + "x" (the payment page, titled "pay")
//   GamePageUrl("12")      a game page of game 12 (PlaySite + "/play/?game=12")
// The current login is "player-1" with the cookie text kLoginCookie; the
// current user of the users facade is "user-1" (default hot keys: "F5" is
// "RefreshKey", "F11" "FullScreenKey", ...).
class SubWindowTest : public EngineTest {
protected:
    static constexpr const wchar_t* kLoginId = L"player-1";
    static constexpr const wchar_t* kLoginCookie = L"{\"jov_token\":\"tok-1\"}";
    static constexpr const wchar_t* kUserId = L"user-1";

    SubWindowTest()
        : loginFacade_(&registry_),
          messageBoxFacade_(&registry_),
          usersFacade_(&registry_),
          browserFacade_(&registry_),
          standIn_("test-secret") {}

    // More lines for the settings file (tests may add).
    virtual std::string ExtraSettings() const { return std::string(); }

    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(LoadSubWindowSkins());
        folder_ = NewTempFolder("jov-subwindow-");
        ASSERT_FALSE(folder_.empty());
        const std::wstring folderW = CefString(folder_).ToWString();
        shellLog_ = folder_ + "/shell-open.log";
        shellEnv_ = std::make_unique<jov::testing::ScopedEnv>("JOV_SHELL_OPEN_LOG", shellLog_);
        programBefore_ = FileOps::SetProgramFolder(folderW);

        for (const char* name : {"a", "b", "c"})
            ServePage(std::string("/page/") + name, std::string("page ") + name);
        ServePage("/pay/", "pay");
        ServePage("/game/play/", "game");
        ServePage("/platform/", "platform");
        standIn_.Start();
        base_ = "http://127.0.0.1:" + std::to_string(standIn_.Port()) + "/";
        standIn_.WriteSettingsFile(folder_, "OperatorWebHosts=127.0.0.1\nPlaySite=" + base_ + "game\n" +
                                                ExtraSettings());
        CSettings::Reload();

        cookies_ = CefCookieManager::GetGlobalManager(nullptr);
        ASSERT_TRUE(cookies_);
        cookies_->DeleteCookies("", "", nullptr);

        mainWindow_ = std::make_unique<RecordingMainWindow>();
        ASSERT_NE(nullptr, mainWindow_->hwnd());
        Login(kLoginId, kLoginCookie);
        ASSERT_TRUE(usersFacade_.UpdateUserSetting(L"user name", kUserId, L"password"));
        registry_.Set(&loginFacade_);
        registry_.Set(&messageBoxFacade_);
        registry_.Set(&usersFacade_);
        registry_.Set(&browserFacade_);
        mainBrowserWindow_ = std::make_unique<Browser::BrowserWindow>(&mainBrowserOwner_, L"");
        browserFacade_.SetMainBrowserWindow(mainBrowserWindow_.get());

        context_ = std::make_unique<Browser::MainContext>(EmptyCommandLine(), &registry_, false);
        context_->mainWindow = mainWindow_->hwnd();
        context_->rootWindowManager = new Browser::BrowserWindowManager(&registry_, false);
    }

    void TearDown() override {
        CloseAllSubWindows();
        for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
            browser->GetHost()->CloseBrowser(true);
        WaitFor([] { return CefTestPage::Browsers().empty(); });
        FlushUiTasks();
        if (context_) {
            delete context_->rootWindowManager;
            context_->rootWindowManager = nullptr;
            context_.reset();
        }
        browserFacade_.SetMainBrowserWindow(nullptr);
        mainBrowserWindow_.reset();
        if (mainWindow_) {
            mainWindow_->Drain();
            mainWindow_.reset();
        }
        loginFacade_.Release();
        messageBoxFacade_.Release();
        cookies_ = nullptr;
        standIn_.Stop();
        FileOps::SetProgramFolder(programBefore_);
        shellEnv_.reset();
        if (!folder_.empty())
            jov::testing::RemoveTree(folder_);
        EngineTest::TearDown();
    }

    // Forced close of every window of the three managers, then waits until
    // all of them are empty.
    static void CloseAllSubWindows() {
        Browser::PaymentWindowManager::GetInstance()->CloseAllWindows(true);
        Browser::GameWindowManager::GetInstance()->CloseAllWindows(true);
        Browser::CommonTabWindowManager::GetInstance()->CloseAllWindows(true);
        EXPECT_TRUE(WaitForNoWindows(Browser::PaymentWindowManager::GetInstance()));
        EXPECT_TRUE(WaitForNoWindows(Browser::GameWindowManager::GetInstance()));
        EXPECT_TRUE(WaitForNoWindows(Browser::CommonTabWindowManager::GetInstance()));
    }

    // The login facade's current login (the client's current account).
    void Login(const std::wstring& loginId, const std::wstring& cookieText) {
        _RESULTDATA login;
        login.username = loginId;
        login.cookies = cookieText;
        // The facade sets "jov_token" from the login's token: keep the text's.
        const std::wstring key = L"\"jov_token\":\"";
        if (size_t at = cookieText.find(key); at != std::wstring::npos) {
            at += key.size();
            login.token = cookieText.substr(at, cookieText.find(L'"', at) - at);
        }
        loginFacade_.SetLoginSuccessResult(true, &login);
    }
    // The login facade's cookie text of the current login: its cookies with
    // the language and the token added.
    std::wstring CurrentCookie() { return loginFacade_.GetUserLoginCookie(); }

    // A stand-in page at `path` titled `title`.
    void ServePage(const std::string& path, const std::string& title, const std::string& body = std::string()) {
        standIn_.SetRoute("GET", path, false,
                          [title, body](const jov::testing::StandInRequest&, httplib::Response& res) {
                              res.set_content("<html><head><title>" + title + "</title></head><body>" + body +
                                                  "</body></html>",
                                              "text/html");
                          });
    }

    std::wstring PageUrl(const std::string& path) const { return CefString(base_ + path).ToWString(); }
    std::wstring PaymentUrl(const std::string& rest = std::string()) const { return PageUrl("pay/" + rest); }
    std::wstring GamePageUrl(const std::string& gameId) const {
        return PageUrl("game/play/?game=" + gameId);
    }

    // The cookies the engine would send to `url`.
    std::map<std::string, std::string> CookiesFor(const std::wstring& url) {
        CefRefPtr<SubWindowCookieCollector> collector = new SubWindowCookieCollector();
        cookies_->VisitUrlCookies(CefString(url), true, collector.get());
        return collector->values;
    }
    void ClearCookies() { cookies_->DeleteCookies("", "", nullptr); }

    // The test page of `browser` once its first load ended.
    static CefRefPtr<CefTestPage> LoadedPage(CefRefPtr<CefBrowser> browser) {
        if (!browser)
            return nullptr;
        CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
        return page && page->WaitForLoadEnd(1, kSubWindowWaitMs) ? page : nullptr;
    }

    // The shell opens recorded so far, one "target<TAB>parameters" each.
    std::vector<std::string> ShellOpens() const {
        std::vector<std::string> lines;
        std::ifstream in(shellLog_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    static CefRefPtr<CefCommandLine> EmptyCommandLine() {
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        commandLine->InitFromString(L"JOVClient.exe");
        return commandLine;
    }

    HWND MainWindow() const { return mainWindow_ ? mainWindow_->hwnd() : nullptr; }
    // What was posted to the main window.
    RecordingMainWindow& MainRecorder() { return *mainWindow_; }
    CFacadeBase* Registry() { return &registry_; }

    jov::testing::TestRegistry registry_;
    CLoginFacade loginFacade_;
    CMessageBoxFacade messageBoxFacade_;
    CUsersFacade usersFacade_;
    CBrowserFacade browserFacade_;
    QuietBrowserOwner mainBrowserOwner_;
    std::unique_ptr<Browser::BrowserWindow> mainBrowserWindow_;
    std::unique_ptr<RecordingMainWindow> mainWindow_;  // made once the engine runs
    std::unique_ptr<Browser::MainContext> context_;
    jov::testing::OperatorStandIn standIn_;
    std::string base_;
    std::string folder_;
    std::wstring programBefore_;
    std::string shellLog_;
    std::unique_ptr<jov::testing::ScopedEnv> shellEnv_;
    CefRefPtr<CefCookieManager> cookies_;
};

}  // namespace jov::client::testing
