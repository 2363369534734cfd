// Shared by the game-centre tests: a program folder whose settings point at
// a running stand-in, a registry with a logged-in login facade and the games
// facade, and a window of the test's thread (the UI thread) that records the
// messages the workers post to it while the test pumps the thread's queue.
#pragma once

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CHttpThreadBase.h"
#include "CLoginFacade.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "GameCenter/CGamesMainFacade.h"
#include "OperatorStandIn.h"
#include "Q7Utils.h"
#include "ScopedEnv.h"
#include "StandInGameCentre.h"
#include "TempFolder.h"

#include <WinUser.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gamecentre_test {

inline std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }
inline std::string U(const std::wstring& s) { return CCharacterConversion::GetUtf8FromeUnicode(s); }

inline constexpr char kSecret[] = "game-centre-test-secret";

// A window of the test's thread that records every WM_USER+ message.
class MessageSink {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    MessageSink() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MessageSink::Proc;
        wc.lpszClassName = L"GameCentreTestSink";
        RegisterClassExW(&wc);
        m_hwnd = CreateWindowExW(0, L"GameCentreTestSink", L"Sink", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageSink() { Destroy(); }
    void Destroy() {
        if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    HWND Handle() const { return m_hwnd; }
    const std::vector<Message>& Messages() const { return m_messages; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<MessageSink*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m >= WM_USER) {
            self->m_messages.push_back({m, w, l});
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }

    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
};

// Runs the test thread's queue (it is the UI thread of the workers' tasks)
// until `done` holds; false after a generous safety limit, so that a fault
// fails the test instead of hanging it.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MSG msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::yield();
    }
    // What the workers posted just before they ended.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// Pumps until every request object of the process has ended.
inline bool PumpUntilRequestsEnded() {
    return PumpUntil([] { return CHttpThreadBase::WaitForAllRequests(0); });
}

class GameCentreFixture : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Dir("program");
        Dir("state");
        m_state = std::make_unique<jov::testing::ScopedEnv>("JOV_STATE_DIR", P("state"));
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        standIn.Start();
        folder = P("program/");
        standIn.WriteSettingsFile(folder);
        m_programBefore = FileOps::SetProgramFolder(W(folder));
        registry.Set(&login);
        registry.Set(&games);
        LogIn(R"({"JSESSIONID":"session-10001","uid":"10001"})");
    }
    void TearDown() override {
        // No worker may outlive the facades it was given.
        EXPECT_TRUE(PumpUntilRequestsEnded());
        standIn.Stop();
        FileOps::SetProgramFolder(m_programBefore);
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        m_state.reset();
        TempFolderTest::TearDown();
    }

    // The login facade as a login of user 10001 with `cookies` leaves it.
    void LogIn(const std::string& cookies) {
        _RESULTDATA data;
        data.userId = L"10001";
        data.username = L"player@jovgames.test";
        data.token = L"standin-token-10001";
        data.cookies = W(cookies);
        login.SetLoginSuccessResult(true, &data);
    }
    // The cookie header the login's cookie text gives.
    std::string ExpectedCookieHeader() {
        return CGameCenterRequest::CookieHeaderText(login.GetUserLoginCookie()).value_or("<none>");
    }

    std::string folder;
    jov::testing::OperatorStandIn standIn{kSecret};
    jov::testing::TestRegistry registry;
    CLoginFacade login{&registry};
    CGamesMainFacade games{&registry};
    MessageSink sink;

private:
    std::unique_ptr<jov::testing::ScopedEnv> m_state;
    std::wstring m_programBefore;
};

}  // namespace gamecentre_test
