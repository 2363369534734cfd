// Window framework: popup menus.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- popup menus -----------------------------------------------------------------------------

class TestMenu : public CMenuWnd {
public:
    explicit TestMenu(std::vector<std::wstring>* clicks) : m_clicks(clicks) {}
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == DUI_MSGTYPE_ITEMCLICK) m_clicks->push_back(std::wstring(msg.pSender->GetClass()) + L":" + msg.pSender->GetName().str());
        if (msg.sType == DUI_MSGTYPE_SETFOCUS || msg.sType == DUI_MSGTYPE_KILLFOCUS)
            focus.push_back(msg.sType.str() + L":" + msg.pSender->GetName().str());
        CMenuWnd::Notify(msg);
    }

    std::vector<std::wstring> focus;

private:
    std::vector<std::wstring>* m_clicks;
};

TEST_F(WindowFramework, MenuItemClickIsReportedToTheOwnerAndTheMenuFreesItself) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    std::vector<std::wstring> clicks;
    auto* menu = new TestMenu(&clicks);
    ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{500, 400}, owner.GetPaintManager(), nullptr,
                           eMenuAlignment_Right | eMenuAlignment_Bottom));
    HWND menuHwnd = Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0);
    ASSERT_NE(menuHwnd, nullptr);
    EXPECT_EQ(GetWindow(menuHwnd, GW_OWNER), hwnd);
    RECT rc{};
    GetWindowRect(menuHwnd, &rc);
    EXPECT_EQ(rc.right, 500);  // the point is the bottom-right corner
    EXPECT_EQ(rc.bottom, 400);
    EXPECT_EQ(rc.left, 340);
    EXPECT_EQ(Auto::GetState(menuHwnd, L"menulb").text, L"Settings");
    // The item list scrolls: its bar can be narrowed and its arrows hidden, as menus do.
    auto* list = static_cast<CMenuUI*>(menu->GetPaintManager()->FindControl(L"menulist"));
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(list->GetHorizontalScrollBar(), nullptr);
    EXPECT_FALSE(list->GetVerticalScrollBar()->GetShowButton1());
    EXPECT_TRUE(list->GetVerticalScrollBar()->GetShowButton2());
    list->GetVerticalScrollBar()->SetFixedWidth(10);
    EXPECT_EQ(Auto::Click(menuHwnd, L"item_hidden"), Auto::Result::Failed);
    // The pointer moving over the items focuses them in turn (the skins' hot look).
    EXPECT_EQ(Auto::Hover(menuHwnd, L"item_settings"), Auto::Result::Done);
    EXPECT_EQ(Auto::Hover(menuHwnd, L"item_exit"), Auto::Result::Done);
    EXPECT_EQ(menu->focus, (std::vector<std::wstring>{L"setfocus:item_settings", L"killfocus:item_settings",
                                                      L"setfocus:item_exit"}));

    EXPECT_EQ(Auto::Click(menuHwnd, L"item_exit"), Auto::Result::Done);
    EXPECT_EQ(clicks, (std::vector<std::wstring>{L"MenuElementUI:item_exit"}));
    EXPECT_EQ(owner.Count(L"menu", L"item_exit"), 1);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menuHwnd); }));  // freed with its window (ASan checks)

    // Escape closes a menu without a choice; so does the focus moving to the owner.
    for (int way = 0; way < 2; ++way) {
        auto* other = new TestMenu(&clicks);
        ASSERT_TRUE(other->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{10, 10}, owner.GetPaintManager()));
        HWND h = other->GetHWND();
        RECT r{};
        GetWindowRect(h, &r);
        EXPECT_EQ(r.left, 10);
        if (way == 0)
            Auto::PressKey(h, VK_ESCAPE);
        else
            SetFocus(hwnd);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
    }
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(owner.Count(L"menu"), 1);

    // A menu whose skin is missing frees itself and says so.
    Captured().Clear();
    EXPECT_FALSE((new TestMenu(&clicks))->Init(nullptr, _T("SkinXml/NoMenu.xml"), POINT{0, 0}, owner.GetPaintManager()));
    EXPECT_NE(Captured().Text().find("NoMenu.xml"), std::string::npos);
    DestroyWindow(hwnd);
}

// A window's handler for the items of a menu it opened (the framework frees
// the menu; the handler only records).
struct MenuItemWatcher {
    std::vector<std::wstring> seen;
    bool OnItem(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        seen.push_back(msg->sType.str() + L":" + msg->pSender->GetName().str());
        return true;
    }
};

TEST_F(WindowFramework, ChosenMenuItemIsPostedAsACommandRecordThatIsFreedExactlyOnce) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    struct Received {
        std::wstring name, userData, text;
        void* record = nullptr;
        bool firstFree = false, secondFree = true;
    };
    std::vector<Received> received;
    bool freeIt = true;
    owner.onCustom = [&](TestWindow&, UINT msg, WPARAM wParam, LPARAM, BOOL& handled) -> LRESULT {
        handled = FALSE;
        if (msg != WM_MENUCLICK) return 0;
        auto* cmd = reinterpret_cast<MenuCmd*>(wParam);
        Received r{cmd->szName.str(), cmd->szUserData.str(), cmd->szText.str(), cmd};
        if (freeIt) {
            r.firstFree = CPaintManagerUI::DeletePtr(cmd);
            r.secondFree = CPaintManagerUI::DeletePtr(cmd);  // a second free is refused
        }
        received.push_back(r);
        return 0;  // the framework's default handling follows, as window code does
    };
    EXPECT_FALSE(CPaintManagerUI::DeletePtr(nullptr));
    int notAMenuCmd = 0;
    EXPECT_FALSE(CPaintManagerUI::DeletePtr(&notAMenuCmd));

    std::vector<std::wstring> clicks;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        freeIt = round == 0;  // round 1: the window leaves the record to the framework
        auto* menu = new TestMenu(&clicks);
        ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{500, 400}, owner.GetPaintManager(), nullptr,
                               eMenuAlignment_Right | eMenuAlignment_Bottom));
        HWND menuHwnd = menu->GetHWND();
        CControlUI* exitItem = menu->GetPaintManager()->FindControl(L"item_exit");
        exitItem->SetUserData(L"42");
        exitItem->SetText(L"Leave");
        // The window watches the items of its menu: the pointer entering and
        // leaving an item is reported to it besides the item's focus.
        MenuItemWatcher watcher;
        for (const wchar_t* item : {L"item_settings", L"item_exit"})
            menu->GetPaintManager()->FindControl(item)->OnNotify += MakeDelegate(&watcher, &MenuItemWatcher::OnItem);
        EXPECT_EQ(Auto::Hover(menuHwnd, L"item_settings"), Auto::Result::Done);
        EXPECT_EQ(Auto::Hover(menuHwnd, L"item_exit"), Auto::Result::Done);
        EXPECT_EQ(watcher.seen, (std::vector<std::wstring>{L"setfocus:item_settings", L"mouseenter:item_settings",
                                                           L"mouseleave:item_settings", L"killfocus:item_settings",
                                                           L"setfocus:item_exit", L"mouseenter:item_exit"}));

        EXPECT_EQ(Auto::Click(menuHwnd, L"item_exit"), Auto::Result::Done);
        ASSERT_TRUE(PumpUntil([&] { return received.size() == static_cast<size_t>(round + 1) && !IsWindow(menuHwnd); }));
        const Received& r = received.back();
        EXPECT_EQ(r.name, L"item_exit");
        EXPECT_EQ(r.userData, L"42");
        EXPECT_EQ(r.text, L"Leave");
        if (freeIt) {
            EXPECT_TRUE(r.firstFree);
            EXPECT_FALSE(r.secondFree);
        }
        // Either way the record is gone once the message has been handled.
        EXPECT_FALSE(CPaintManagerUI::DeletePtr(r.record));
    }

    // A command still queued when the owner goes is freed with it (ASan checks).
    auto* menu = new TestMenu(&clicks);
    ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{10, 10}, owner.GetPaintManager()));
    EXPECT_EQ(Auto::Click(menu->GetHWND(), L"item_settings"), Auto::Result::Done);
    DestroyWindow(hwnd);
    EXPECT_EQ(received.size(), 2u);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST_F(WindowFramework, MenuResizesToItsShownItemsKeepingItsAlignedCorner) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    std::vector<std::wstring> clicks;
    struct Case {
        DWORD alignment;
        int settingsWidth;  // 0: as the skin says
        bool exitShown;
        RECT expected;
    } cases[] = {
        // Two shown items of 30: 60 high, the skin's 160 wide.
        {eMenuAlignment_Left | eMenuAlignment_Top, 0, true, {100, 100, 260, 160}},
        {eMenuAlignment_Right | eMenuAlignment_Bottom, 0, true, {-60, 40, 100, 100}},
        // A wider item widens the menu; a hidden one takes no room.
        {eMenuAlignment_Left | eMenuAlignment_Top, 200, false, {100, 100, 300, 130}},
        {eMenuAlignment_Right | eMenuAlignment_Top, 200, true, {-100, 100, 100, 160}},
    };
    for (const Case& c : cases) {
        auto* menu = new TestMenu(&clicks);
        ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{100, 100}, owner.GetPaintManager(), nullptr,
                               c.alignment));
        HWND h = menu->GetHWND();
        CPaintManagerUI* pm = menu->GetPaintManager();
        if (c.settingsWidth) pm->FindControl(L"item_settings")->SetFixedWidth(c.settingsWidth);
        pm->FindControl(L"item_exit")->SetVisible(c.exitShown);
        menu->ResizeMenu();
        RECT rc{};
        GetWindowRect(h, &rc);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
        DestroyWindow(h);
    }
    DestroyWindow(hwnd);
}

}  // namespace
