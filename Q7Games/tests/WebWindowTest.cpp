// The legacy web window: its skin and native window, the login cookies it
// writes (for the operator's pages only) before it navigates, the modal web
// windows it opens for the page's new-window requests (cancelled in the
// control, only so many open at once), its own deletion, and moving it into its
// parent and out again.
#include "SubWindow/CWebWindow.h"

#include "BrowserManager/ClientRunner.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CWebInternet.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "UIlib.h"
#include "WinUser.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace {

constexpr DWORD kWebStyle = 0x96C80000;
const wchar_t* const kOperatorPage = L"http://www.site.test/shop/?item=1";
const wchar_t* const kOtherPage = L"http://other.site.test/shop/";  // same cookie domain, not the operator's
const wchar_t* const kLoginCookies = LR"({"q7_uid":"7","lg":"en"})";

// Messages the parent window received (the test thread's own window).
std::vector<UINT>* g_parentMessages = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN && g_parentMessages) g_parentMessages->push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateParentWindow() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = L"JOVWebWindowTestParent";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"JOVWebWindowTestParent", L"parent", WS_POPUP | WS_VISIBLE, 100, 100, 1024, 768,
                           nullptr, nullptr, nullptr, nullptr);
}

// The window style as the 32 bits it is (the long value is sign-extended).
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// Everything the cookie store sends to `url`.
std::wstring Cookies(const wchar_t* url) {
    std::wstring text;
    return CWebInternet::GetCookie(url, nullptr, text) ? text : L"";
}

// A web window that reports its deletion and what the cookie store held for
// the page at the moment the control started each navigation.
class ObservedWebWindow : public CWebWindow {
public:
    ObservedWebWindow(CFacadeBase* registry, const std::wstring& title, const std::wstring& url,
                      std::shared_ptr<std::atomic<int>> deleted)
        : CWebWindow(registry, title, url), deleted_(std::move(deleted)) {}
    ~ObservedWebWindow() override { ++*deleted_; }

    void BeforeNavigate2(LPCTSTR url, bool& cancel) override {
        cookiesAtNavigation.push_back(Cookies(url));
        CWebWindow::BeforeNavigate2(url, cancel);
    }

    std::vector<std::wstring> cookiesAtNavigation;

private:
    std::shared_ptr<std::atomic<int>> deleted_;
};

// The web windows (class "CWebWindow") of the process that `owner` owns.
std::vector<HWND> OwnedWebWindows(HWND owner) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{owner, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (std::wstring(name) == L"CWebWindow" && GetWindow(hwnd, GW_OWNER) == s->owner && IsWindow(hwnd))
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls from a thread that owns no window until `owner` owns exactly one web
// window whose skin is ready; null after a generous time.
HWND WaitForOwnedWebWindow(HWND owner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<HWND> found = OwnedWebWindows(owner);
        if (found.size() == 1 && Auto::HasControl(found[0], L"webCtl")) return found[0];
        std::this_thread::yield();
    }
    return nullptr;
}

// Polls like WaitForOwnedWebWindow until `owner` owns one web window more
// than `known`, with its skin ready; that new one, or null.
HWND WaitForNextOwnedWebWindow(HWND owner, const std::vector<HWND>& known) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<HWND> found = OwnedWebWindows(owner);
        if (found.size() == known.size() + 1) {
            for (HWND hwnd : found)
                if (std::find(known.begin(), known.end(), hwnd) == known.end() && Auto::HasControl(hwnd, L"webCtl"))
                    return hwnd;
        }
        std::this_thread::yield();
    }
    return nullptr;
}

// The address the window's browser control shows (on the window's thread).
std::wstring ShownAddress(HWND hwnd) {
    std::wstring url;
    Auto::Run(hwnd, [&](CPaintManagerUI& pm) {
        auto* web = static_cast<CWebBrowserUI*>(pm.FindControl(L"webCtl"));
        if (web) url = web->GetUrl().str();
        return web != nullptr;
    });
    return url;
}

// Runs the window's messages until `done` holds (the test thread owns the windows).
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

class WebWindowTest : public jov::testing::TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        stateEnv_ = std::make_unique<jov::testing::ScopedEnv>("JOV_STATE_DIR", P("state"));
        jov::http::ResetInternetCookiesForTesting();
        jov::testing::Write(P(CSettings::kFileName), "CookieDomain=site.test\nOperatorWebHosts=www.site.test\n");
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_));

        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const char language[] = "<Res><Text id=\"id_close\" value=\"Close it\"/></Res>";
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguageFromMemory(language, sizeof language - 1, L"test"));

        _RESULTDATA login;
        login.username = L"login-name";
        login.cookies = kLoginCookies;
        login_.SetLoginSuccessResult(true, &login);
        registry_.Set(&login_);

        g_parentMessages = &parentMessages_;
        parent_ = CreateParentWindow();
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override {
        // Web windows left by a failed test go (and delete themselves) with their owner.
        if (parent_ && IsWindow(parent_)) DestroyWindow(parent_);
        for (HWND hwnd : extraWindows_)
            if (IsWindow(hwnd)) DestroyWindow(hwnd);
        g_parentMessages = nullptr;
        login_.Release();
        FileOps::SetProgramFolder(programBefore_);
        jov::http::ResetInternetCookiesForTesting();
        stateEnv_.reset();
        TempFolderTest::TearDown();
    }

    // A created web window on `url` owned by the parent window; null on failure.
    ObservedWebWindow* Open(const std::wstring& url, CFacadeBase* registry = nullptr, HWND owner = nullptr) {
        auto* window = new ObservedWebWindow(registry ? registry : &registry_, L"Games store", url, deleted_);
        if (window->CreateWebWindow(owner ? owner : parent_) == nullptr) {
            delete window;
            return nullptr;
        }
        return window;
    }
    static CWebBrowserUI* Browser(HWND hwnd) {
        return static_cast<CWebBrowserUI*>(CPaintManagerUI::FromWindow(hwnd)->FindControl(L"webCtl"));
    }

    std::unique_ptr<jov::testing::ScopedEnv> stateEnv_;
    jov::testing::TestRegistry registry_;
    CLoginFacade login_{&registry_};
    HWND parent_ = nullptr;
    std::vector<HWND> extraWindows_;
    std::vector<UINT> parentMessages_;
    std::shared_ptr<std::atomic<int>> deleted_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(WebWindowTest, CreatesItsSkinnedWindowOwnedByTheParentAndLoadsTheAddress) {
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    HWND hwnd = window->GetHWND();
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    EXPECT_STREQ(L"CWebWindow", name);
    EXPECT_EQ(L"Web", Auto::GetWindowTitle(hwnd));
    EXPECT_EQ(kWebStyle, StyleOf(hwnd) & kWebStyle);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
    EXPECT_EQ(parent_, GetWindow(hwnd, GW_OWNER));
    EXPECT_EQ(parent_, window->GetParentWindow());
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(800, rc.right - rc.left);
    EXPECT_EQ(600, rc.bottom - rc.top);

    EXPECT_EQ(L"Games store", Auto::GetState(hwnd, L"textTitle").text);
    EXPECT_EQ(L"Close it", Auto::GetState(hwnd, L"closebtn").toolTip);
    window->SetWebTitle(L"Another title");
    EXPECT_EQ(L"Another title", Auto::GetState(hwnd, L"textTitle").text);

    CWebBrowserUI* web = window->GetBrowserControl();
    ASSERT_NE(nullptr, web);
    EXPECT_EQ(Browser(hwnd), web);
    EXPECT_EQ(static_cast<CWebBrowserEventHandler*>(window), web->GetWebBrowserEventHandler());
    EXPECT_TRUE(web->IsCreated());  // the control is made at once, not on first show
    EXPECT_EQ(kOperatorPage, web->GetUrl().str());
    EXPECT_EQ(1, web->GetNavigationCount());
    // The control shows its own context menu.
    EXPECT_EQ(E_NOTIMPL, web->PageContextMenu(POINT{1, 1}));

    // The framework handles "closebtn": the window closes and the object goes.
    EXPECT_EQ(Auto::Result::Done, Auto::Click(hwnd, L"closebtn"));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(1, deleted_->load());
}

TEST_F(WebWindowTest, LoadUrlNeedsAnAddressAndTheBrowserControl) {
    // Not created yet: no control to load into.
    CWebWindow unmade(&registry_, L"t", kOperatorPage);
    EXPECT_FALSE(unmade.LoadUrl(kOperatorPage));

    // Made on an empty address: nothing is loaded at all.
    ObservedWebWindow* window = Open(L"");
    ASSERT_NE(nullptr, window);
    CWebBrowserUI* web = window->GetBrowserControl();
    ASSERT_NE(nullptr, web);
    EXPECT_EQ(0, web->GetNavigationCount());
    EXPECT_FALSE(window->LoadUrl(L""));
    EXPECT_EQ(0, web->GetNavigationCount());
    EXPECT_TRUE(web->GetUrl().IsEmpty());
    EXPECT_TRUE(window->cookiesAtNavigation.empty());

    EXPECT_TRUE(window->LoadUrl(kOtherPage));
    EXPECT_EQ(1, web->GetNavigationCount());
    EXPECT_EQ(kOtherPage, web->GetUrl().str());
    DestroyWindow(window->GetHWND());
}

// A page the control could not reach shows the client's error page (its
// message and a retry); the site's own answers (HTTP statuses) stay.
TEST_F(WebWindowTest, APageThatCannotBeReachedShowsTheClientsErrorPage) {
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    CWebBrowserUI* web = window->GetBrowserControl();
    const std::string failed = CCharacterConversion::GetUtf8FromeUnicode(kOperatorPage);
    struct Case {
        uint32_t status;
        bool replaced;
        int error;  // the engine's code the page names
    } cases[] = {
        {0x800C0005u, true, ERR_NAME_NOT_RESOLVED},  // the server was not found
        {0x800C0004u, true, ERR_CONNECTION_FAILED},
        {0x800C000Bu, true, ERR_TIMED_OUT},
        {0x800C0019u, true, ERR_CERT_INVALID},
        {0x800C0008u, true, ERR_FAILED},  // a download failure
        {404, false, 0},
        {500, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(window->LoadUrl(kOperatorPage));
        const int navigations = web->GetNavigationCount();
        bool cancel = false;
        window->NavigateError(kOperatorPage, static_cast<int>(c.status), cancel);
        EXPECT_EQ(c.replaced, cancel);
        if (!c.replaced) {
            EXPECT_EQ(navigations, web->GetNavigationCount());
            EXPECT_EQ(kOperatorPage, web->GetUrl().str());
            continue;
        }
        const std::string page = Browser::ClientRunner::GetDataURI(
            Browser::ClientRunner::ErrorPageHtml(failed, c.error, ""), "text/html");
        EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(page), web->GetUrl().str());
        // The error page failing in its turn is left to the control.
        bool again = false;
        window->NavigateError(web->GetUrl(), static_cast<int>(0x800C0005u), again);
        EXPECT_FALSE(again);
    }
    DestroyWindow(window->GetHWND());
}

TEST_F(WebWindowTest, LoginCookiesAreWrittenBeforeNavigatingAndOnlyForTheOperatorsPages) {
    jov::testing::TestRegistry noLogin;
    struct Case {
        const wchar_t* url;
        bool withLogin;
        const wchar_t* cookies;  // what the store then sends to the page
    } cases[] = {
        {kOperatorPage, true, L"q7_uid=7; lg=en"},
        {L"HTTP://WWW.SITE.TEST:80/pay", true, L"q7_uid=7; lg=en"},
        {kOtherPage, true, L""},
        {L"http://www.site.test.evil.test/", true, L""},
        {L"http://evil.test/?next=http://www.site.test/", true, L""},
        {kOperatorPage, false, L""},  // nobody logged in to take cookies from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CCharacterConversion::GetUtf8FromeUnicode(c.url) + (c.withLogin ? " with login" : " no login"));
        jov::http::ResetInternetCookiesForTesting();
        ObservedWebWindow* window = Open(c.url, c.withLogin ? nullptr : &noLogin);
        ASSERT_NE(nullptr, window);
        // The page is loaded either way, with the cookies already in place.
        ASSERT_EQ(1u, window->cookiesAtNavigation.size());
        EXPECT_EQ(c.cookies, window->cookiesAtNavigation[0]);
        EXPECT_EQ(c.url, window->GetBrowserControl()->GetUrl().str());
        // Nothing reached the operator's hosts through another address either.
        if (!*c.cookies) {
            EXPECT_EQ(L"", Cookies(L"http://www.site.test/"));
        }
        DestroyWindow(window->GetHWND());
    }
    EXPECT_EQ(static_cast<int>(std::size(cases)), deleted_->load());
}

TEST_F(WebWindowTest, ANewWindowRequestOpensAModalStoreWindowAndIsCancelled) {
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    HWND first = window->GetHWND();
    CWebBrowserUI* web = window->GetBrowserControl();
    const wchar_t* const requested = L"http://www.site.test/store/?id=3";
    bool opened = true;
    jov::testing::ShowModalAndDrive(
        L"CWebWindow", [&] { opened = web->PageRequestNewWindow(requested); },
        [&] {
            HWND second = WaitForOwnedWebWindow(first);
            ASSERT_NE(nullptr, second);
            EXPECT_EQ(Auto::Result::Done, Auto::Run(second, [&](CPaintManagerUI&) { return !IsWindowEnabled(first); }));
            EXPECT_EQ(L"Web", Auto::GetWindowTitle(second));
            EXPECT_EQ(kWebStyle, StyleOf(second) & kWebStyle);
            EXPECT_TRUE(GetWindowLongPtrW(second, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
            EXPECT_EQ(L"Store", Auto::GetState(second, L"textTitle").text);
            EXPECT_EQ(requested, ShownAddress(second));
            // Centred over the window that opened it.
            RECT a{}, b{};
            GetWindowRect(first, &a);
            GetWindowRect(second, &b);
            EXPECT_NEAR((a.left + a.right) / 2, (b.left + b.right) / 2, 1);
            EXPECT_NEAR((a.top + a.bottom) / 2, (b.top + b.bottom) / 2, 1);
            EXPECT_EQ(Auto::Result::Done, Auto::Click(second, L"closebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(second));
        });
    // The control does not open the page a second time, and its own page stays.
    EXPECT_FALSE(opened);
    EXPECT_TRUE(IsWindowEnabled(first));
    EXPECT_TRUE(OwnedWebWindows(first).empty());
    EXPECT_EQ(kOperatorPage, web->GetUrl().str());
    EXPECT_EQ(1, web->GetNavigationCount());
    EXPECT_EQ(0, deleted_->load());
    DestroyWindow(first);
    EXPECT_EQ(1, deleted_->load());
}

TEST_F(WebWindowTest, ANewWindowRequestWithoutALoginOrAnAddressOpensNothingAndIsCancelled) {
    jov::testing::TestRegistry noLogin;
    struct Case {
        CFacadeBase* registry;
        const wchar_t* requested;
    } cases[] = {{&noLogin, L"http://www.site.test/store/"}, {nullptr, L""}};
    for (const Case& c : cases) {
        ObservedWebWindow* window = Open(kOperatorPage, c.registry);
        ASSERT_NE(nullptr, window);
        // No modal loop: the call returns at once.
        EXPECT_FALSE(window->GetBrowserControl()->PageRequestNewWindow(c.requested));
        EXPECT_TRUE(OwnedWebWindows(window->GetHWND()).empty());
        DestroyWindow(window->GetHWND());
    }
}

TEST_F(WebWindowTest, NestedNewWindowsStopAtTheBound) {
    jov::testing::LogCapture log(CLogger::get());
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    HWND outer = window->GetHWND();
    bool opened = true;
    std::vector<HWND> chain;  // the nested windows, outermost first
    // Written when each request returns, which for an opened window is long
    // after the driver moved on: kept outside it.
    std::array<bool, CWebWindow::kMaxNestedWindows + 1> refused{};
    std::array<std::wstring, CWebWindow::kMaxNestedWindows + 1> next;
    jov::testing::ShowModalAndDrive(
        L"CWebWindow", [&] { opened = window->GetBrowserControl()->PageRequestNewWindow(L"http://www.site.test/1"); },
        [&] {
            HWND owner = outer;
            for (int depth = 1; depth <= CWebWindow::kMaxNestedWindows; ++depth) {
                HWND nested = WaitForOwnedWebWindow(owner);
                ASSERT_NE(nullptr, nested) << "depth " << depth;
                chain.push_back(nested);
                next[depth] = L"http://www.site.test/" + std::to_wstring(depth + 1);
                bool* refusedHere = &refused[depth];
                const std::wstring* url = &next[depth];
                Auto::Result result = Auto::Run(nested, [refusedHere, url](CPaintManagerUI& pm) {
                    auto* web = static_cast<CWebBrowserUI*>(pm.FindControl(L"webCtl"));
                    *refusedHere = !web->PageRequestNewWindow(url->c_str());
                    return true;
                });
                if (depth < CWebWindow::kMaxNestedWindows) {
                    EXPECT_EQ(Auto::Result::ModalRunning, result) << "depth " << depth;
                } else {
                    // One more would be too deep: refused at once, cancelled all the same.
                    EXPECT_EQ(Auto::Result::Done, result);
                    EXPECT_TRUE(refused[depth]);
                    EXPECT_TRUE(OwnedWebWindows(nested).empty());
                }
                owner = nested;
            }
            // Closed from the innermost out, each one's loop ending in turn.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                EXPECT_EQ(Auto::Result::Done, Auto::Click(*it, L"closebtn"));
                EXPECT_TRUE(Auto::WaitForWindowGone(*it));
            }
        });
    EXPECT_FALSE(opened);
    EXPECT_EQ(static_cast<size_t>(CWebWindow::kMaxNestedWindows), chain.size());
    EXPECT_TRUE(log.Contains("new web window refused"));
    EXPECT_TRUE(IsWindowEnabled(outer));
    DestroyWindow(outer);
}

TEST_F(WebWindowTest, RequestsFromOnePageOneAfterAnotherStopAtTheBound) {
    jov::testing::LogCapture log(CLogger::get());
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    HWND outer = window->GetHWND();
    auto requestFromOuter = [outer](const std::wstring& url, bool& refused) {
        return Auto::Run(outer, [url, &refused](CPaintManagerUI& pm) {
            auto* web = static_cast<CWebBrowserUI*>(pm.FindControl(L"webCtl"));
            refused = !web->PageRequestNewWindow(url.c_str());
            return true;
        });
    };
    constexpr int kMax = CWebWindow::kMaxNestedWindows;
    // Written when each request returns, which for an opened window is long
    // after the driver moved on: kept outside it.
    std::array<bool, kMax + 1> refused{};
    bool firstOpened = true;
    std::vector<HWND> side;  // the windows opened side by side, in order
    jov::testing::ShowModalAndDrive(
        L"CWebWindow", [&] { firstOpened = window->GetBrowserControl()->PageRequestNewWindow(L"http://www.site.test/0"); },
        [&] {
            for (int n = 1; n <= kMax; ++n) {
                HWND next = WaitForNextOwnedWebWindow(outer, side);
                ASSERT_NE(nullptr, next) << "window " << n;
                side.push_back(next);
                // While all of these are open, the outer page asks once more.
                const std::wstring url = L"http://www.site.test/" + std::to_wstring(n);
                Auto::Result result = requestFromOuter(url, refused[n]);
                if (n < kMax) {
                    EXPECT_EQ(Auto::Result::ModalRunning, result) << "window " << n;
                } else {
                    // One more would pass the bound: refused at once, cancelled all the same.
                    EXPECT_EQ(Auto::Result::Done, result);
                    EXPECT_TRUE(refused[n]);
                    EXPECT_EQ(static_cast<size_t>(kMax), OwnedWebWindows(outer).size());
                }
            }
            // Every window was opened by the outer page itself, none by another.
            for (HWND hwnd : side)
                EXPECT_TRUE(OwnedWebWindows(hwnd).empty());
            // The latest loop runs innermost: closed from the last one back.
            for (auto it = side.rbegin(); it != side.rend(); ++it) {
                EXPECT_EQ(Auto::Result::Done, Auto::Click(*it, L"closebtn"));
                EXPECT_TRUE(Auto::WaitForWindowGone(*it));
            }
        });
    EXPECT_FALSE(firstOpened);
    EXPECT_EQ(static_cast<size_t>(kMax), side.size());
    EXPECT_TRUE(log.Contains("new web window refused"));
    EXPECT_TRUE(IsWindowEnabled(outer));
    EXPECT_TRUE(OwnedWebWindows(outer).empty());

    // Closed windows no longer count: the page may open one again.
    jov::testing::ShowModalAndDrive(
        L"CWebWindow", [&] { window->GetBrowserControl()->PageRequestNewWindow(L"http://www.site.test/again"); },
        [&] {
            HWND again = WaitForOwnedWebWindow(outer);
            ASSERT_NE(nullptr, again);
            EXPECT_EQ(L"http://www.site.test/again", ShownAddress(again));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(again, L"closebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(again));
        });
    DestroyWindow(outer);
}

TEST_F(WebWindowTest, TheObjectDeletesItselfWithItsWindowButNotWhenItCannotBeMade) {
    // However the window goes, the object goes with it, once.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        const int before = deleted_->load();
        ObservedWebWindow* window = Open(kOperatorPage);
        ASSERT_NE(nullptr, window);
        HWND hwnd = window->GetHWND();
        if (way == 0) {
            EXPECT_EQ(Auto::Result::Done, Auto::Close(hwnd));  // the system close command
        }
        if (way == 1) DestroyWindow(hwnd);
        if (way == 2) DestroyWindow(parent_);  // owned windows go with their owner
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
        EXPECT_EQ(before + 1, deleted_->load());
    }
    parent_ = CreateParentWindow();
    ASSERT_NE(nullptr, parent_);

    // A skin that cannot be found: no window, and the object is the caller's.
    CPaintManagerUI::SetResourcePath(CCharacterConversion::GetUnicodeFromeUtf8(root_).c_str());
    const int before = deleted_->load();
    auto* window = new ObservedWebWindow(&registry_, L"t", kOperatorPage, deleted_);
    EXPECT_EQ(nullptr, window->CreateWebWindow(parent_));
    EXPECT_EQ(before, deleted_->load());
    EXPECT_EQ(nullptr, window->GetHWND());
    delete window;
    EXPECT_EQ(before + 1, deleted_->load());
}

TEST_F(WebWindowTest, MergeAndSeparateMoveTheWindowIntoItsParentAndOut) {
    ObservedWebWindow* window = Open(kOperatorPage);
    ASSERT_NE(nullptr, window);
    HWND hwnd = window->GetHWND();
    // Bits the two operations keep, beside those they set anew.
    const DWORD kept = WS_THICKFRAME | WS_MINIMIZEBOX | 0x0000FFFF;
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG>(StyleOf(hwnd) | kept));

    for (bool withControl : {false, true}) {
        SCOPED_TRACE(withControl ? "with an attached control" : "without an attached control");
        CControlUI* attached = CPaintManagerUI::FromWindow(hwnd)->FindControl(L"closebtn");
        ASSERT_NE(nullptr, attached);
        window->SetAttachedControl(withControl ? attached : nullptr);
        attached->SetVisible(true);
        parentMessages_.clear();

        window->MergerWindows();
        EXPECT_EQ(parent_, GetParent(hwnd));
        EXPECT_TRUE(IsChild(parent_, hwnd));
        EXPECT_EQ(kept | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, StyleOf(hwnd));
        EXPECT_EQ(!withControl, attached->IsVisible());

        window->SeparateWindows();
        EXPECT_FALSE(IsChild(parent_, hwnd));
        EXPECT_EQ(kept | WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, StyleOf(hwnd));
        EXPECT_TRUE(attached->IsVisible());
        ASSERT_TRUE(PumpUntil([&] { return !parentMessages_.empty(); }));
        EXPECT_EQ(std::vector<UINT>{WM_LBUTTONDOWN}, parentMessages_);
    }
    DestroyWindow(hwnd);
}

TEST_F(WebWindowTest, MergeAndSeparateNeedTheWindows) {
    // Without a parent window there is nothing to merge into: nothing changes.
    auto* orphan = new ObservedWebWindow(&registry_, L"t", kOperatorPage, deleted_);
    HWND lone = orphan->CreateWebWindow(nullptr);
    ASSERT_NE(nullptr, lone);
    extraWindows_.push_back(lone);
    const DWORD style = StyleOf(lone);
    orphan->MergerWindows();
    EXPECT_EQ(nullptr, GetParent(lone));
    EXPECT_EQ(style, StyleOf(lone));

    // An object without a native window (a copy) leaves the windows alone
    // and posts nothing to the parent.
    ObservedWebWindow* owned = Open(kOperatorPage);
    ASSERT_NE(nullptr, owned);
    CWebWindow copy(*owned);
    ASSERT_EQ(parent_, copy.GetParentWindow());
    parentMessages_.clear();
    copy.SeparateWindows();
    copy.MergerWindows();
    EXPECT_EQ(nullptr, copy.GetHWND());
    EXPECT_EQ(parent_, GetWindow(owned->GetHWND(), GW_OWNER));
    EXPECT_FALSE(IsChild(parent_, owned->GetHWND()));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(parentMessages_.empty());
    DestroyWindow(owned->GetHWND());
}

TEST_F(WebWindowTest, ACopyHasTheFieldsButNoWindowOrControlsOfItsOwn) {
    ObservedWebWindow* original = Open(kOperatorPage);
    ASSERT_NE(nullptr, original);

    auto* copy = new CWebWindow(*original);
    EXPECT_EQ(original->GetTitle(), copy->GetTitle());
    EXPECT_EQ(original->GetUrl(), copy->GetUrl());
    EXPECT_EQ(parent_, copy->GetParentWindow());
    EXPECT_EQ(nullptr, copy->GetHWND());
    // The original's control is not the copy's to drive.
    EXPECT_EQ(nullptr, copy->GetBrowserControl());
    EXPECT_FALSE(copy->LoadUrl(kOtherPage));
    EXPECT_EQ(kOperatorPage, original->GetBrowserControl()->GetUrl().str());

    CWebWindow assigned(nullptr, L"x", L"http://x.test/");
    assigned = *original;
    EXPECT_EQ(original->GetTitle(), assigned.GetTitle());
    EXPECT_EQ(original->GetUrl(), assigned.GetUrl());
    EXPECT_EQ(parent_, assigned.GetParentWindow());
    const CWebWindow& alias = assigned;
    assigned = alias;  // self-assignment changes nothing
    EXPECT_EQ(original->GetUrl(), assigned.GetUrl());

    // Made, the copy is a window of its own on the same page, with the same registry.
    jov::http::ResetInternetCookiesForTesting();
    HWND made = copy->CreateWebWindow(copy->GetParentWindow());
    ASSERT_NE(nullptr, made);
    EXPECT_NE(original->GetHWND(), made);
    EXPECT_EQ(original->GetTitle(), Auto::GetState(made, L"textTitle").text);
    EXPECT_EQ(kOperatorPage, copy->GetBrowserControl()->GetUrl().str());
    EXPECT_EQ(L"q7_uid=7; lg=en", Cookies(kOperatorPage));
    DestroyWindow(made);
    DestroyWindow(original->GetHWND());
    EXPECT_EQ(1, deleted_->load());
}

}  // namespace
