// The main window as the client runs it, headless: the start page with the
// login token and language, the game bridge's window, maximised at start,
// the two-step close and the quit, the message table with the texts it
// owns, message boxes over it while the bridge sends, and its end (the
// downloads, the worker pools, the owner).
#include "ManifestTestSupport.h"
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/SubWindowOpener.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/MainWindowText.h"
#include "CUpdateFacade.h"
#include "ChildProcessLines.h"
#include "GameRecords.h"
#include "ModalDriver.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "ScopedEnv.h"
#include "utility.h"
#include "Q7ServerManager.h"
#include "ShellAPI.h"
#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <jsoncpp/json/json.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

using Browser::CGamesManagerWindow;
using jov::client::testing::LogCapture;
using jov::client::testing::RecordingOpener;
using jov::client::testing::MainWindowFixture;
using jov::client::testing::WaitFor;
using Auto = DuiLib::CUIAutomation;
using Window = CGamesManagerWindow;

namespace {

std::string Texts() {
    std::string texts = jov::client::testing::SubWindowTexts();
    texts.insert(texts.rfind("</Res>"),
                 "<Text id=\"id_note\" value=\"Note\"/>"
                 "<Text id=\"id_pre_registration_failed_tips\" value=\"Pre-registration failed.\"/>"
                 "<Text id=\"id_ok_upper\" value=\"OK\"/>");
    return texts;
}

std::string* Text(const std::string& text) { return new std::string(text); }

class MainWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        const std::string texts = Texts();
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(texts.data(), texts.size(), L"test"));
        Q7ServerManager::ResetForTesting();
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, [this] { return &payments_; });
    }
    void TearDown() override {
        Forget();
        Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, {});
        Q7ServerManager::ResetForTesting();
        MainWindowFixture::TearDown();
    }

    // The main window made as the root window manager makes it, once its
    // main browser has loaded (null otherwise).
    Window* Open() {
        if (!MainWindowFixture::Open() || !Page()) return nullptr;
        return window_.get();
    }
    // The user chose "exit" and "do not ask again": the close road exits
    // without the exit prompt.
    void ExitWithoutAsking() {
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"ExitDisplay", L"1"));
        ASSERT_TRUE(usersFacade_.SetUserSetting(kUserId, L"CloseStyle", L"1"));
    }
    CefRefPtr<CefTestPage> Page() { return MainPage(); }

    using BrowserWindow = Browser::BrowserWindow;
    RecordingOpener payments_;
};

// ---- life -------------------------------------------------------------------------------

TEST_F(MainWindowTest, OpensOnTheClientPageWithTokenAndLanguageAndRegistersWithTheBridge) {
    ASSERT_NE(nullptr, Open());
    EXPECT_EQ(Hwnd(), FindWindowW(Window::kWindowClassName, Window::kTitle));
    EXPECT_EQ(Hwnd(), context_->mainWindow);
    EXPECT_EQ(Hwnd(), Q7ServerManager::GetInstance().GetHwnd());
    EXPECT_EQ(window_->GetBrowserWindow(), browserFacade_.GetMainBrowserWindow());

    const std::wstring expected = PageUrl("client/index.action?token=tok-1&request_locale=en");
    EXPECT_EQ(expected, Window::StartPageAddress(L"tok-1", L"en"));
    EXPECT_EQ(PageUrl("client/index.action?token=a%26b%23c+d&request_locale=en"),
              Window::StartPageAddress(L"a&b#c d", L"en"))
        << "a token cannot add to the query";
    EXPECT_EQ(CefString(expected).ToString(), Page()->Url());
    const auto requests = standIn_.RequestsTo("/client/index.action");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(200, requests[0].status);
    // The login cookies reach the operator's pages.
    EXPECT_EQ("tok-1", CookiesFor(expected)["jov_token"]);

    // The tray icon, and the browser below the title bar.
    auto icons = JovTrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(Hwnd(), icons[0].hWnd);
    EXPECT_EQ(L"JOVGames", icons[0].tip);
    HWND browser = window_->GetBrowserWindow()->GetWindowHandle(window_->GetBrowserId());
    RECT inWindow{}, client{};
    GetWindowRect(browser, &inWindow);
    GetClientRect(Hwnd(), &client);
    RECT frame{};
    GetWindowRect(Hwnd(), &frame);
    EXPECT_EQ(50, inWindow.top - frame.top);
    EXPECT_TRUE(Auto::GetState(Hwnd(), L"browserui").visible);

    // Timer 1186 maximises it through "maxbtn".
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(Hwnd()) != FALSE; }));
    EXPECT_FALSE(Auto::GetState(Hwnd(), L"maxbtn").visible);
    EXPECT_TRUE(Auto::GetState(Hwnd(), L"restorebtn").visible);
}

TEST_F(MainWindowTest, WithoutALoginTheWindowOpensWithNoPageButWithItsTrayIcon) {
    registry_.Clear<CLoginFacade>();
    window_ = new Window(&registry_);
    owner_.held = window_.get();
    window_->Init(&owner_, false, false, CefRect(), CefBrowserSettings(), L"about:blank");
    ASSERT_TRUE(IsWindow(Hwnd()));
    jov::client::testing::FlushUiTasks();
    EXPECT_EQ(0, window_->GetBrowserId());
    EXPECT_TRUE(standIn_.RequestsTo("/client/index.action").empty());
    EXPECT_EQ(1u, JovTrayIcons().size());
}

// Made on another thread, the window and its browser still belong to the UI
// thread.
TEST_F(MainWindowTest, InitOnAnotherThreadCreatesTheWindowOnTheUiThread) {
    window_ = new Window(&registry_);
    owner_.held = window_.get();
    std::thread other([&] {
        window_->Init(&owner_, false, false, CefRect(), CefBrowserSettings(), L"about:blank");
    });
    other.join();
    ASSERT_TRUE(WaitFor([&] { return window_->GetBrowserId() != 0; }));
    ASSERT_TRUE(IsWindow(Hwnd()));
    EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(Hwnd(), nullptr));
    EXPECT_EQ(Hwnd(), FindWindowW(Window::kWindowClassName, Window::kTitle));
    ASSERT_TRUE(Page());
    EXPECT_EQ(CefString(PageUrl("client/index.action?token=tok-1&request_locale=en")).ToString(), Page()->Url());
}

// The first close blanks the page and hides the window; a second close
// before the timer destroys it at once, and its WM_DESTROY posts the quit.
TEST_F(MainWindowTest, CloseHidesAtOnceAndTheSecondCloseDestroysAndQuits) {
    ASSERT_NE(nullptr, Open());
    CefRefPtr<CefTestPage> page = Page();
    LogCapture log;
    SendMessageW(Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Hwnd()));
    EXPECT_FALSE(IsWindowVisible(Hwnd()));
    EXPECT_TRUE(window_->IsClosePending());
    ASSERT_TRUE(page->WaitForLoadEnd(2, 30000));
    EXPECT_EQ("about:blank", page->Url());

    HWND hwnd = Hwnd();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, quit.wParam);
    EXPECT_TRUE(log.Contains("主窗口关闭回调，已准备好关闭"));
    // The bridge no longer sends to a window that is gone.
    EXPECT_EQ(nullptr, Q7ServerManager::GetInstance().GetHwnd());
    // The owner learns of the end once the main browser has closed too.
    ASSERT_TRUE(WaitFor([&] { return owner_.told == 1; }));
    EXPECT_EQ(nullptr, owner_.held.get());
}

TEST_F(MainWindowTest, TheCloseButtonClosesOnTheTimerASecondLater) {
    ASSERT_NE(nullptr, Open());
    ExitWithoutAsking();
    HWND hwnd = Hwnd();
    LogCapture log;
    EXPECT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"closebtn"));
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(hwnd); }));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd); }));
    EXPECT_TRUE(log.Contains("延迟调用关闭"));
    ASSERT_TRUE(WaitFor([&] { return owner_.told == 1; }));
}

// Maximising swaps the caption buttons; minimising a maximised window and
// restoring it back does not. Esc takes the close road.
TEST_F(MainWindowTest, CaptionButtonsFollowTheMaximisedStateAndEscCloses) {
    ASSERT_NE(nullptr, Open());
    ExitWithoutAsking();
    ASSERT_TRUE(WaitFor([&] { return IsZoomed(Hwnd()) != FALSE; }));
    struct Step {
        UINT command;
        bool maxVisible;
    };
    const Step steps[] = {{SC_RESTORE, true}, {SC_MAXIMIZE, false}, {SC_MINIMIZE, false}, {SC_RESTORE, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        SendMessageW(Hwnd(), WM_SYSCOMMAND, step.command, 0);
        EXPECT_EQ(step.maxVisible, Auto::GetState(Hwnd(), L"maxbtn").visible);
        EXPECT_EQ(!step.maxVisible, Auto::GetState(Hwnd(), L"restorebtn").visible);
    }
    EXPECT_FALSE(window_->IsClosePending());
    EXPECT_EQ(Auto::Result::Done, Auto::PressKey(Hwnd(), VK_ESCAPE));
    ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
}

// ---- the message table ------------------------------------------------------------------

struct TableCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    const char* text;          // a posted text the window takes over (null: lParam below)
    LPARAM lParam;
    const char* logged;        // a line the handler writes (null: none looked for)
    std::vector<std::string> opened;  // what the shell opened
};

// Each message with its payload; the texts posted are the window's to free
// (the leak checker of the sanitizer build finds any it does not).
TEST_F(MainWindowTest, EachMessageOfTheTableIsTakenAndItsTextFreed) {
    ASSERT_NE(nullptr, Open());
    ExitWithoutAsking();
    const std::string host = "http://127.0.0.1:" + std::to_string(standIn_.Port());
    const TableCase cases[] = {
        {"1176 web address", 1176, 0, R"({"url":"https://example.com/file.zip"})", 0, nullptr,
         {"https://example.com/file.zip"}},
        {"1176 upper-case scheme", 1176, 0, R"({"url":"HTTP://example.com/a"})", 0, nullptr, {"HTTP://example.com/a"}},
        {"1176 local file", 1176, 0, R"({"url":"file:///etc/passwd"})", 0, "not a web address", {}},
        {"1176 program", 1176, 0, R"({"url":"/usr/bin/xterm"})", 0, "not a web address", {}},
        {"1176 script", 1176, 0, R"({"url":"javascript:alert"})", 0, "not a web address", {}},
        {"1176 no host", 1176, 0, R"({"url":"https://"})", 0, "not a web address", {}},
        {"1176 blank inside", 1176, 0, R"({"url":"https://a.b/x y"})", 0, "not a web address", {}},
        {"1176 without url", 1176, 0, R"({"type":"download"})", 0, nullptr, {}},
        {"1176 not JSON", 1176, 0, "{", 0, nullptr, {}},
        {"1165 list", 1165, 0, R"({"state":true,"data":{"gameInfoList":[]}})", 0, "游戏列表获取完成", {}},
        {"1165 not JSON", 1165, 0, "[1,", 0, "json无法解析", {}},
        {"1165 empty", 1165, 0, "", 0, "游戏列表获取完成", {}},
        {"1174 not JSON", 1174, 7, "oops", 0, nullptr, {}},
        {"1180 store", 1180, 0, R"({"type":"store"})", 0, nullptr, {}},
        {"1184 client page", 1184, 0, R"({"type":"page"})", 0, nullptr, {}},
        {"1190 empty game address", 1190, 0, "", 0, nullptr, {}},
        {"1172 no current item", 1172, 0, nullptr, 0, "WM_GAME_TITLE_REFRESH", {}},
        {"1183 no such button", 1183, 3, nullptr, 1, nullptr, {}},
        {"1189 no pending game", 1189, 0, nullptr, 0, "open client game 0", {}},
        {"1133 no tab strip", 1133, 0, nullptr, 0, nullptr, {}},
        {"1027 no record", 1027, 0, nullptr, 0, "WM_MENUCLICK", {}},
        {"1181 online time", 1181, 12, nullptr, 0, "online-time task of game 12", {}},
        {"1137 of the version check", 1137, 0, nullptr, 0, nullptr, {}},
    };
    // Handled without a visible effect (nothing else of the window changes).
    // (1166, 1137 with a game and a successful 1174 open message boxes: see
    // MainWindowGameRequestsTest; 1177 and 1178 below. 1124 and 1142 open
    // pages, 1127 and 1194 restart the client: see MainWindowAccountTest;
    // 1157 opens the alternate-account window: see below.)
    const UINT quiet[] = {1125, 1126, 1132, 1134, 1135, 1136, 1138, 1141, 1145, 1148,
                          1149, 1154, 1156, 1158, 1170, 1171, 1175, 1185, 1324,
                          1524, 1525, 1526, 1527};
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const size_t before = ShellOpens().size();
        LPARAM lParam = c.text ? reinterpret_cast<LPARAM>(Text(c.text)) : c.lParam;
        ASSERT_TRUE(PostMessageW(Hwnd(), c.message, c.wParam, lParam));
        jov::client::testing::FlushUiTasks();
        ASSERT_TRUE(WaitFor([&] {
            MSG pending{};
            return !PeekMessageW(&pending, Hwnd(), c.message, c.message, PM_NOREMOVE);
        }));
        if (c.logged) EXPECT_TRUE(log.Contains(c.logged));
        std::vector<std::string> opened;
        const auto opens = ShellOpens();
        for (size_t i = before; i < opens.size(); ++i) opened.push_back(opens[i].substr(0, opens[i].find('\t')));
        EXPECT_EQ(c.opened, opened);
    }
    for (UINT message : quiet) {
        SCOPED_TRACE(message);
        EXPECT_EQ(0, SendMessageW(Hwnd(), message, 1, 0));
    }
    // A failed download or extraction says so in a warning box, even for a
    // game the window has no item of; cancelling it changes nothing else.
    const struct {
        UINT message;
        const wchar_t* tip;
    } failures[] = {{1177, L"id_game_download_error_tips"}, {1178, L"id_game_decompression_failed_tips"}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.message);
        std::wstring content;
        jov::testing::ShowModalAndDrive(
            L"CMessageBoxWindow", [&] { SendMessageW(Hwnd(), failure.message, 1, 0); },
            [&] {
                HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
                if (!box) return;
                content = Auto::GetState(box, L"contentthree").text;
                Auto::Close(box);
                Auto::WaitForWindowGone(box);
            });
        EXPECT_EQ(std::wstring(DuiLib::CResourceManager::GetInstance().GetText(failure.tip).GetData()), content);
    }
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    EXPECT_FALSE(window_->IsClosePending());

    // 1192 shows the browser area; 1147 is the close road.
    Auto::Run(Hwnd(), [](DuiLib::CPaintManagerUI& pm) {
        pm.FindControl(L"browserui")->SetVisible(false);
        return true;
    });
    SendMessageW(Hwnd(), 1192, 0, 0);
    EXPECT_TRUE(Auto::GetState(Hwnd(), L"browserui").visible);
    SendMessageW(Hwnd(), 1147, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
}

TEST_F(MainWindowTest, AnOpenedGamePendingFromTheCommandLineIsTakenWhenTheMessageNamesNone) {
    ASSERT_NE(nullptr, Open());
    context_->SetToExeGameId(std::make_shared<int32_t>(42));
    LogCapture log;
    SendMessageW(Hwnd(), 1189, 0, 0);
    EXPECT_EQ(nullptr, context_->GetToExeGameId()) << "opened once";
    SendMessageW(Hwnd(), 1189, 0, 9);
    EXPECT_TRUE(log.Contains("open client game 42"));
    EXPECT_TRUE(log.Contains("open client game 9"));
}

// The payment address opens the payment window; its token never reaches the log.
TEST_F(MainWindowTest, APaymentAddressOpensThePaymentWindowAndIsLoggedWithoutItsToken) {
    ASSERT_NE(nullptr, Open());
    LogCapture log;
    const std::string address = "https://127.0.0.1/pay/?order=5&token=SECRET-PAY&auth=SECRET-AUTH";
    SendMessageW(Hwnd(), 1173, reinterpret_cast<WPARAM>(address.c_str()), 0);
    ASSERT_EQ(1u, payments_.calls.size());
    EXPECT_EQ(CefString(address).ToWString(), payments_.calls[0].url);
    EXPECT_EQ(Hwnd(), payments_.calls[0].mainWindow);
    EXPECT_TRUE(log.Contains("拉起支付，地址:https://127.0.0.1/pay/?order=5&"));
    EXPECT_FALSE(log.Contains("SECRET"));
}

TEST(MainWindowText, AddressRules) {
    struct Case {
        const char* url;
        bool web;
        const char* logged;
    };
    const Case cases[] = {
        {"https://a.b/x?y=1", true, "https://a.b/x?y=1"},
        {"http://a.b:8080", true, "http://a.b:8080"},
        {"HtTpS://user@a.b/", true, "HtTpS://user@a.b/"},
        {"https://a.b/?token=t&x=1", true, "https://a.b/?"},
        {"https://a.b/?x=1&TOKEN=t", true, "https://a.b/?x=1&"},
        {"https://a.b/?auth=z", true, "https://a.b/?"},
        {"ftp://a.b/", false, "ftp://a.b/"},
        {"file:///etc/passwd", false, "file:///etc/passwd"},
        {"https:///path", false, "https:///path"},
        {"https://a.b/\x01", false, "https://a.b/\x01"},
        {"https://a.b /", false, "https://a.b /"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.web, Browser::IsWebAddress(c.url)) << c.url;
        EXPECT_EQ(c.logged, Browser::LoggableAddress(c.url)) << c.url;
    }
}

TEST(MainWindowLayout, TabStripHoldsWholeTabsAndNeverGoesNegative) {
    const std::pair<int, int> cases[] = {{1000, 97 + 4 * 147}, {317, 97}, {463, 97}, {464, 244}, {200, 97}, {100, 0}, {0, 0}};
    for (const auto& [client, width] : cases) EXPECT_EQ(width, Window::TabStripWidth(client)) << client;
}

// The operator's page in the main browser reaches this window through the
// page bridge: a resource address is opened by the shell only when it is a
// web address, and a log-out starts the close.
TEST_F(MainWindowTest, ThePageBridgesRequestsReachTheMainWindow) {
    // The pages' side of the bridge.
    CefRefPtr<Browser::ClientAppRenderer> renderer = new Browser::ClientAppRenderer();
    CefRegisterRendererApp(renderer.get());
    struct Unregister {
        ~Unregister() { CefRegisterRendererApp(nullptr); }
    } unregister;
    ASSERT_NE(nullptr, Open());
    ExitWithoutAsking();
    CefRefPtr<CefTestPage> page = Page();
    LogCapture log;
    EXPECT_GT(page->Query(R"({"type":"download_resource","resType":1,"url":"file:///etc/passwd"})", false), 0);
    EXPECT_GT(page->Query(R"({"type":"download_resource","resType":1,"url":"https://example.com/pack.zip"})", false), 0);
    ASSERT_TRUE(WaitFor([&] { return ShellOpens().size() == 1; }));
    EXPECT_EQ("https://example.com/pack.zip", ShellOpens()[0].substr(0, ShellOpens()[0].find('\t')));
    EXPECT_TRUE(log.Contains("not a web address"));
    page->Query("q7_msg_login_out", false);
    ASSERT_TRUE(WaitFor([&] { return window_->IsClosePending(); }));
    EXPECT_FALSE(IsWindowVisible(Hwnd()));
}

// ---- message boxes and the bridge -------------------------------------------------------

// A failed pre-registration shows an error box over the main window; while
// it is open the game bridge's I/O thread still gets its 1168 handled.
TEST_F(MainWindowTest, TheBridgesMessageIsHandledWhileAMessageBoxIsOpen) {
    ASSERT_NE(nullptr, Open());
    HWND main = Hwnd();
    LogCapture log;
    std::wstring title, content;
    LRESULT bridgeResult = -1;
    jov::testing::ShowModalAndDrive(
        L"CMessageBoxWindow",
        [&] { SendMessageW(main, 1174, 7, reinterpret_cast<LPARAM>(Text(R"({"state":false})"))); },
        [&] {
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(main, GetWindow(box, GW_OWNER));
            // A task of the box runs inside its modal loop, with the main window disabled.
            EXPECT_EQ(Auto::Result::Done,
                      Auto::Run(box, [&](DuiLib::CPaintManagerUI&) { return !IsWindowEnabled(main); }));
            title = Auto::GetState(box, L"textTitle").text;
            content = Auto::GetState(box, L"contenttwo").text;
            // As the bridge's thread does: a send that waits for the UI thread.
            const std::string action = "init";
            const std::string data = R"({"game_id":5,"login_param":"SECRET-LOGIN"})";
            bridgeResult = SendMessageW(main, 1168, reinterpret_cast<WPARAM>(action.c_str()),
                                        reinterpret_cast<LPARAM>(data.c_str()));
            EXPECT_TRUE(log.Contains("开始上报游戏登录初始化-game_login_init"));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"okonebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
        });
    EXPECT_EQ(0, bridgeResult);
    EXPECT_EQ(L"Note", title);
    EXPECT_EQ(L"Pre-registration failed.", content);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(log.Contains("SECRET-LOGIN"));
}

// A package the user asked for has arrived: the update's finish window opens
// over the main window without holding it.
TEST_F(MainWindowTest, ADownloadedUpdateOpensTheFinishWindowOverTheMainWindow) {
    ASSERT_NE(nullptr, Open());
    CUpdateFacade update(&registry_);
    registry_.Set(&update);
    SendMessageW(Hwnd(), 1526, 0, 0);
    HWND finish = Auto::FindTopWindow(L"CUpdateFinishWindow", nullptr, 0);
    EXPECT_NE(nullptr, finish);
    if (finish != nullptr) {
        EXPECT_EQ(Hwnd(), GetWindow(finish, GW_OWNER));
        EXPECT_TRUE(IsWindowEnabled(Hwnd())) << "the finish window is not modal";
        DestroyWindow(finish);
    }
    registry_.Clear<CUpdateFacade>();
}

// 1157 opens the alternate-account window, modal over the main window.
TEST_F(MainWindowTest, TheAlternateAccountMessageOpensItsWindowOverTheMainWindow) {
    ASSERT_NE(nullptr, Open());
    bool opened = false;
    jov::testing::ShowModalAndDrive(
        L"CUserSmallNumberWindow", [&] { SendMessageW(Hwnd(), 1157, 0, 0); },
        [&] {
            HWND accounts = Auto::FindTopWindow(L"CUserSmallNumberWindow", nullptr);
            ASSERT_NE(nullptr, accounts);
            opened = true;
            EXPECT_EQ(Hwnd(), GetWindow(accounts, GW_OWNER));
            EXPECT_FALSE(IsWindowEnabled(Hwnd()));
            Auto::Close(accounts);
            EXPECT_TRUE(Auto::WaitForWindowGone(accounts));
        });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(IsWindowEnabled(Hwnd()));
}

TEST_F(MainWindowTest, MalformedOrUnknownGameActionsDoNothing) {
    ASSERT_NE(nullptr, Open());
    LogCapture log;
    const char* action = "init";
    for (const char* data : {"not json", "[1]", static_cast<const char*>(nullptr)}) {
        SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(action), reinterpret_cast<LPARAM>(data));
    }
    EXPECT_EQ(3u, log.Matching("Game Action Message Error: Json Error").size());
    const char* unknown = "dance";
    SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(unknown), reinterpret_cast<LPARAM>("{\"game_id\":1}"));
    EXPECT_FALSE(log.Contains("开始上报"));
}

// A game may send a message of several megabytes: the debug line shows its start only.
TEST_F(MainWindowTest, AGameActionsLoggedDataIsBounded) {
    ASSERT_NE(nullptr, Open());
    LogCapture log;
    const std::string action = "dance";
    const std::string data = R"({"game_id":1,"pad":")" + std::string(200000, 'x') + R"("})";
    SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(action.c_str()), reinterpret_cast<LPARAM>(data.c_str()));
    const std::vector<std::string> lines = log.Matching("Received action: dance");
    ASSERT_EQ(1u, lines.size());
    EXPECT_LT(lines[0].size(), 4096u);
    EXPECT_NE(std::string::npos, lines[0].find(R"({"game_id":1,"pad":"xxx)"));
    EXPECT_NE(std::string::npos, lines[0].find(std::to_string(data.size()) + " bytes"));
}

// ---- the end ----------------------------------------------------------------------------

// A download whose pool task keeps using it until it is cancelled.
class RecordingDownload : public Browser::CClientGameView::Download {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool cancelled = false;
        bool taskDone = false;
        bool deletedAfterTask = false;
        bool deleted = false;
    };
    explicit RecordingDownload(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~RecordingDownload() override {
        std::lock_guard lock(shared_->mutex);
        shared_->deleted = true;
        shared_->deletedAfterTask = shared_->taskDone;
    }
    void PauseDownload() override {}
    void CancelDownload() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->cancelled = true;
        }
        shared_->changed.notify_all();
    }
    // The pool's work: runs until cancelled, touching the object at the end.
    void Work() {
        std::unique_lock lock(shared_->mutex);
        shared_->started = true;
        shared_->changed.notify_all();
        shared_->changed.wait(lock, [&] { return shared_->cancelled; });
        bytes_ += 1;
        shared_->taskDone = true;
    }

private:
    std::shared_ptr<Shared> shared_;
    int bytes_ = 0;
};

TEST_F(MainWindowTest, AtTheEndDownloadsAreCancelledThePoolsJoinedAndOnlyThenDeleted) {
    ASSERT_NE(nullptr, Open());
    auto shared = std::make_shared<RecordingDownload::Shared>();
    auto download = std::make_unique<RecordingDownload>(shared);
    RecordingDownload* raw = download.get();
    window_->ClientGames().AddDownload(nullptr, std::move(download));
    ASSERT_TRUE(window_->ClientGames().GetDownloadPool().Enqueue([raw] { raw->Work(); }));
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->started; });
    }
    bool ranAfterEnd = false;
    HWND hwnd = Hwnd();
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(shared->deleted);
    EXPECT_TRUE(shared->deletedAfterTask);
    EXPECT_FALSE(window_->ClientGames().GetUnzipPool().Enqueue([] {}));
    // A UI task queued for a window that has gone does not run.
    if (window_) {
        window_->PostUiTask([&](Window&) { ranAfterEnd = true; });
        jov::client::testing::FlushUiTasks();
    }
    EXPECT_FALSE(ranAfterEnd);
}

// Texts still queued when the window goes are freed with it (the leak
// checker sees any that is not).
TEST_F(MainWindowTest, TextsStillQueuedAreFreedWhenTheWindowGoes) {
    ASSERT_NE(nullptr, Open());
    HWND hwnd = Hwnd();
    for (UINT message : {1165u, 1174u, 1176u, 1180u, 1184u, 1190u})
        ASSERT_TRUE(PostMessageW(hwnd, message, 0, reinterpret_cast<LPARAM>(Text("queued"))));
    // Posted while closing: still the window's to free.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PostMessageW(hwnd, 1176, 0, reinterpret_cast<LPARAM>(Text(R"({"url":"https://a.b/"})"))));
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(ShellOpens().empty());
    // A post to the window that is gone fails: the sender keeps its text.
    EXPECT_FALSE(PostMessageW(hwnd, 1176, 0, 0));
}


// ---- a real game over the bridge --------------------------------------------------------


std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The replies the game received for `action`, parsed, in order.
std::vector<Json::Value> Replies(const std::string& out, const std::string& action) {
    std::vector<Json::Value> replies;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("recv {", 0) != 0 || line.find("\"return_action\":\"" + action + "\"") == std::string::npos)
            continue;
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        const std::string text = line.substr(5);
        if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) replies.push_back(value);
    }
    return replies;
}

class MainWindowGameTest : public MainWindowTest {
protected:
    void TearDown() override {
        if (started_) Q7GameManager::getInstance().TerminateGameProcess(kGameId);
        Q7GameManager::getInstance() = Q7GameManager();
        MainWindowTest::TearDown();
    }

    // The sample game installed with its key and started as the window
    // starts a game; it follows the commands appended to `commands_`.
    void StartSampleGame() {
        Q7GameManager::getInstance() = Q7GameManager();
        out_ = folder_ + "/game.out";
        commands_ = folder_ + "/game.commands";
        std::ofstream(commands_).close();
        AllGameConfigInfoModel e;
        e.game_id = kGameId;
        e.game_name = "sample";
        e.user_select_path = folder_ + "/";
        e.game_folder = folder_ + "/Q7Games/sample";
        e.local_path = e.game_folder + "/JovSampleGame";
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 3;
        e.version = "1.0.3";
        std::filesystem::create_directories(e.game_folder);
        std::filesystem::copy_file(jov::testing::SiblingProgram("JovSampleGame"), e.local_path);
        std::ofstream(e.game_folder + "/q7manifest.data")
            << "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" << Encipher(kKey) << "\"}";
        Q7DownConfigUtils::UpdateAllGameConfigModel({e});
        GameLoginQ7InfoModel login;
        login.game_id = kGameId;
        login.loginParam = "{\"token\":\"SECRET-GAME-LOGIN\"}";
        Q7GameManager::getInstance().UpdateGameLoginQ7InfoModel(login);

        jov::testing::ScopedEnv env("JOV_SAMPLE_GAME_OPTIONS",
                                    "--no-stdin --heartbeat=1 --timeout=300 --out=" + out_ + " --commands=" + commands_);
        GameRunConfig config;
        config.platform = "Q7";
        config.game_id = kGameId;
        config.language = "en";
        config.port = Q7ServerManager::GetInstance().GetPort();
        config.action_id = Q7ServerManager::GetInstance().GenerateActionIdAndInsert(std::to_string(kGameId), "1001");
        ASSERT_EQ(GAME_START_SUCCESS, Q7GameManager::getInstance().StartGame(config));
        started_ = true;
    }
    void Command(const std::string& line) { std::ofstream(commands_, std::ios::app) << line << '\n'; }
    std::string Dump() {
        std::string text;
        for (const auto& line : Lines(out_)) text += "  " + line + "\n";
        return text;
    }

    static constexpr int32_t kGameId = 71;
    static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
    std::string out_, commands_;
    bool started_ = false;
};

TEST_F(MainWindowGameTest, TheSampleGamesInitAndUserInfoReachTheMainWindow) {
    Login(kLoginId, L"{\"jov_token\":\"tok-1\",\"q7_uid\":\"u-9\",\"q7_name\":\"Nick\",\"q7_user_img\":\"http://img/1\"}");
    loginFacade_.SetLevelInfo(4, "Gold");
    ASSERT_NE(nullptr, Open());
    LogCapture log;
    StartSampleGame();
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& line : Lines(out_))
            if (line == "init-ok") return true;
        return false;
    })) << Dump();
    // Reported with the installed game's version code.
    const std::string report = jov::testing::OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    ASSERT_TRUE(standIn_.WaitForRequests(report, 1)) << Dump();
    EXPECT_EQ("game_login_init", standIn_.RequestsTo(report)[0].Field("action"));
    EXPECT_EQ("3", standIn_.RequestsTo(report)[0].Field("game_version"));
    EXPECT_TRUE(log.Contains("开始上报游戏登录初始化-game_login_init"));

    // The window answers user_info itself, through the bridge.
    Command("send user_info");
    ASSERT_TRUE(WaitFor([&] { return Replies(out_, "user_info").size() == 1; })) << Dump();
    const Json::Value reply = Replies(out_, "user_info")[0];
    EXPECT_EQ(71, reply["data"]["game_id"].asInt());
    EXPECT_EQ("u-9", reply["data"]["uid"].asString());
    EXPECT_EQ("Nick", reply["data"]["nickname"].asString());
    EXPECT_EQ("http://img/1", reply["data"]["picture"].asString());
    EXPECT_EQ("Gold", reply["data"]["vip"].asString());
    EXPECT_EQ(4, reply["data"]["platform_level"].asInt());
    EXPECT_FALSE(reply.isMember("code"));

    // A login cookie that is not an object: code 106, no data.
    Login(kLoginId, L"not a cookie");
    Command("send user_info");
    ASSERT_TRUE(WaitFor([&] { return Replies(out_, "user_info").size() == 2; })) << Dump();
    const Json::Value refused = Replies(out_, "user_info")[1];
    EXPECT_EQ(106, refused["code"].asInt());
    EXPECT_EQ("User cookie error", refused["msg"].asString());
    EXPECT_FALSE(refused.isMember("data"));
    EXPECT_FALSE(log.Contains("SECRET-GAME-LOGIN"));
}

}  // namespace
