// The message-box facade: its place in the registry and on the log channel,
// the tray icon, the clear-cache confirmation and the exit-full-screen bar,
// driven as a user would from a second thread.
#include "CClearAcheWindow.h"
#include "CExitFullScreenWindow.h"
#include "CFacadeBase.h"
#include "CMessageBoxFacade.h"
#include "CNetWorkManager.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "LogServerSink.h"

#include <ShellAPI.h>
#include <UIlib.h>
#include <WinUser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace {

using jov::testing::TestRegistry;
using CountingFacade = jov::testing::CountingFacade<CMessageBoxFacade>;

class Counter : public CObserverBase {
public:
    void Process(CPacket*) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(MessageBoxFacade, InitializeAttachesToServerOneWhenTheRegistryHasANetworkManager) {
    EXPECT_EQ(1, CMessageBoxFacade(nullptr).Initialize());
    TestRegistry empty;
    EXPECT_EQ(0, CMessageBoxFacade(&empty).Initialize());

    jov::testing::LogServerSink sink;
    sink.Start();
    CNetWorkManager network;
    ASSERT_EQ(1, network.Initialize());
    ASSERT_EQ(1, network.StartNetWork(CMessageBoxFacade::kServerId, sink.Address(), sink.Port()));
    ASSERT_TRUE(sink.WaitForConnections(1));
    TestRegistry registry;
    registry.Set(&network);
    CountingFacade facade(&registry);
    ASSERT_EQ(1, facade.Initialize());

    Counter witness;
    network.AttachModule(&witness, CMessageBoxFacade::kServerId);
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(witness.WaitFor(1));
    EXPECT_EQ(1, facade.Count());  // observers are called in order: the facade came first

    facade.Release();
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(witness.WaitFor(2));
    EXPECT_EQ(1, facade.Count());
    network.DetachModule(&witness, CMessageBoxFacade::kServerId);
    network.Close();
}

// ---- windows -----------------------------------------------------------------------

constexpr UINT kQuitLoop = WM_APP + 1;

// A plain native owner window that records what it receives.
struct Owner {
    static Owner* current;
    HWND hwnd = nullptr;
    HWND bar = nullptr;
    std::mutex mutex;
    std::vector<bool> toggles;  // one per 1158: was the bar visible when it came?

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == CExitFullScreenWindow::kToggleFullScreenMessage && current) {
            std::lock_guard lock(current->mutex);
            current->toggles.push_back(current->bar && IsWindowVisible(current->bar));
            return 0;
        }
        if (m == kQuitLoop) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    Owner() {
        current = this;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &Owner::Proc;
        wc.lpszClassName = L"MessageBoxTestOwner";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"MessageBoxTestOwner", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr, nullptr, nullptr);
    }
    ~Owner() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        current = nullptr;
    }
    std::vector<bool> Toggles() {
        std::lock_guard lock(mutex);
        return toggles;
    }
};
Owner* Owner::current = nullptr;

class MessageBoxWindows : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const char language[] =
            "<Res><Text id=\"id_clear_cache_tips_blank_screen\" value=\"Pages may go blank.\"/>"
            "<Text id=\"id_clear_cache_tips_load_longer\" value=\"Games load longer.\"/>"
            "<Text id=\"id_clear_now\" value=\"Clear now\"/></Res>";
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguageFromMemory(language, sizeof language - 1, L"test"));
        ASSERT_NE(nullptr, owner.hwnd);
    }
    Owner owner;
};

TEST_F(MessageBoxWindows, ClearCacheConfirmsOnlyWithTheCleanButton) {
    CMessageBoxFacade facade(nullptr);
    enum class Way { Clean, CloseButton, SystemClose };
    for (Way way : {Way::Clean, Way::CloseButton, Way::SystemClose}) {
        MessageBoxResult result = MBR_CLOSED;
        jov::testing::ShowModalAndDrive(
            L"CClearAcheWindow", [&] { result = facade.CreateClearAcheWindow(owner.hwnd); },
            [&] {
                HWND d = Auto::FindTopWindow(L"CClearAcheWindow", nullptr);
                ASSERT_NE(nullptr, d);
                // Modal over its owner: a task of the window runs inside its modal loop.
                EXPECT_EQ(Auto::Result::Done, Auto::Run(d, [&](CPaintManagerUI&) { return !IsWindowEnabled(owner.hwnd); }));
                EXPECT_EQ(owner.hwnd, GetWindow(d, GW_OWNER));
                EXPECT_EQ(L"Pages may go blank.", Auto::GetState(d, L"content1").text);
                EXPECT_EQ(L"Games load longer.", Auto::GetState(d, L"content2").text);
                EXPECT_EQ(L"Clear now", Auto::GetState(d, L"cleanbtn").text);
                Auto::Result acted = way == Way::Clean         ? Auto::Click(d, L"cleanbtn")
                                     : way == Way::CloseButton ? Auto::Click(d, L"closebtn")
                                                               : Auto::Close(d);
                EXPECT_EQ(Auto::Result::Done, acted);
                EXPECT_TRUE(Auto::WaitForWindowGone(d));
            });
        EXPECT_EQ(way == Way::Clean ? MBR_OK : MBR_CLOSED, result);
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    }
}

TEST_F(MessageBoxWindows, ExitBarTellsItsOwnerBeforeHidingAndHidesWhenItLosesTheFocus) {
    CMessageBoxFacade facade(nullptr);
    facade.CreateExitFullScreenWindow(owner.hwnd);
    HWND bar = Auto::FindTopWindow(L"CExitFullScreenWindow", nullptr);
    ASSERT_NE(nullptr, bar);
    owner.bar = bar;
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(owner.hwnd, GetParent(bar));
    RECT rc{};
    GetWindowRect(bar, &rc);
    EXPECT_EQ((std::vector<LONG>{350, 20, 450, 50}), (std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}));

    std::thread driver([&] {
        EXPECT_EQ(Auto::Result::Done, Auto::Click(bar, L"exitfullbtn"));
        EXPECT_EQ(std::vector<bool>{true}, owner.Toggles());
        EXPECT_FALSE(IsWindowVisible(bar));

        // Shown again (the same bar), then the focus goes elsewhere: hidden, no toggle.
        EXPECT_EQ(Auto::Result::Done, Auto::Run(bar, [&](CPaintManagerUI&) {
                      facade.CreateExitFullScreenWindow(owner.hwnd);
                      return true;
                  }));
        EXPECT_EQ(bar, Auto::FindTopWindow(L"CExitFullScreenWindow", nullptr));
        EXPECT_TRUE(IsWindowVisible(bar));
        EXPECT_EQ(Auto::Result::Done, Auto::Run(bar, [&](CPaintManagerUI&) {
                      SetFocus(bar);
                      SetFocus(owner.hwnd);
                      return true;
                  }));
        EXPECT_FALSE(IsWindowVisible(bar));
        EXPECT_EQ(std::vector<bool>{true}, owner.Toggles());
        PostMessageW(owner.hwnd, kQuitLoop, 0, 0);
    });
    CPaintManagerUI::MessageLoop();
    driver.join();

    facade.Release();
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(MessageBoxWindows, TrayIconIsAddedForTheOwnerAndRemovedAtRelease) {
    CMessageBoxFacade facade(nullptr);
    const NOTIFYICONDATAW& data = facade.GetTrayIcon().GetNotifyData();
    EXPECT_EQ(100u, data.uID);
    EXPECT_EQ(1126u, data.uCallbackMessage);
    EXPECT_EQ(NIIF_INFO, data.dwInfoFlags);
    EXPECT_STREQ(L"", data.szTip);
    EXPECT_TRUE(JovTrayIcons().empty());

    EXPECT_EQ(1, facade.SetNotifyIcon(owner.hwnd, L"JOVGames"));
    auto icons = JovTrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(owner.hwnd, icons[0].hWnd);
    EXPECT_EQ(100u, icons[0].id);
    EXPECT_EQ(1126u, icons[0].callbackMessage);
    EXPECT_EQ(L"JOVGames", icons[0].tip);
    EXPECT_EQ(L"", icons[0].info);

    facade.Release();
    EXPECT_TRUE(JovTrayIcons().empty());
}

}  // namespace
