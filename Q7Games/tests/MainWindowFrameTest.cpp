// The main window frame with its embedded browser window: it publishes the
// browser window to the browser facade, shows its start page browser in its
// client area, takes (and frees) the page bridge's messages, and closes in
// two steps without being called once it is gone.
#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserTestSupport.h"
#include "CFacadeBase.h"
#include "EngineFixture.h"
#include "GamesMainWindow/CMainWindowFrame.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Browser::CMainWindow;
using Browser::CMainWindowFrame;
using jov::client::testing::CreateTestWindow;
using jov::client::testing::EngineTest;
using jov::client::testing::LogCapture;
namespace Binding = Browser::ClientRunner::Binding;

namespace {

const char kStartPage[] = "data:text/html,<title>start</title>";

// A registry holding only the browser facade.
class BrowserOnlyRegistry : public CFacadeBase {
public:
    void* GetFacade(int id) override { return id == static_cast<int>(FacadeId::kBrowserFacade) ? &facade : nullptr; }
    CBrowserFacade facade{this};
};

// The root window manager's side: holds the windows it is given until their
// native window is reported destroyed, as the real manager does.
class HoldingDelegate : public CMainWindow::Delegate {
public:
    CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
    void OnWindowDestroyed(CMainWindow* window) override {
        ++destroyed;
        if (held.get() == window)
            held = nullptr;
    }

    CefRefPtr<CMainWindow> held;
    int destroyed = 0;
};

class MainWindowFrameTest : public EngineTest {
protected:
    void SetUp() override {
        // The frame notes what it does not act on yet at debug level.
        savedLevel_ = CLogger::get()->level();
        CLogger::get()->set_level(spdlog::level::debug);
        EngineTest::SetUp();
    }
    void TearDown() override {
        delegate_.held = nullptr;
        CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000);
        EngineTest::TearDown();
        CLogger::get()->set_level(savedLevel_);
    }

    // A frame on the start page, held by the delegate; null when its browser
    // does not arrive.
    CMainWindowFrame* Open(int width = 800, int height = 600) {
        auto* frame = new CMainWindowFrame(&registry_);
        delegate_.held = frame;
        frame->Init(&delegate_, false, false, CefRect(0, 0, width, height), CefBrowserSettings(), CefString(kStartPage));
        if (!CefTestPage::WaitUntil([frame] { return frame->GetBrowserId() != 0; }, 10000))
            return nullptr;
        return frame;
    }

    CefRefPtr<CefBrowser> BrowserOf(CMainWindowFrame* frame) {
        return frame->GetBrowserWindow() ? frame->GetBrowserWindow()->GetBrowserById(frame->GetBrowserId()) : nullptr;
    }

    static CefRect PlaceOf(HWND child, HWND parent) {
        RECT c = {}, p = {};
        GetWindowRect(child, &c);
        GetWindowRect(parent, &p);
        return CefRect(c.left - p.left, c.top - p.top, c.right - c.left, c.bottom - c.top);
    }

    BrowserOnlyRegistry registry_;
    HoldingDelegate delegate_;
    spdlog::level::level_enum savedLevel_ = spdlog::level::info;
};

TEST_F(MainWindowFrameTest, ShowsTheStartPageAndPublishesItsBrowserWindow) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    HWND window = frame->GetHWND();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, FindWindowW(CMainWindowFrame::kWindowClassName, CMainWindowFrame::kTitle));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(frame->GetBrowserWindow(), registry_.facade.GetMainBrowserWindow());

    CefRefPtr<CefBrowser> browser = BrowserOf(frame);
    ASSERT_TRUE(browser);
    HWND browserWindow = browser->GetHost()->GetWindowHandle();
    EXPECT_EQ(window, GetParent(browserWindow));
    CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    EXPECT_EQ(kStartPage, page->Url());

    // The facade reaches the frame's browser as the main one.
    const std::string next = "data:text/html,<title>next</title>";
    registry_.facade.LoadUrl(CefString(next).ToWString(), 0);
    ASSERT_TRUE(page->WaitForLoadEnd(2));
    EXPECT_EQ(next, page->Url());

    // A later main window wins.
    CefRefPtr<CMainWindowFrame> second = new CMainWindowFrame(&registry_);
    second->CreateBrowserWindow(L"");
    EXPECT_EQ(second->GetBrowserWindow(), registry_.facade.GetMainBrowserWindow());
    second = nullptr;
    EXPECT_EQ(nullptr, registry_.facade.GetMainBrowserWindow());
}

TEST_F(MainWindowFrameTest, TheBrowserFollowsTheClientArea) {
    CMainWindowFrame* frame = Open(640, 480);
    ASSERT_NE(nullptr, frame);
    HWND window = frame->GetHWND();
    HWND browserWindow = BrowserOf(frame)->GetHost()->GetWindowHandle();
    ASSERT_NE(nullptr, browserWindow);

    for (const auto& size : {std::pair<int, int>{900, 700}, std::pair<int, int>{300, 200}}) {
        ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, size.first, size.second, SWP_NOMOVE | SWP_NOZORDER));
        RECT client = {};
        GetClientRect(window, &client);
        ASSERT_TRUE(CefTestPage::WaitUntil(
            [&] {
                return PlaceOf(browserWindow, window) == CefRect(0, 0, client.right, client.bottom);
            },
            10000))
            << size.first << "x" << size.second;
        EXPECT_TRUE(IsWindowVisible(browserWindow));
    }
}

// The texts are freed as they are taken; that part shows only under a leak
// checker. Here: each message is taken, and no text reaches the log.
TEST_F(MainWindowFrameTest, BridgeMessagesAreTakenWithoutLoggingTheirTexts) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    HWND window = frame->GetHWND();
    LogCapture log;
    const UINT withText[] = {Binding::WM_BRIDGE_DOWNLOAD_RESOURCE, Binding::WM_BRIDGE_PLATFORM_STORE,
                             Binding::WM_BRIDGE_CLIENT_PAGE, Binding::WM_BRIDGE_GAME_VIEW};
    for (UINT message : withText) {
        auto* text = new std::string("{\"type\":\"secret-request-" + std::to_string(message) + "\"}");
        ASSERT_TRUE(PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(text)));
    }
    const UINT numbersOnly[] = {Binding::WM_BRIDGE_RELOGIN, Binding::WM_BRIDGE_LOGIN_OUT,
                                Binding::WM_BRIDGE_USERINFO_UPDATE, Binding::WM_BRIDGE_GAME_DETAIL,
                                Binding::WM_BRIDGE_LOAD_START, Binding::WM_BRIDGE_NEW_LOGIN};
    for (UINT message : numbersOnly)
        ASSERT_TRUE(PostMessageW(window, message, 0, 42));

    ASSERT_TRUE(CefTestPage::WaitUntil(
        [&] { return log.Contains("page bridge message " + std::to_string(Binding::WM_BRIDGE_NEW_LOGIN)); },
        10000));
    for (UINT message : withText)
        EXPECT_TRUE(log.Contains("page bridge message " + std::to_string(message) + " received")) << message;
    for (UINT message : numbersOnly)
        EXPECT_TRUE(log.Contains("page bridge message " + std::to_string(message) + " received")) << message;
    EXPECT_FALSE(log.Contains("secret-request"));
    EXPECT_TRUE(IsWindow(window));
}

// The queue drops the messages of a window that is gone, so the strings still
// queued are taken while the window goes, whichever way it goes.
TEST_F(MainWindowFrameTest, BridgeTextsStillQueuedAreTakenWhenTheWindowGoes) {
    const UINT withText[] = {Binding::WM_BRIDGE_DOWNLOAD_RESOURCE, Binding::WM_BRIDGE_PLATFORM_STORE,
                             Binding::WM_BRIDGE_CLIENT_PAGE, Binding::WM_BRIDGE_GAME_VIEW};
    auto postAll = [&](HWND window) {
        for (UINT message : withText) {
            auto* text = new std::string("queued-secret-" + std::to_string(message));
            ASSERT_TRUE(PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(text)));
        }
        // In the range but carrying no string: dropped, never freed.
        ASSERT_TRUE(PostMessageW(window, Binding::WM_BRIDGE_DOWNLOAD_RESOURCE + 1, 0, 42));
    };
    auto expectAllTaken = [&](const LogCapture& log, const char* how) {
        for (UINT message : withText)
            EXPECT_EQ(1u, log.Matching("page bridge message " + std::to_string(message) + " dropped").size())
                << how << " " << message;
        EXPECT_FALSE(log.Contains("queued-secret")) << how;
        EXPECT_FALSE(log.Contains("received")) << how;
    };

    {
        // Destroyed natively: the queue has not run since the posts.
        CMainWindowFrame* frame = Open();
        ASSERT_NE(nullptr, frame);
        HWND window = frame->GetHWND();
        LogCapture log;
        postAll(window);
        ASSERT_TRUE(DestroyWindow(window));
        expectAllTaken(log, "destroyed");
        EXPECT_EQ(nullptr, delegate_.held.get());
    }
    ASSERT_TRUE(CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000));
    {
        // Released while its window is open: the destructor destroys it.
        CMainWindowFrame* frame = Open();
        ASSERT_NE(nullptr, frame);
        HWND window = frame->GetHWND();
        LogCapture log;
        postAll(window);
        // A quit posted meanwhile is not the window's: it stays for the loop.
        PostQuitMessage(7);
        delegate_.held = nullptr;
        EXPECT_FALSE(IsWindow(window));
        expectAllTaken(log, "released");
        MSG quit = {};
        ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(static_cast<UINT>(WM_QUIT), quit.message);
        EXPECT_EQ(7u, quit.wParam);
    }
}

// Resizing moves only the frame's own browser: the facade's browsers, in
// this window or another, stay shown, and the focus stays where it was.
TEST_F(MainWindowFrameTest, AResizeLeavesTheFacadesBrowsersAlone) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    HWND other =
        CreateTestWindow(L"JOVMainWindowFrameTestParent", DefWindowProcW, WS_POPUP | WS_VISIBLE, 300, 300, L"other");
    ASSERT_NE(nullptr, other);
    const size_t before = CefTestPage::Browsers().size();
    registry_.facade.CreateBrowser(other, "data:text/html,<title>other</title>", CefBrowserSettings(), nullptr, L"");
    registry_.facade.CreateBrowser(frame->GetHWND(), "data:text/html,<title>tab</title>", CefBrowserSettings(),
                                   nullptr, L"");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Browsers().size() == before + 2; }, 10000));
    std::vector<HWND> facadeWindows;
    for (const CefRefPtr<CefBrowser>& browser : CefTestPage::Browsers())
        if (browser->GetIdentifier() != frame->GetBrowserId())
            facadeWindows.push_back(browser->GetHost()->GetWindowHandle());
    ASSERT_EQ(2u, facadeWindows.size());
    for (HWND w : facadeWindows)
        ASSERT_TRUE(IsWindowVisible(w));
    SetFocus(facadeWindows.back());
    const HWND focused = GetFocus();

    ASSERT_TRUE(SetWindowPos(frame->GetHWND(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER));
    RECT client = {};
    GetClientRect(frame->GetHWND(), &client);
    HWND own = BrowserOf(frame)->GetHost()->GetWindowHandle();
    ASSERT_TRUE(CefTestPage::WaitUntil(
        [&] { return PlaceOf(own, frame->GetHWND()) == CefRect(0, 0, client.right, client.bottom); }, 10000));
    for (HWND w : facadeWindows)
        EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(focused, GetFocus());
    DestroyWindow(other);
}

// Only the browser the frame asked for is its own: once it has closed, a
// browser the facade adds later is never taken for it (and never moved).
TEST_F(MainWindowFrameTest, AFacadeBrowserIsNeverTakenForTheFramesOwn) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    HWND other =
        CreateTestWindow(L"JOVMainWindowFrameTestParent", DefWindowProcW, WS_POPUP | WS_VISIBLE, 300, 300, L"other");
    ASSERT_NE(nullptr, other);
    registry_.facade.CreateBrowser(other, "data:text/html,<title>kept</title>", CefBrowserSettings(), nullptr, L"");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Browsers().size() == 2; }, 10000));

    BrowserOf(frame)->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return frame->GetBrowserId() == 0; }, 10000));
    registry_.facade.CreateBrowser(other, "data:text/html,<title>later</title>", CefBrowserSettings(), nullptr, L"");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return CefTestPage::Browsers().size() == 2; }, 10000));
    ASSERT_TRUE(jov::client::testing::FlushUiTasks());
    EXPECT_EQ(0, frame->GetBrowserId());
    DestroyWindow(other);
}

TEST_F(MainWindowFrameTest, ANewTabRequestOpensNoPopup) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CefRefPtr<CefTestPage> page = CefTestPage::Of(BrowserOf(frame));
    ASSERT_TRUE(page->WaitForLoadEnd(1));
    LogCapture log;
    page->OpenPopup("http://127.0.0.1:1/tab?token=secret");
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return log.Contains("asked for a new tab"); }, 10000));
    EXPECT_FALSE(log.Contains("token=secret"));
    EXPECT_EQ(1u, CefTestPage::Browsers().size());
}

TEST_F(MainWindowFrameTest, CloseHidesAtOnceThenDestroysAndLetsGo) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    HWND window = frame->GetHWND();
    CefRefPtr<CefBrowser> browser = BrowserOf(frame);
    ASSERT_TRUE(browser);

    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, delegate_.destroyed);
    // A second close does not start another countdown.
    SendMessageW(window, WM_CLOSE, 0, 0);

    // The native window goes a second later; the manager lets go of the
    // frame then, which frees its browser window.
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return !IsWindow(window); }, 10000));
    EXPECT_EQ(1, delegate_.destroyed);
    EXPECT_EQ(nullptr, delegate_.held.get());
    EXPECT_EQ(nullptr, registry_.facade.GetMainBrowserWindow());
    // Its browser closes with it, without reaching the freed frame.
    ASSERT_TRUE(CefTestPage::WaitUntil([] { return CefTestPage::Browsers().empty(); }, 10000));
    EXPECT_FALSE(browser->IsValid());
}

TEST_F(MainWindowFrameTest, AFrameKeptAfterItsBrowsersLetsGoOfItsBrowserWindow) {
    CMainWindowFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CefRefPtr<CMainWindow> kept = frame;  // someone else still holds the frame
    CefRefPtr<CefBrowser> browser = BrowserOf(frame);
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(CefTestPage::WaitUntil([&] { return frame->GetBrowserWindow() == nullptr; }, 10000));
    EXPECT_EQ(0, frame->GetBrowserId());
    EXPECT_EQ(nullptr, registry_.facade.GetMainBrowserWindow());
    // A resize with no browser left is harmless.
    EXPECT_TRUE(SetWindowPos(frame->GetHWND(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER));
    delegate_.held = nullptr;
    kept = nullptr;  // the frame destroys its own native window
    EXPECT_EQ(nullptr, FindWindowW(CMainWindowFrame::kWindowClassName, CMainWindowFrame::kTitle));
}

}  // namespace
