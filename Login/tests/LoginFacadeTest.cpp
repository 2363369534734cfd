// The login facade: its place on the log channel, the modal login window
// (declined, accepted, logged in by itself) and the alternate-account list.
#include "CLoginFacade.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CNetWorkManager.h"
#include "CPacket.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "LogServerSink.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using DuiLib::CUIAutomation;
using jov::testing::LogServerSink;
using namespace std::chrono_literals;

namespace {

using jov::testing::TestRegistry;

TEST(LoginFacadeInitialize, ResultDependsOnRegistryAndNetworkManager) {
    jov::testing::ExpectInitializeNeedsANetworkManager<CLoginFacade>();
}

TEST(LoginFacadeInitialize, ListensToServerOneUntilReleased) {
    jov::testing::ExpectObservesServerUntilReleased<CLoginFacade>(CLoginFacade::kObservedServerId);
}

TEST(LoginFacade, NothingIsHeldBeforeALogin) {
    CLoginFacade facade(nullptr);
    EXPECT_FALSE(facade.GetLoginResult());
    EXPECT_EQ(nullptr, facade.GetToExeGameId());
    facade.SetToExeGameId(std::make_shared<int32_t>(42));
    ASSERT_NE(nullptr, facade.GetToExeGameId());
    EXPECT_EQ(42, *facade.GetToExeGameId());
    EXPECT_TRUE(facade.GetAuth().empty());
    EXPECT_TRUE(facade.GetLoginId().empty());
    EXPECT_TRUE(facade.GetUserLoginCookie().empty());
}

_RESULTDATA* Account(const wchar_t* userName, const wchar_t* userId, std::vector<std::wstring> gameUrls) {
    auto* data = new _RESULTDATA;
    data->username = userName;
    data->userId = userId;
    data->gameUrls = std::move(gameUrls);
    return data;
}

TEST(LoginFacadeAccounts, FindAndCloseGameTabKeyOnTheExactUserName) {
    CLoginFacade facade(nullptr);
    EXPECT_EQ(nullptr, facade.FindAccountData(L"anna"));
    facade.AddAccountData(Account(L"anna", L"1", {L"g/a", L"g/b", L"g/a"}));
    facade.AddAccountData(Account(L"anna", L"2", {L"g/a"}));
    facade.AddAccountData(Account(L"bob", L"3", {L"g/a"}));

    _RESULTDATA* first = facade.FindAccountData(L"anna");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(L"1", first->userId);
    EXPECT_EQ(nullptr, facade.FindAccountData(L"Anna"));
    EXPECT_EQ(nullptr, facade.FindAccountData(L"ann"));

    facade.CloseSmallGameTab(L"anna", L"g/a");
    EXPECT_EQ(std::vector<std::wstring>{L"g/b"}, first->gameUrls);
    facade.CloseSmallGameTab(L"nobody", L"g/b");
    EXPECT_EQ(std::vector<std::wstring>{L"g/b"}, first->gameUrls);
    ASSERT_NE(nullptr, facade.FindAccountData(L"bob"));
    EXPECT_EQ(std::vector<std::wstring>{L"g/a"}, facade.FindAccountData(L"bob")->gameUrls);

    facade.Release();
    EXPECT_EQ(nullptr, facade.FindAccountData(L"anna"));
    EXPECT_EQ(nullptr, facade.FindAccountData(L"bob"));
}

// The login window, shown modally on this thread and driven from another.
class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override {
        DuiLib::CPaintManagerUI::SetResourcePath(CCharacterConversion::GetUnicodeFromeUtf8(JOV_SKIN_DIR).c_str());
        registry_.Set(&facade_);
    }

    // Runs the modal window here while `drive` (when given) acts on it from a
    // thread of its own; `drive` gets the window (null when none appeared).
    // A window still up long after that is closed, so that a fault fails the
    // test instead of hanging it.
    void ShowAndDrive(bool autoLogin, const std::function<void(HWND)>& drive) {
        jov::testing::ShowModalAndDrive(
            _T("JOVCLoginWindow"), [&] { facade_.CreateLoginWindow(autoLogin); },
            [&] {
                if (drive) drive(CUIAutomation::FindTopWindow(_T("JOVCLoginWindow"), _T("JOVLogin")));
            });
    }

    TestRegistry registry_;
    CLoginFacade facade_ {&registry_};
};

TEST_F(LoginWindow, ClosingWithoutLoggingInLeavesTheResultFalse) {
    for (bool byCloseButton : {true, false}) {
        SCOPED_TRACE(byCloseButton ? "close button" : "window closed");
        ShowAndDrive(false, [&](HWND window) {
            ASSERT_NE(nullptr, window);
            EXPECT_TRUE(CUIAutomation::GetState(window, _T("loginbtn")).visible);
            if (byCloseButton)
                EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, _T("closebtn")));
            else
                EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Close(window));
        });
        EXPECT_FALSE(facade_.GetLoginResult());
    }
}

TEST_F(LoginWindow, LoginButtonStoresASuccessfulLogin) {
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, _T("loginbtn")));
        EXPECT_TRUE(CUIAutomation::WaitForWindowGone(window));
    });
    EXPECT_TRUE(facade_.GetLoginResult());
    // No account site is asked yet: nothing but the result is known.
    EXPECT_TRUE(facade_.GetLoginId().empty());
    EXPECT_TRUE(facade_.GetAuth().empty());
    EXPECT_TRUE(facade_.GetUserLoginCookie().empty());
}

TEST_F(LoginWindow, TheKeptWindowCanBeShownAgain) {
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        CUIAutomation::Click(window, _T("closebtn"));
    });
    EXPECT_FALSE(facade_.GetLoginResult());
    ShowAndDrive(false, [&](HWND window) {
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(CUIAutomation::Result::Done, CUIAutomation::Click(window, _T("loginbtn")));
    });
    EXPECT_TRUE(facade_.GetLoginResult());
}

TEST_F(LoginWindow, AutoLoginLogsInWithoutAClick) {
    ShowAndDrive(true, nullptr);
    EXPECT_TRUE(facade_.GetLoginResult());
    EXPECT_EQ(nullptr, CUIAutomation::FindTopWindow(_T("JOVCLoginWindow"), nullptr, 0));
}

}  // namespace
