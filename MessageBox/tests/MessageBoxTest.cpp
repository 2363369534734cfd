// The message-box facade: its place in the registry and on the log channel,
// the tray icon, the clear-cache confirmation and the exit-full-screen bar,
// driven as a user would from a second thread.
#include "CAboutQ7gamesWindow.h"
#include "CClearAcheWindow.h"
#include "CExitFullScreenWindow.h"
#include "CFacadeBase.h"
#include "CMessageBoxFacade.h"
#include "CNetWorkManager.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "LogServerSink.h"
#include "MessageText.h"
#include "CCharacterConversion.h"
#include "CResourceFacade.h"
#include "CTrayMenu.h"
#include "CVYLConfig.h"
#include "FileOps.h"
#include "MenuItemLook.h"
#include "TempFolder.h"

#include <ShellAPI.h>
#include <UIlib.h>
#include <WinUser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace {

using jov::testing::TestRegistry;
using CountingFacade = jov::testing::CountingFacade<CMessageBoxFacade>;

// Stands on the network as a second observer, so a test can tell when a packet has been handed
// round. The count changes and is read under the mutex, because the packet may arrive on another
// thread than the waiting one.
class Counter : public CObserverBase {
public:
    void Process(CPacket*) override {
        {
            // The lock ends with this inner block, before the notification, so a woken waiter does
            // not run straight into a mutex that is still held.
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    // Returns at once if the count has already been reached, so a packet that came before the wait
    // is not missed. It gives up with false after ten seconds, and a lost packet fails the test
    // instead of hanging it.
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
    // No registry at all still counts as success, which lets the window tests below use a facade
    // built on nullptr. A registry without a network manager, as in the next lines, gives 0.
    EXPECT_EQ(1, CMessageBoxFacade(nullptr).Initialize());
    TestRegistry empty;
    EXPECT_EQ(0, CMessageBoxFacade(&empty).Initialize());

    jov::testing::LogServerSink sink;
    // The sink has to be started first, since its address and port are what the network connects
    // to below.
    sink.Start();
    CNetWorkManager network;
    ASSERT_EQ(1, network.Initialize());
    ASSERT_EQ(1, network.StartNetWork(CMessageBoxFacade::kServerId, sink.Address(), sink.Port()));
    // Client 0 exists for SendToClient only once the connection has been accepted, hence this wait
    // before anything is sent.
    ASSERT_TRUE(sink.WaitForConnections(1));
    TestRegistry registry;
    registry.Set(&network);
    CountingFacade facade(&registry);
    ASSERT_EQ(1, facade.Initialize());

    Counter witness;
    // Attached after the facade on purpose: when the witness has counted a packet, the facade has
    // had its turn with it as well.
    network.AttachModule(&witness, CMessageBoxFacade::kServerId);
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(witness.WaitFor(1));
    EXPECT_EQ(1, facade.Count());  // observers are called in order: the facade came first

    facade.Release();
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    // The witness must see the second packet before the facade's count is read again. Without this
    // wait a count of 1 could simply mean that the packet had not arrived yet.
    ASSERT_TRUE(witness.WaitFor(2));
    EXPECT_EQ(1, facade.Count());
    // The witness is declared after the network and so is destroyed before it. It is detached here
    // so that the network keeps no pointer to a dead observer.
    network.DetachModule(&witness, CMessageBoxFacade::kServerId);
    network.Close();
}

// ---- windows -----------------------------------------------------------------------

constexpr UINT kQuitLoop = WM_APP + 1;

// A plain native owner window that records what it receives.
struct Owner {
    // The window procedure is a static function without an object, so it finds its Owner through
    // this pointer. That allows for one Owner at a time.
    static Owner* current;
    HWND hwnd = nullptr;
    HWND bar = nullptr;
    // Guards the two lists below: the window procedure fills them on the window's thread while a
    // driver thread may be reading them.
    std::mutex mutex;
    std::vector<bool> toggles;  // one per 1158: was the bar visible when it came?
    std::vector<std::pair<WPARAM, LPARAM>> commands;  // 1125 as received

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == CExitFullScreenWindow::kToggleFullScreenMessage && current) {
            std::lock_guard lock(current->mutex);
            // Samples the bar's visibility at the moment the message is handled, which is how a
            // test learns whether the message came before or after the hiding. With no bar set the
            // entry is false.
            current->toggles.push_back(current->bar && IsWindowVisible(current->bar));
            return 0;
        }
        if (m == CTrayMenu::kCommandMessage && current) {
            std::lock_guard lock(current->mutex);
            current->commands.emplace_back(w, l);
            return 0;
        }
        // PostQuitMessage ends the loop of the thread that calls it. A driver thread therefore
        // posts this message to the owner, and the call is then made on the thread that runs the
        // loop.
        if (m == kQuitLoop) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    Owner() {
        // Set before the window is created, because CreateWindowExW already sends messages to the
        // procedure.
        current = this;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &Owner::Proc;
        wc.lpszClassName = L"MessageBoxTestOwner";
        // The class is not unregistered between tests. A later Owner finds the name taken, and its
        // window is created from the class registered earlier, so the result is not checked.
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"MessageBoxTestOwner", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr, nullptr, nullptr);
    }
    ~Owner() {
        // The pointer is cleared after the window has gone, so messages sent during destruction
        // still find a living object and later ones are left to DefWindowProcW.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        current = nullptr;
    }
    // Hands out a copy made under the lock, so the caller can go through it while the procedure
    // adds more.
    std::vector<std::pair<WPARAM, LPARAM>> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }
    std::vector<bool> Toggles() {
        std::lock_guard lock(mutex);
        return toggles;
    }
};
Owner* Owner::current = nullptr;

// Gives each test an owner window and a small language table. The owner is a member, so it is
// built on the test's thread before SetUp, and its messages are handled by whatever loop that
// thread runs.
class MessageBoxWindows : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const char language[] =
            "<Res><Text id=\"id_clear_cache_tips_blank_screen\" value=\"Pages may go blank.\"/>"
            "<Text id=\"id_ok_upper\" value=\"OK\"/><Text id=\"id_cancel_upper\" value=\"CANCEL\"/>"
            "<Text id=\"id_restart\" value=\"Restart\"/><Text id=\"id_later\" value=\"Later\"/>"
            "<Text id=\"id_clear_cache_tips_load_longer\" value=\"Games load longer.\"/>"
            "<Text id=\"id_clear_now\" value=\"Clear now\"/></Res>";
        // The size leaves out the array's closing zero, so the loader gets the bytes of the XML
        // and nothing else.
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
        // CreateClearAcheWindow returns only when its window has closed. The opening call and the
        // steps that act on the window are therefore two functions, the second one working while
        // the first is still waiting.
        jov::testing::ShowModalAndDrive(
            L"CClearAcheWindow", [&] { result = facade.CreateClearAcheWindow(owner.hwnd); },
            [&] {
                HWND d = Auto::FindTopWindow(L"CClearAcheWindow", nullptr);
                // A failed ASSERT leaves this lambda, not the whole test; the checks after the
                // modal call still run.
                ASSERT_NE(nullptr, d);
                // Modal over its owner: a task of the window runs inside its modal loop.
                EXPECT_EQ(Auto::Result::Done, Auto::Run(d, [&](CPaintManagerUI&) { return !IsWindowEnabled(owner.hwnd); }));
                EXPECT_EQ(owner.hwnd, GetWindow(d, GW_OWNER));
                EXPECT_EQ(L"Pages may go blank.", Auto::GetState(d, L"content1").text);
                EXPECT_EQ(L"Games load longer.", Auto::GetState(d, L"content2").text);
                EXPECT_EQ(L"Clear now", Auto::GetState(d, L"cleanbtn").text);
                // Three ways out of the same window: its clean button, its own close button, and a
                // close of the window itself. The last two must give the same result.
                Auto::Result acted = way == Way::Clean         ? Auto::Click(d, L"cleanbtn")
                                     : way == Way::CloseButton ? Auto::Click(d, L"closebtn")
                                                               : Auto::Close(d);
                EXPECT_EQ(Auto::Result::Done, acted);
                EXPECT_TRUE(Auto::WaitForWindowGone(d));
            });
        EXPECT_EQ(way == Way::Clean ? MBR_OK : MBR_CLOSED, result);
        // The owner was disabled while the window was open. If it were not enabled again, the user
        // could no longer reach the main window.
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    }
}

TEST_F(MessageBoxWindows, ExitBarTellsItsOwnerBeforeHidingAndHidesWhenItLosesTheFocus) {
    CMessageBoxFacade facade(nullptr);
    // Unlike the modal windows this call returns with the bar still open, so the test itself has
    // to run a message loop further down.
    facade.CreateExitFullScreenWindow(owner.hwnd);
    HWND bar = Auto::FindTopWindow(L"CExitFullScreenWindow", nullptr);
    ASSERT_NE(nullptr, bar);
    // Must be set before the click below: the owner's procedure looks at this handle when the
    // toggle message arrives.
    owner.bar = bar;
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(owner.hwnd, GetParent(bar));
    RECT rc{};
    // The owner stands at 0,0, so screen and owner coordinates agree. A bar 240 wide starts at
    // (800 - 240) / 2 = 280 and ends at 520; 32 high, it reaches from 20 to 52.
    GetWindowRect(bar, &rc);
    // Centred at the top of the owner (800 wide), of its skin's size.
    EXPECT_EQ((std::vector<LONG>{280, 20, 520, 52}), (std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}));

    // The clicks are made from a second thread, since the bar answers only while the test's own
    // thread is in MessageLoop below.
    std::thread driver([&] {
        EXPECT_EQ(Auto::Result::Done, Auto::Click(bar, L"exitfullbtn"));
        // One entry, and it is true: the owner was told while the bar could still be seen. Had the
        // bar been hidden first, the entry would be false.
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
                      // SetFocus works for windows of the calling thread, so both calls run as a
                      // task of the bar. The bar takes the focus first, or there would be nothing
                      // for it to lose.
                      SetFocus(bar);
                      SetFocus(owner.hwnd);
                      return true;
                  }));
        EXPECT_FALSE(IsWindowVisible(bar));
        // Still the single entry from the click: losing the focus hides the bar without asking the
        // owner to leave full screen.
        EXPECT_EQ(std::vector<bool>{true}, owner.Toggles());
        // Has to be the driver's last step. It ends the MessageLoop below, and without it the test
        // would never reach the join.
        PostMessageW(owner.hwnd, kQuitLoop, 0, 0);
    });
    CPaintManagerUI::MessageLoop();
    driver.join();

    facade.Release();
    // Until Release the bar was merely hidden and used again; now its window must be destroyed.
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(MessageBoxWindows, TrayIconIsAddedForTheOwnerAndRemovedAtRelease) {
    CMessageBoxFacade facade(nullptr);
    const NOTIFYICONDATAW& data = facade.GetTrayIcon().GetNotifyData();
    // The id, callback message and flags are in the record from the start, before an owner or a
    // tip is known. The icon list is still empty at that point.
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

    // A second owner (a main window made again) replaces the icon, with its
    // callback message and tip, instead of leaving the first one behind.
    HWND second = CreateWindowExW(0, L"MessageBoxTestOwner", L"Second", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1, facade.SetNotifyIcon(second, L"JOVGames 2"));
    // The list is taken while the second window exists. Afterwards its handle serves just as a
    // value to compare with.
    icons = JovTrayIcons();
    DestroyWindow(second);
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(second, icons[0].hWnd);
    EXPECT_EQ(1126u, icons[0].callbackMessage);
    EXPECT_EQ(L"JOVGames 2", icons[0].tip);

    // Release must take the icon away although the window it belonged to has already been
    // destroyed.
    facade.Release();
    EXPECT_TRUE(JovTrayIcons().empty());
}


// The tip is cut to what the record holds (127 characters and the end).
TEST_F(MessageBoxWindows, ATrayTipLongerThanTheRecordIsCutTo127Characters) {
    CMessageBoxFacade facade(nullptr);
    // 200 characters are well past the limit: 127 are kept and 73 dropped. The cut must show both
    // in the desktop's icon and in the facade's own record.
    const std::wstring tip(200, L'x');
    EXPECT_EQ(1, facade.SetNotifyIcon(owner.hwnd, tip.c_str()));
    auto icons = JovTrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(std::wstring(127, L'x'), icons[0].tip);
    EXPECT_EQ(127u, std::wcslen(facade.GetTrayIcon().GetNotifyData().szTip));
    facade.Release();
}

// What the tray menu's item shows: its icon's frame and its label's colour.
struct ItemLook {
    std::wstring icon;
    // Stays 0 when the item or its label is not found, a value that matches neither of the two
    // colours the test expects.
    DWORD color = 0;
};
// Reads the item through the menu's own paint manager in a task run for that window. The task
// returns true even when the item is missing, so a caller notices that by the empty icon name and
// the colour 0.
ItemLook LookOf(HWND menu, const wchar_t* item) {
    ItemLook look;
    Auto::Run(menu, [&](CPaintManagerUI& pm) {
        auto* element = dynamic_cast<CContainerUI*>(pm.FindControl(item));
        if (!element) return true;
        if (CControlUI* icon = element->FindSubControl(L"menuico")) look.icon = icon->GetBkImage().GetData();
        if (auto* label = dynamic_cast<CLabelUI*>(element->FindSubControl(L"menulb"))) look.color = label->GetTextColor();
        return true;
    });
    return look;
}

TEST_F(MessageBoxWindows, TrayMenuItemsPostTheirCommandsWithLParamOneAndLightUnderThePointer) {
    CMessageBoxFacade facade(nullptr);
    struct Case {
        const wchar_t* item;
        WPARAM command;
    };
    // The hidden "checkupdate" cannot be chosen; "feedback" and "visitwebsite" have no item.
    const Case cases[] = {{L"systemsetting", 0}, {L"aboutq7", 4}, {L"clearcache", 6}, {L"mainexit", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item, c.item + wcslen(c.item)));
        // The owner's list grows over the whole test, so each round compares with the size it
        // started from: the second round begins with 1 and must end with 2.
        const size_t before = owner.Commands().size();
        // The call returns while the menu is still open. That leaves time to find the menu and
        // check its place before the loop starts.
        EXPECT_EQ(1, facade.CreateTrayMenu(owner.hwnd, nullptr, POINT{500, 400}));
        HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(nullptr, menu);
        RECT rc{};
        GetWindowRect(menu, &rc);
        EXPECT_EQ(500, rc.right);  // the point is the bottom-right corner
        EXPECT_EQ(400, rc.bottom);
        std::thread driver([&] {
            // The hidden item refuses the click, and the menu must stay open after it, since the
            // steps that follow use the same window.
            EXPECT_EQ(Auto::Result::Failed, Auto::Click(menu, L"checkupdate"));
            // Moving across the items lights each in turn and greys the one left.
            EXPECT_EQ(Auto::Result::Done, Auto::Hover(menu, L"mainexit"));
            // The pointer comes from "mainexit", so this one move tests both halves: the new item
            // lights up and the old one turns grey.
            EXPECT_EQ(Auto::Result::Done, Auto::Hover(menu, c.item));
            const ItemLook lit = LookOf(menu, c.item);
            EXPECT_EQ(MenuItemLook::IconImage(c.item, true), lit.icon);
            EXPECT_EQ(0xFFFFFFFFu, lit.color);
            // In the last case both moves go to the same item, so no item has been left and there
            // is no grey look to check.
            if (std::wstring(c.item) != L"mainexit") {
                const ItemLook left = LookOf(menu, L"mainexit");
                EXPECT_EQ(MenuItemLook::IconImage(L"mainexit", false), left.icon);
                EXPECT_EQ(0xFFCFCFCFu, left.color);
            }
            EXPECT_EQ(Auto::Result::Done, Auto::Click(menu, c.item));
            EXPECT_TRUE(Auto::WaitForWindowGone(menu));
            // Posted once the menu has gone, to end the loop the test's thread is running below.
            PostMessageW(owner.hwnd, kQuitLoop, 0, 0);
        });
        CPaintManagerUI::MessageLoop();
        driver.join();
        // Posted: it arrives after the menu's own handling.
        MSG pending{};
        while (PeekMessageW(&pending, owner.hwnd, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
        const auto commands = owner.Commands();
        // Exactly one command per choice: the hovering and the refused click on "checkupdate" must
        // not have posted anything.
        ASSERT_EQ(before + 1, commands.size());
        EXPECT_EQ(c.command, commands.back().first);
        EXPECT_EQ(1, commands.back().second);
    }
    // A name without a command gives -1, since 0 is a real command ("systemsetting").
    // "checkupdate" keeps its number 1 even though its item is hidden.
    EXPECT_EQ(-1, CTrayMenu::CommandOf(L"separator"));
    EXPECT_EQ(1, CTrayMenu::CommandOf(L"checkupdate"));
    // The lit icon is cut from x 15 to 30 of the picture and drawn at 0 to 15, so the frame is 15
    // wide and 14 high.
    EXPECT_EQ(L"file='Resource/GamesMainWindow/cleanache.png' dest='0,0,15,14' source='15,0,30,14'",
              MenuItemLook::IconImage(L"clearcache", true));
}

// The first-run guide bubbles and the "ToolTip" mask they record.
class GuideBubbles : public MessageBoxWindows {
protected:
    void SetUp() override {
        MessageBoxWindows::SetUp();
        // A writable array, not a pointer to a literal: mkdtemp puts the chosen name in place of
        // the X characters.
        char pattern[] = "/tmp/jov-guide-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
        // Points the program at the temporary folder, so the tests write their own configuration
        // there. The folder used before is kept and put back in TearDown.
        before_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(folder_ + "/"));
    }
    void TearDown() override {
        // Bubbles still open go with their windows.
        while (HWND bubble = Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr, 0)) DestroyWindow(bubble);
        // The old folder is put back before the temporary one is deleted, so the program folder
        // never names a directory that has gone.
        FileOps::SetProgramFolder(before_);
        jov::testing::RemoveTree(folder_);
        MessageBoxWindows::TearDown();
    }
    // Writes a complete file holding just the given elements. A second call in the same test
    // starts the configuration afresh, and a mask recorded earlier is lost unless it is passed
    // again.
    void WriteConfig(const std::string& elements) {
        jov::testing::Write(folder_ + "/JOVCConfig.fig",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n" + elements + "</VYLSystem>\r\n");
    }
    // Reads the value from the configuration and not through the facade, so it shows what was
    // really recorded.
    std::wstring ToolTip() {
        std::wstring value;
        CVYLConfig::ReadValue(L"ToolTip", value);
        return value;
    }
    std::string folder_;
    std::wstring before_;
};

TEST_F(GuideBubbles, TypesTwoThenEightGiveTenAndEachShowsItsBubble) {
    WriteConfig("\t<Version Value=\"1.0\" />\r\n\t<LastLoginUser Value=\"\" />\r\n"
                "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\r\n");  // no "ToolTip" yet
    CMessageBoxFacade facade(nullptr);
    // With no "ToolTip" element in the file the mask counts as 0.
    EXPECT_EQ(0, facade.GetToolTipType());
    // Moves the owner off the screen's corner. At 0,0 a point in the owner and a point on the
    // screen would be the same, and a missing conversion would go unnoticed.
    MoveWindow(owner.hwnd, 100, 50, 800, 600, TRUE);

    facade.CreateUserGuideWindow(POINT{75, 40}, 2, owner.hwnd);
    EXPECT_EQ(L"2", ToolTip());
    HWND first = Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr);
    ASSERT_NE(nullptr, first);
    RECT rc{};
    GetWindowRect(first, &rc);
    // The point is counted from the owner's corner: 100 + 75 = 175 and 50 + 40 = 90. The bubble's
    // own size is 231 by 141.
    EXPECT_EQ((std::vector<LONG>{175, 90, 175 + 231, 90 + 141}), (std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}));
    EXPECT_EQ(L"Account details, messages and orders can be viewed here.", Auto::GetState(first, L"guideedit").text);
    EXPECT_TRUE(Auto::GetState(first, L"topguide").visible);
    EXPECT_FALSE(Auto::GetState(first, L"bottomguide").visible);
    // Removed so that the next search by class name can find only the second bubble.
    DestroyWindow(first);

    facade.CreateUserGuideWindow(POINT{780, 50}, 8, owner.hwnd);
    // The types are bits joined into one mask: 2 with 8 added gives 10.
    EXPECT_EQ(L"10", ToolTip());
    EXPECT_EQ(10, facade.GetToolTipType());
    HWND second = Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr);
    ASSERT_NE(nullptr, second);
    // The point lies at 100 + 780 = 880 on the screen. The bubble's left edge is at 880 - 231 =
    // 649, so its right edge touches the point.
    GetWindowRect(second, &rc);
    EXPECT_EQ(880 - 231, rc.left);  // layout 2: to the left of the point
    EXPECT_EQ(L"Hidden tabs can be found here.", Auto::GetState(second, L"guideedit").text);
    // It goes when it loses the focus.
    SetFocus(second);
    SetFocus(owner.hwnd);
    MSG pending{};
    // The bubble may go by way of queued messages, so the queue is emptied until it has gone. The
    // limit of 100 rounds turns a bubble that stays into a failed check instead of an endless
    // loop.
    for (int i = 0; i < 100 && IsWindow(second); ++i)
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
    EXPECT_FALSE(IsWindow(second));

    // A type that shows no bubble is still recorded.
    facade.CreateUserGuideWindow(POINT{0, 0}, 32, owner.hwnd);
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CUserGuidanceWindow", nullptr, 0));
    // 10 with the bit 32 added is 42.
    EXPECT_EQ(L"42", ToolTip());
}

// The mask is read by itself: a file that lacks another element of the
// configuration (here "LastLoginUser") keeps the bits already recorded.
TEST_F(GuideBubbles, AFileLackingAnotherElementKeepsTheRecordedBits) {
    WriteConfig("\t<Version Value=\"1.0\" />\r\n\t<ToolTip Value=\"4\" />\r\n");
    CMessageBoxFacade facade(nullptr);
    EXPECT_EQ(4, facade.GetToolTipType());
    facade.CreateUserGuideWindow(POINT{75, 40}, 2, owner.hwnd);
    // The 4 from the file is kept and the 2 added. Had the missing element made the whole read
    // fail, the result would be 2 and the earlier bubble would count as not yet shown.
    EXPECT_EQ(L"6", ToolTip());
    // A mask that is no number counts as 0.
    WriteConfig("\t<ToolTip Value=\"abc\" />\r\n");
    EXPECT_EQ(0, facade.GetToolTipType());
    facade.CreateUserGuideWindow(POINT{75, 40}, 8, owner.hwnd);
    // Just the new bit: "abc" counted as 0, and the earlier 6 went when the file was written
    // again.
    EXPECT_EQ(L"8", ToolTip());
}

TEST_F(GuideBubbles, AboutBoxShowsTheVersionAndHomePageInTheLanguageAndASecondRequestIsIgnored) {
    WriteConfig("\t<Version Value=\"3.4.5\" />\r\n");
    jov::testing::TestRegistry registry;
    CResourceFacade resources(nullptr);
    // Three different addresses, so the check on "aboutbtn" below proves that the second one, the
    // account address, is taken.
    resources.SetSiteAddresses(L"https://web.test/", L"https://account.test", L"https://pay.test");
    registry.Set(&resources);
    CMessageBoxFacade facade(&registry);
    const char language[] =
        "<Res><Text id=\"id_q7games_client_version\" value=\"Client version: \"/>"
        "<Text id=\"id_about_q7games\" value=\"About the client\"/></Res>";
    // Loaded on top of the fixture's texts. The version label ends in a space, because the number
    // from the configuration is put straight after it: "Client version: " and "3.4.5".
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguageFromMemory(language, sizeof language - 1, L"test"));
    bool secondReturned = false;
    jov::testing::ShowModalAndDrive(
        L"CAboutQ7gamesWindow", [&] { facade.CreateAboutQ7gamesWindow(owner.hwnd); },
        [&] {
            HWND box = Auto::FindTopWindow(L"CAboutQ7gamesWindow", nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(L"Client version: 3.4.5", Auto::GetState(box, L"versioninfo").text);
            EXPECT_EQ(L"https://account.test", Auto::GetState(box, L"aboutbtn").text);
            // The desktop shows the window text as its title: the language's.
            wchar_t title[64] = {};
            GetWindowTextW(box, title, 64);
            EXPECT_STREQ(L"About the client", title);
            // Asked again while open (on its thread): returns at once, opens nothing.
            EXPECT_EQ(Auto::Result::Done, Auto::Run(box, [&](CPaintManagerUI&) {
                          facade.CreateAboutQ7gamesWindow(owner.hwnd);
                          // Reached only when the second request has returned. Had it opened
                          // another modal window, the task would still be waiting inside it and
                          // could not report Done.
                          secondReturned = true;
                          return true;
                      }));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"closebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
        });
    EXPECT_TRUE(secondReturned);
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CAboutQ7gamesWindow", nullptr, 0));
}

// ---- message boxes -------------------------------------------------------------------

// What a box showed when it opened, read by the driving thread.
struct Shown {
    // Starts at -1 because 0 is a real page, the one for MBT_SUCCESS.
    int page = -1;
    std::wstring title;
    std::wstring picture;
    bool pictureVisible = false;
    std::map<std::wstring, std::wstring> texts;  // content controls with their text
    std::vector<std::wstring> buttons;            // visible buttons, with their texts
};

// Serves both the plain and the rich box: it asks for the control names of both skins and passes
// over those the box lacks. It must be called while the box is still open.
Shown ReadBox(HWND box) {
    Shown shown;
    shown.page = Auto::GetState(box, L"settingtab").curSel;
    shown.title = Auto::GetState(box, L"textTitle").text;
    // The picture's image is taken from the control itself, in a task run for the box. Without
    // such a control the name stays empty and the picture counts as hidden.
    Auto::Run(box, [&](CPaintManagerUI& pm) {
        if (CControlUI* picture = pm.FindControl(L"boxpicture")) {
            shown.picture = picture->GetBkImage().GetData();
            shown.pictureVisible = picture->IsVisible();
        }
        return true;
    });
    for (const wchar_t* name : {L"contentone", L"contenttwo", L"contentthree", L"contentfour", L"tx_html_0"})
        if (Auto::HasControl(box, name)) shown.texts[name] = Auto::GetState(box, name).text;
    // The order of this list is the order of the result. Expected lists are compared as whole
    // vectors, so they must name the OK button before the cancel button.
    for (const wchar_t* name :
         {L"okonebtn", L"oktwobtn", L"cancletwobtn", L"okthreebtn", L"canclethreebtn", L"okbtn_0", L"cancelbtn_0"}) {
        Auto::ControlState state = Auto::GetState(box, name);
        if (state.found && state.visible) shown.buttons.push_back(std::wstring(name) + L"=" + state.text);
    }
    return shown;
}

// What one type of box must look like. The buttons are written as name=text, the form ReadBox
// produces.
struct BoxCase {
    int type;
    int page;
    const wchar_t* picture;  // empty: the picture is hidden
    const wchar_t* contentControl;  // null: no content shown
    std::vector<std::wstring> buttons;
};

TEST_F(MessageBoxWindows, EachTypeShowsItsPagePictureTextAndButtons) {
    const BoxCase cases[] = {
        {MBT_SUCCESS, 0, L"Resource/VYLMessageBox/success.png", L"contentone", {L"okonebtn=OK"}},
        {MBT_ERROR, 1, L"Resource/VYLMessageBox/error.png", L"contenttwo", {L"okonebtn=OK"}},
        {MBT_WARNING, 2, L"Resource/VYLMessageBox/warning.png", L"contentthree", {L"okonebtn=OK"}},
        {MBT_QUESTION, 3, L"Resource/VYLMessageBox/question.png", L"contentfour",
         {L"oktwobtn=OK", L"cancletwobtn=CANCEL"}},
        {MBT_RESTART, 4, L"", nullptr, {L"okthreebtn=Restart", L"canclethreebtn=Later"}},
        // Outside the kinds: the title on the skin's own page, nothing else.
        {7, 1, L"Resource/VYLMessageBox/error.png", nullptr, {L"okonebtn=OK"}},
    };
    CMessageBoxFacade facade(nullptr);
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.type);
        Shown shown;
        // Starts as MBR_OK so that the MBR_CLOSED expected below can only have come from the call.
        MessageBoxResult result = MBR_OK;
        // A title that looks like a text id and markup stays as given.
        jov::testing::ShowModalAndDrive(
            L"CMessageBoxWindow",
            [&] {
                // The cast lets the number 7, which is none of the kinds, reach the facade. The
                // percent sign in the body must come out unchanged, not be taken for a
                // placeholder.
                result = facade.CreateMessageBoxWindow(static_cast<MessageBoxType>(c.type), L"id_ok_upper <b>",
                                                       L"Body 100%", owner.hwnd);
            },
            [&] {
                HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
                ASSERT_NE(nullptr, box);
                EXPECT_EQ(L"id_ok_upper <b>", Auto::GetWindowTitle(box));
                // Copied out before the box is closed, since its controls go with it. The
                // comparisons then run after the modal call has returned.
                shown = ReadBox(box);
                EXPECT_EQ(Auto::Result::Done, Auto::Close(box));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(MBR_CLOSED, result);
        EXPECT_EQ(c.page, shown.page);
        EXPECT_EQ(L"id_ok_upper <b>", shown.title);
        // An empty picture name in the table begins with the closing zero, so this expects the
        // picture to be hidden for MBT_RESTART and visible for the others.
        EXPECT_EQ(*c.picture != 0, shown.pictureVisible);
        if (*c.picture) {
            EXPECT_EQ(c.picture, shown.picture);
        }
        // The text must stand in the one control that belongs to the type, and the other content
        // controls the box has must be empty. For MBT_RESTART and 7 that means all of them.
        for (const auto& [name, text] : shown.texts) {
            bool mine = c.contentControl && name == c.contentControl;
            EXPECT_EQ(mine ? L"Body 100%" : L"", text) << std::string(name.begin(), name.end());
        }
        EXPECT_EQ(c.buttons, shown.buttons);
    }
}

// Which button gives which result, for each kind of box.
TEST_F(MessageBoxWindows, ButtonsGiveOkOneCancelTwoAndTheCloseButtonZero) {
    // One button press on a fresh box of the given type, with the result the caller must get.
    struct Press {
        int type;
        const wchar_t* button;
        MessageBoxResult expected;
    };
    const Press presses[] = {
        {MBT_SUCCESS, L"okonebtn", MBR_OK},           {MBT_ERROR, L"okonebtn", MBR_OK},
        {MBT_WARNING, L"okonebtn", MBR_OK},           {MBT_QUESTION, L"oktwobtn", MBR_OK},
        {MBT_QUESTION, L"cancletwobtn", MBR_CANCEL},  {MBT_QUESTION, L"closebtn", MBR_CLOSED},
        {MBT_RESTART, L"okthreebtn", MBR_OK},         {MBT_RESTART, L"canclethreebtn", MBR_CANCEL},
        {MBT_ERROR, L"closebtn", MBR_CLOSED},
    };
    CMessageBoxFacade facade(nullptr);
    for (const Press& p : presses) {
        // The button names are plain ASCII, so copying them character by character into a narrow
        // string is enough to label a failure.
        SCOPED_TRACE(testing::Message() << p.type << " " << std::string(p.button, p.button + wcslen(p.button)));
        MessageBoxResult result = MBR_CLOSED;
        jov::testing::ShowModalAndDrive(
            L"CMessageBoxWindow",
            [&] { result = facade.CreateMessageBoxWindow(static_cast<MessageBoxType>(p.type), L"t", L"c", owner.hwnd); },
            [&] {
                HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
                ASSERT_NE(nullptr, box);
                // Modal over its owner: a task of the box runs inside its modal loop.
                EXPECT_EQ(Auto::Result::Done,
                          Auto::Run(box, [&](CPaintManagerUI&) { return !IsWindowEnabled(owner.hwnd); }));
                EXPECT_EQ(owner.hwnd, GetWindow(box, GW_OWNER));
                EXPECT_EQ(Auto::Result::Done, Auto::Click(box, p.button));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(p.expected, result);
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    }
}

// Return presses the box's default button and Escape its cancel button, or
// its close button where it has none; a focused button takes Return itself.
TEST_F(MessageBoxWindows, ReturnPressesTheDefaultButtonAndEscapeTheCancelOrCloseButton) {
    enum Box { Plain, Rich, ClearCache };
    struct KeyCase {
        // Chooses the call that opens the box and the window class to look for. The type next to
        // it is not used for ClearCache, which has just one form.
        Box box;
        int type;
        UINT key;
        const wchar_t* focus;  // a control focused first, or null
        // An int, like the result it is compared with, so that the result can start at -1, which
        // is none of the values expected here.
        int expected;
    };
    const KeyCase cases[] = {
        {Plain, MBT_SUCCESS, VK_RETURN, nullptr, MBR_OK},
        {Plain, MBT_ERROR, VK_ESCAPE, nullptr, MBR_CLOSED},
        {Plain, MBT_QUESTION, VK_RETURN, nullptr, MBR_OK},
        {Plain, MBT_QUESTION, VK_ESCAPE, nullptr, MBR_CANCEL},
        {Plain, MBT_QUESTION, VK_RETURN, L"cancletwobtn", MBR_CANCEL},
        {Plain, MBT_RESTART, VK_RETURN, nullptr, MBR_OK},
        {Plain, MBT_RESTART, VK_ESCAPE, nullptr, MBR_CANCEL},
        {Rich, 0, VK_RETURN, nullptr, MBR_OK},
        {Rich, 0, VK_ESCAPE, nullptr, MBR_CLOSED},
        {ClearCache, 0, VK_RETURN, nullptr, MBR_OK},
        {ClearCache, 0, VK_ESCAPE, nullptr, MBR_CLOSED},
    };
    CMessageBoxFacade facade(nullptr);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box << " type " << c.type << " key " << c.key);
        const wchar_t* className = c.box == Plain ? L"CMessageBoxWindow"
                                   : c.box == Rich ? L"CRichMessageBoxWindow"
                                                   : L"CClearAcheWindow";
        int result = -1;
        jov::testing::ShowModalAndDrive(
            className,
            [&] {
                if (c.box == Plain)
                    result = facade.CreateMessageBoxWindow(static_cast<MessageBoxType>(c.type), L"t", L"c", owner.hwnd);
                else if (c.box == Rich)
                    result = facade.CreateRichMessageBoxWindow(static_cast<RichMessageBoxType>(c.type), L"t", L"c",
                                                               owner.hwnd);
                else
                    result = facade.CreateClearAcheWindow(owner.hwnd);
            },
            [&] {
                HWND box = Auto::FindTopWindow(className, nullptr);
                ASSERT_NE(nullptr, box);
                // When a control is named it gets the focus before the key is pressed. That is why
                // Return on a question gives MBR_OK without a focus, but MBR_CANCEL with
                // "cancletwobtn" focused.
                EXPECT_EQ(Auto::Result::Done, Auto::PressKey(box, c.key, c.focus));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(c.expected, result);
    }
}

TEST_F(MessageBoxWindows, RichBoxShowsItsHtmlForTypeZeroOnlyAndOkGivesOne) {
    CMessageBoxFacade facade(nullptr);
    // Holds font, colour and line-break tags. They must come back exactly as given, since the
    // control keeps the markup as its text.
    const std::wstring content = L"Lost <f 1><c #FF0000>all</c></f><n>progress";
    // Type 3 stands for the types other than 0: title, page, picture and OK button are the same,
    // but the content is left out.
    for (int type : {0, 3}) {
        SCOPED_TRACE(type);
        Shown shown;
        MessageBoxResult result = MBR_CLOSED;
        jov::testing::ShowModalAndDrive(
            L"CRichMessageBoxWindow",
            [&] {
                result = facade.CreateRichMessageBoxWindow(static_cast<RichMessageBoxType>(type), L"<b>Note</b>",
                                                           content, owner.hwnd);
            },
            [&] {
                HWND box = Auto::FindTopWindow(L"CRichMessageBoxWindow", nullptr);
                ASSERT_NE(nullptr, box);
                shown = ReadBox(box);
                EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"okbtn_0"));
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        EXPECT_EQ(MBR_OK, result);
        EXPECT_EQ(L"<b>Note</b>", shown.title);
        EXPECT_EQ(0, shown.page);
        EXPECT_EQ(L"Resource/VYLMessageBox/success.png", shown.picture);
        EXPECT_EQ(type == 0 ? content : L"", shown.texts[L"tx_html_0"]);
        // The cancel button must not be among the visible ones, so OK and the close button are
        // what the user can choose from.
        EXPECT_EQ(std::vector<std::wstring>{L"okbtn_0=OK"}, shown.buttons);
    }
}

// A box opened from inside another modal window's loop is modal to that
// window, and that window's loop goes on once the box has closed.
TEST_F(MessageBoxWindows, BoxOverAModalWindowIsModalToItAndItsLoopResumes) {
    CMessageBoxFacade facade(nullptr);
    MessageBoxResult boxResult = MBR_CLOSED;
    MessageBoxResult outer = MBR_OK;
    jov::testing::ShowModalAndDrive(
        L"CClearAcheWindow", [&] { outer = facade.CreateClearAcheWindow(owner.hwnd); },
        [&] {
            HWND first = Auto::FindTopWindow(L"CClearAcheWindow", nullptr);
            ASSERT_NE(nullptr, first);
            // The box is opened by a task of the first window, on its thread.
            EXPECT_EQ(Auto::Result::ModalRunning, Auto::Run(first, [&](CPaintManagerUI&) {
                          // This call does not return until the box has closed, so the task is
                          // still inside it when Run answers. That is why Run is expected to
                          // report ModalRunning here and not Done.
                          boxResult = facade.CreateMessageBoxWindow(MBT_QUESTION, L"Sure?", L"", first);
                          return true;
                      }));
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(first, GetWindow(box, GW_OWNER));
            // Both windows below must be disabled at once: the owner by the first window and the
            // first window by the box. The task itself runs in the innermost loop.
            EXPECT_EQ(Auto::Result::Done, Auto::Run(box, [&](CPaintManagerUI&) {
                          return !IsWindowEnabled(first) && !IsWindowEnabled(owner.hwnd);
                      }));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(box, L"cancletwobtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(box));
            // The first window works again: its own button still answers.
            EXPECT_EQ(Auto::Result::Done, Auto::Click(first, L"cleanbtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(first));
        });
    // Each call keeps its own result: cancelling the inner box must not end or cancel the outer
    // window, which is confirmed later.
    EXPECT_EQ(MBR_CANCEL, boxResult);
    EXPECT_EQ(MBR_OK, outer);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
}

// The confirmation asked for again while it is open (the tray menu, a game
// window) opens no second one: the open one answers and the second request
// returns at once without a confirmation.
TEST_F(MessageBoxWindows, ClearCacheAskedAgainWhileOpenOpensNoSecondWindow) {
    CMessageBoxFacade facade(nullptr);
    // The second result starts as MBR_OK, the one value that would clear the cache, so the refused
    // request has to set MBR_CLOSED itself.
    MessageBoxResult first = MBR_CLOSED, second = MBR_OK;
    int open = 0;
    jov::testing::ShowModalAndDrive(
        L"CClearAcheWindow", [&] { first = facade.CreateClearAcheWindow(owner.hwnd); },
        [&] {
            HWND window = Auto::FindTopWindow(L"CClearAcheWindow", nullptr);
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI&) {
                          // Asked on the window's own thread, from inside its modal loop, as a
                          // tray menu choice would be. The windows are counted in the same task,
                          // while the first one is still open.
                          second = facade.CreateClearAcheWindow(owner.hwnd);
                          EnumWindows(
                              [](HWND hwnd, LPARAM counter) {
                                  // EnumWindows takes a plain function pointer, so this lambda
                                  // cannot capture anything and gets the counter through its
                                  // LPARAM.
                                  wchar_t name[64] = {};
                                  GetClassNameW(hwnd, name, 64);
                                  if (std::wstring(name) == L"CClearAcheWindow" && IsWindowVisible(hwnd))
                                      ++*reinterpret_cast<int*>(counter);
                                  // TRUE keeps the enumeration going. Stopping at the first match
                                  // would hide a second window.
                                  return TRUE;
                              },
                              reinterpret_cast<LPARAM>(&open));
                          return true;
                      }));
            EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"cleanbtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(window));
        });
    EXPECT_EQ(MBR_CLOSED, second);
    EXPECT_EQ(1, open);
    // The window that was already open is unharmed by the refused request and still gives its own
    // answer.
    EXPECT_EQ(MBR_OK, first);
    // Closed, it opens again.
    jov::testing::ShowModalAndDrive(
        L"CClearAcheWindow", [&] { first = facade.CreateClearAcheWindow(owner.hwnd); },
        [&] {
            HWND window = Auto::FindTopWindow(L"CClearAcheWindow", nullptr);
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(Auto::Result::Done, Auto::Click(window, L"closebtn"));
            EXPECT_TRUE(Auto::WaitForWindowGone(window));
        });
    // The refusal lasts only as long as the window is open: this later request opened a new one
    // and got that window's answer.
    EXPECT_EQ(MBR_CLOSED, first);
}

TEST(MessageText, PlaceholdersTakeTheArgumentsInOrderAndNeverMoreThanThereAre) {
    struct Case {
        const wchar_t* pattern;
        std::wstring expected;
    };
    // Arguments are put in as text, whatever letter, width or precision the placeholder has:
    // "%.2f" does not shorten "Game" and "%-5d" does not pad "7". A placeholder with no argument
    // left becomes nothing, so three of the five in the "extra" line leave just their spaces. "%%"
    // gives one percent sign, and one that starts no placeholder, as in "50% off%", stays.
    const Case cases[] = {
        {L"Download %s failed (%d)", L"Download Game failed (7)"},
        {L"%ls and %S", L"Game and 7"},
        {L"%1$s then %2$s", L"Game then 7"},
        {L"extra %s %s %s %n %x", L"extra Game 7   "},  // more placeholders than arguments ("%n" too)
        {L"no placeholders", L"no placeholders"},      // fewer
        {L"100%% sure, 50% off%", L"100% sure, 50% off%"},
        {L"%.2f%-5d", L"Game7"},
    };
    // The number printed on failure is the pattern's length, which tells the cases apart: 15
    // stands for "no placeholders".
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FormatMessageText(c.pattern, {L"Game", L"7"})) << std::wstring(c.pattern).size();
}

}  // namespace
