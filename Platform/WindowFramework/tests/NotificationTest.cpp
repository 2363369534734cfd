// Window framework: notifications from user actions, the window's start-up
// notifications and timers, handlers attached to controls and message filters.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- notifications from user actions --------------------------------------------------------

TEST_F(WindowFramework, OptionsChecksEditsListsAndCombosReportAsUsersExpect) {
    // All steps share this window and its event log, which is not cleared on the way, so each
    // expected count is a running total. A step added early can shift the numbers of the later
    // ones.
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);

    // Option group: the clicked option reports; the one it clears stays silent.
    EXPECT_EQ(Auto::Click(hwnd, L"opt_b"), Auto::Result::Done);
    EXPECT_TRUE(Auto::GetState(hwnd, L"opt_b").selected);
    EXPECT_FALSE(Auto::GetState(hwnd, L"opt_a").selected);
    EXPECT_EQ(w.Count(L"click", L"opt_b"), 1);
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_b"), 1);
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_a"), 0);
    // Clicking the selected grouped option keeps it; a lone option and a check box toggle.
    EXPECT_EQ(Auto::Click(hwnd, L"opt_b"), Auto::Result::Done);
    EXPECT_TRUE(Auto::GetState(hwnd, L"opt_b").selected);
    // Still 1 after two clicks: the report belongs to a change of the selection, not to the click.
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_b"), 1);
    for (const wchar_t* name : {L"opt_solo", L"check"}) {
        Auto::Click(hwnd, name);
        EXPECT_TRUE(Auto::GetState(hwnd, name).selected);
        Auto::Click(hwnd, name);
        EXPECT_FALSE(Auto::GetState(hwnd, name).selected);
        // One report for turning on and one for turning off. Unlike opt_a, which its group cleared
        // in silence, a control that the click itself turns off does report.
        EXPECT_EQ(w.Count(L"selectchanged", name), 2);
    }
    // Disabled and hidden controls take no clicks.
    EXPECT_EQ(Auto::Click(hwnd, L"disabledbtn"), Auto::Result::Failed);
    EXPECT_EQ(Auto::Click(hwnd, L"restorebtn"), Auto::Result::Failed);
    // A name that no control has gives the same Failed as a control that refuses the click, so the
    // result alone does not reveal a misspelt name.
    EXPECT_EQ(Auto::Click(hwnd, L"nosuch"), Auto::Result::Failed);
    EXPECT_EQ(w.Count(L"click", L"disabledbtn"), 0);

    // Edits on page 0.
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 0), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"tabselect", L"pages"), 1);
    // The edit does not have the focus yet, so emptying it from code goes unreported and the 7
    // counted below come from the typing alone.
    w.Find(L"nameedit")->SetText(L"");
    EXPECT_EQ(Auto::TypeText(hwnd, L"nameedit", L"ab\bcdefgh"), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"nameedit").text, L"acdef");  // maxchar 5
    EXPECT_EQ(w.Count(L"textchanged", L"nameedit"), 7);  // a, b, backspace, c, d, e, f; g and h refused
    // TypeText brings the focus to the edit once for the whole text, not once per character.
    EXPECT_EQ(w.Count(L"setfocus", L"nameedit"), 1);
    EXPECT_TRUE(Auto::GetState(hwnd, L"nameedit").focused);
    EXPECT_EQ(Auto::PressKey(hwnd, VK_RETURN, L"nameedit"), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"return", L"nameedit"), 1);
    // Escape is taken by the window's default key handling before the control.
    EXPECT_EQ(Auto::PressKey(hwnd, VK_ESCAPE, L"nameedit"), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"return", L"nameedit"), 1);
    // Moving the focus reports both sides.
    EXPECT_EQ(Auto::TypeText(hwnd, L"readonlyedit", L"xyz"), Auto::Result::Done);
    // Typing into the read-only edit still moves the focus there, which is what makes nameedit
    // report its loss. Only the characters are refused.
    EXPECT_EQ(w.Count(L"killfocus", L"nameedit"), 1);
    EXPECT_EQ(Auto::GetState(hwnd, L"readonlyedit").text, L"fixed");
    EXPECT_EQ(w.Count(L"textchanged", L"readonlyedit"), 0);
    // Rich edits: Return is a line break when wanted, else a "return".
    Auto::TypeText(hwnd, L"notes", L"one\rtwo");
    // The key press leaves the text as it was: the expected text still ends in "two". Only the \r
    // typed as a character became a line break, and it reads back as \n.
    Auto::PressKey(hwnd, VK_RETURN, L"notes");
    EXPECT_EQ(Auto::GetState(hwnd, L"notes").text, L"one\ntwo");
    EXPECT_EQ(w.Count(L"return", L"notes"), 0);
    Auto::PressKey(hwnd, VK_RETURN, L"singleline");
    EXPECT_EQ(w.Count(L"return", L"singleline"), 1);

    // Lists and combos on page 2.
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 2), Auto::Result::Done);
    auto list = Auto::GetState(hwnd, L"list");
    EXPECT_EQ(list.items, (std::vector<std::wstring>{L"zero", L"one", L"Item"}));
    // -1 stands for no selection, both here before the first one and further down after the
    // selected item has been removed.
    EXPECT_EQ(list.curSel, -1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"list", 1), Auto::Result::Done);
    EXPECT_EQ(Auto::Click(hwnd, L"li2"), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"list").curSel, 2);
    EXPECT_TRUE(Auto::GetState(hwnd, L"li2").selected);
    EXPECT_FALSE(Auto::GetState(hwnd, L"li1").selected);
    EXPECT_EQ(w.Count(L"itemclick", L"li2"), 1);
    // Two selections so far, one by SelectItem and one by the click on li2. The item sends the
    // "itemclick", while the list sends the "itemselect".
    ASSERT_EQ(w.Count(L"itemselect", L"list"), 2);
    // Walks the log backwards to the newest "itemselect", whoever sent it. The count asserted
    // above guarantees a hit; front() is there only so that each path returns. The result refers
    // into w.events, so it may be used only until the next event is logged.
    const Event& last = [&]() -> const Event& {
        for (auto it = w.events.rbegin(); it != w.events.rend(); ++it)
            if (it->type == L"itemselect") return *it;
        return w.events.front();
    }();
    // wParam carries the new index and lParam the one selected before: 2 after 1.
    EXPECT_EQ(last.wParam, 2u);
    EXPECT_EQ(last.lParam, 1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"list", 7), Auto::Result::Failed);
    // Removing the selected item leaves no selection; earlier items shift the index.
    auto* listUI = static_cast<CListUI*>(w.Find(L"list"));
    // Index 2 is selected here. Taking out index 0 moves the selected item to index 1; taking out
    // that one leaves -1.
    listUI->RemoveAt(0);
    EXPECT_EQ(listUI->GetCurSel(), 1);
    listUI->RemoveAt(1);
    EXPECT_EQ(listUI->GetCurSel(), -1);

    EXPECT_EQ(Auto::GetState(hwnd, L"combo").text, L"");
    EXPECT_EQ(Auto::SelectItem(hwnd, L"combo", 1), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"combo").text, L"green");
    EXPECT_EQ(w.Count(L"itemselect", L"combo"), 1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"combo", 1), Auto::Result::Done);  // same item: no report
    EXPECT_EQ(w.Count(L"itemselect", L"combo"), 1);
    // The wheel moves the selection, within the items, unless the window turned that off.
    auto* combo = static_cast<CComboUI*>(w.Find(L"combo"));
    // The rows build on each other, starting at item 1 with one report. Down at the last item
    // changes nothing; up goes to 0 and makes report 2; up again stays there. Down with the wheel
    // turned off is ignored, and turned on again it goes to 1 with report 3.
    struct Wheel {
        bool scrollSelect;
        WPARAM direction;  // 1 down, 0 up
        int curSel;
        int reports;
    } wheels[] = {{true, 1, 1, 1}, {true, 0, 0, 2}, {true, 0, 0, 2}, {false, 1, 0, 2}, {true, 1, 1, 3}};
    for (const Wheel& step : wheels) {
        combo->SetScrollSelect(step.scrollSelect);
        TEventUI wheel;
        wheel.Type = UIEVENT_SCROLLWHEEL;
        wheel.wParam = step.direction;
        // The event goes straight to the combo, past the window's messages, so neither the mouse
        // position nor the focus plays a part.
        combo->Event(wheel);
        EXPECT_EQ(combo->GetCurSel(), step.curSel);
        EXPECT_EQ(w.Count(L"itemselect", L"combo"), step.reports);
    }
    // The last row left the setting on, so the false read back can only come from the attribute.
    combo->SetAttribute(L"scrollselect", L"false");
    EXPECT_FALSE(combo->GetScrollSelect());

    for (auto& e : w.events) ASSERT_EQ(e.type.empty(), false);
    EXPECT_EQ(w.threadOfNotify, GetCurrentThreadId());
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, TextSetFromCodeIsReportedAsTheNativeEditsWould) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 0), Auto::Result::Done);
    auto* edit = static_cast<CEditUI*>(w.Find(L"nameedit"));  // maxchar 5
    auto* notes = static_cast<CRichEditUI*>(w.Find(L"notes"));
    // The table depends on its order: reports is a running total for each control, and the focus
    // given in the second step stays with nameedit. The rich edit is therefore without the focus
    // in its steps and reports all the same. "Ctrl+Tab" is cut to its first five characters,
    // "Ctrl+".
    struct Step {
        const char* what;
        std::function<void()> act;
        const wchar_t* control;
        const wchar_t* text;
        int reports;  // "textchanged" of that control so far
    } steps[] = {
        {"an edit without the focus changes silently", [&] { edit->SetText(L"xy"); }, L"nameedit", L"xy", 0},
        {"with the focus a new text is reported",
         [&] {
             // Taking the focus is not a text change, so the single report of this step comes from
             // SetText.
             w.GetPaintManager()->SetFocus(edit);
             edit->SetText(L"Alt+");
         },
         L"nameedit", L"Alt+", 1},
        {"the same text again is no change", [&] { edit->SetText(L"Alt+"); }, L"nameedit", L"Alt+", 1},
        {"a text cut to the limit is reported once", [&] { edit->SetText(L"Ctrl+Tab"); }, L"nameedit", L"Ctrl+", 2},
        {"a rich edit reports focused or not", [&] { notes->SetText(L"placeholder"); }, L"notes", L"placeholder", 1},
        {"... not for the same text", [&] { notes->SetText(L"placeholder"); }, L"notes", L"placeholder", 1},
        {"... and for appended text", [&] { notes->AppendText(L"!"); }, L"notes", L"placeholder!", 2},
        {"... but not for nothing appended", [&] { notes->AppendText(L""); }, L"notes", L"placeholder!", 2},
        {"... and for emptying", [&] { notes->SetText(L""); }, L"notes", L"", 3},
    };
    for (Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(w.Find(step.control)->GetText(), step.text);
        EXPECT_EQ(w.Count(L"textchanged", step.control), step.reports);
    }
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, WindowInitArrivesAfterInitWindowAndTimersTick) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    // -1 means that no "windowinit" has come. When it does, the handler copies the number of init
    // calls made by then, and a 1 proves that the window's own initialisation ran first.
    int initAtWindowInit = -1;
    w.onNotify = [&](TestWindow& self, TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_WINDOWINIT) initAtWindowInit = self.initCalls;
        // The timer is ended from within its own notification, through the control that sent it,
        // once the log holds three ticks.
        if (msg.sType == DUI_MSGTYPE_TIMER && self.Count(L"timer") == 3) msg.pSender->KillTimer(5);
        return false;
    };
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(w.Count(L"windowinit"), 0);  // delivered once the creation is over
    // The id 5 comes back as wParam of the timer notifications and is what KillTimer takes.
    ASSERT_TRUE(w.Find(L"eventlabel")->SetTimer(5, 10));
    // Neither "windowinit" nor the ticks come by themselves after Create returns; both need the
    // messages to be pumped. Hence "windowinit" is counted as 0 before this wait and as 1 after
    // it.
    ASSERT_TRUE(PumpUntil([&] { return w.Count(L"timer") >= 3; }));
    EXPECT_EQ(initAtWindowInit, 1);
    EXPECT_EQ(w.Count(L"windowinit"), 1);
    for (auto& e : w.events) {
        if (e.type == L"timer") {
            EXPECT_EQ(e.wParam, 5u);
        }
    }
    DestroyWindow(hwnd);
}

// ---- handlers attached to controls ---------------------------------------------------------

struct ItemHandler {
    // Borrowed, and used without a null check, so it must be set before the handler is attached
    // and must live as long as the handler is called.
    std::vector<std::wstring>* log = nullptr;
    bool refuseMenu = true;
    // Returning true passes the notification on; returning false ends its delivery here. With
    // refuseMenu set that concerns only the menu notification, so a click still goes on to the
    // window.
    bool OnNotify(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        log->push_back(L"handler:" + msg->sType.str());
        return !(refuseMenu && msg->sType == DUI_MSGTYPE_MENU);
    }
    // For OnEvent, where param is a TEventUI instead. The press gets through and the release does
    // not, so the button never completes a click.
    bool SwallowRelease(void* param) { return static_cast<TEventUI*>(param)->Type != UIEVENT_BUTTONUP; }
};

TEST_F(WindowFramework, ControlHandlersSeeNotificationsFirstAndMayRefuseThem) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    std::vector<std::wstring> log;
    w.onNotify = [&](TestWindow&, TNotifyUI& msg) {
        // Other senders are left out because the log is compared as a whole. The sender is tested
        // for null before its name is read.
        if (msg.pSender && msg.pSender->GetName() == L"openbtn") log.push_back(L"window:" + msg.sType.str());
        return false;
    };
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    CControlUI* button = w.Find(L"openbtn");
    // The button calls this object through its address, so a change to refuseMenu takes effect
    // while it is attached. It must also outlive the window, as SwallowRelease is still attached
    // when the window is destroyed.
    ItemHandler handler{&log};
    button->OnNotify += MakeDelegate(&handler, &ItemHandler::OnNotify);
    EXPECT_EQ(button->OnNotify.GetCount(), 1u);

    // What a setUp does stays in force for the later steps: the context menu remains on after the
    // third, and the handler accepts menus from the fourth.
    struct Step {
        const char* what;
        std::function<void()> setUp;
        bool rightClick;
        std::vector<std::wstring> expected;
    } steps[] = {
        {"a click reaches the handler, then the window", [] {}, false, {L"handler:click", L"window:click"}},
        {"without a context menu a right click reports nothing", [] {}, true, {}},
        {"a refused notification stops at the handler", [&] { button->SetContextMenuUsed(true); }, true,
         {L"handler:menu"}},
        {"an accepted one goes on", [&] { handler.refuseMenu = false; }, true, {L"handler:menu", L"window:menu"}},
        {"a removed handler sees nothing",
         [&] { button->OnNotify -= MakeDelegate(&handler, &ItemHandler::OnNotify); }, false, {L"window:click"}},
        {"an event handler can keep the control from acting",
         [&] { button->OnEvent += MakeDelegate(&handler, &ItemHandler::SwallowRelease); }, false, {}},
    };
    for (Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.setUp();
        // Cleared after setUp and before the click, so that expected holds just what this one
        // click causes.
        log.clear();
        auto r = step.rightClick ? Auto::RightClick(hwnd, L"openbtn") : Auto::Click(hwnd, L"openbtn");
        // Done even in the last step, where the button does not act: the result says that the
        // input was delivered, not that it had an effect.
        EXPECT_EQ(r, Auto::Result::Done);
        EXPECT_EQ(log, step.expected);
    }
    // The removal above used a newly made delegate, so delegates are matched by their object and
    // method, not by identity.
    EXPECT_TRUE(button->OnNotify.IsEmpty());
    // Removing what was never added changes nothing; a hidden control takes no right click.
    button->OnEvent -= MakeDelegate(&handler, &ItemHandler::OnNotify);
    // The delegate just given has the same object but another method, so SwallowRelease stays
    // attached.
    EXPECT_EQ(button->OnEvent.GetCount(), 1u);
    button->SetVisible(false);
    EXPECT_EQ(Auto::RightClick(hwnd, L"openbtn"), Auto::Result::Failed);
    DestroyWindow(hwnd);
}

// A pre-filter as a window that reads shortcuts installs it: it takes one key.
struct KeyTaker : IMessageFilterUI {
    std::vector<std::pair<UINT, WPARAM>> seen;
    UINT takenKey = VK_TAB;
    // Notes each message before deciding on it. bHandled set to true keeps the message from being
    // dispatched; it is written in both cases, so a false clearly lets the message through.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
        seen.emplace_back(uMsg, wParam);
        bHandled = uMsg == WM_KEYDOWN && wParam == takenKey;
        return 0;
    }
};

TEST_F(WindowFramework, PreFiltersSeeTheThreadsMessagesBeforeTheyAreDispatched) {
    TestWindow settings(L"WfMain", L"SkinXml/Main.xml");
    TestWindow other(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
    std::vector<std::pair<HWND, UINT>> dispatched;
    for (TestWindow* w : {&settings, &other})
        w->onCustom = [&](TestWindow& self, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
            // Only the two messages that the table posts are noted. Leaving handled at FALSE lets
            // the window go on with its usual handling.
            if (msg == WM_KEYDOWN || msg == WM_USER + 50) dispatched.emplace_back(self.GetHWND(), msg);
            handled = FALSE;
            return 0;
        };
    HWND hs = settings.Create(nullptr, L"Settings", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    HWND ho = other.Create(nullptr, L"Other", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(hs, nullptr);
    ASSERT_NE(ho, nullptr);
    KeyTaker taker;
    EXPECT_TRUE(settings.GetPaintManager()->AddPreMessageFilter(&taker));
    // As the second attempt is refused, a single removal further down is enough to be rid of the
    // filter.
    EXPECT_FALSE(settings.GetPaintManager()->AddPreMessageFilter(&taker));  // once only

    struct Row {
        HWND to;
        UINT msg;
        WPARAM wParam;
        bool filterSees;
        bool dispatched;
    } rows[] = {
        {hs, WM_KEYDOWN, VK_TAB, true, false},   // taken by the filter
        {hs, WM_KEYDOWN, 'A', true, true},       // seen, then handled as usual
        {ho, WM_KEYDOWN, VK_TAB, true, false},   // keys of the whole thread
        {hs, WM_USER + 50, 0, true, true},       // other messages of its own window
        {ho, WM_USER + 50, 0, false, true},      // but not those of other windows
    };
    for (const Row& r : rows) PostMessageW(r.to, r.msg, r.wParam, 0);
    // The quit message is handed out only after the posted ones, so the loop works through all the
    // rows and then returns.
    PostQuitMessage(0);
    CPaintManagerUI::MessageLoop();

    // Both lists follow the order of the rows, so the comparison checks the order as well: four
    // messages seen by the filter and three dispatched.
    std::vector<std::pair<UINT, WPARAM>> expectSeen;
    std::vector<std::pair<HWND, UINT>> expectDispatched;
    for (const Row& r : rows) {
        if (r.filterSees) expectSeen.emplace_back(r.msg, r.wParam);
        if (r.dispatched) expectDispatched.emplace_back(r.to, r.msg);
    }
    // Visible windows can receive messages of their own during the loop. They reach the filter too
    // and would upset the exact comparison.
    std::erase_if(taker.seen, [](auto& m) { return m.first != WM_KEYDOWN && m.first != WM_USER + 50; });
    EXPECT_EQ(taker.seen, expectSeen);
    EXPECT_EQ(dispatched, expectDispatched);

    // Removed, it sees nothing more.
    EXPECT_TRUE(settings.GetPaintManager()->RemovePreMessageFilter(&taker));
    taker.seen.clear();
    PostMessageW(hs, WM_KEYDOWN, VK_TAB, 0);
    PostQuitMessage(0);
    CPaintManagerUI::MessageLoop();
    EXPECT_TRUE(taker.seen.empty());
    // The last entry before this was the other window's WM_USER + 50, so a key at the end shows
    // that Tab now gets through.
    EXPECT_EQ(dispatched.back(), (std::pair<HWND, UINT>{hs, WM_KEYDOWN}));
    DestroyWindow(ho);
    DestroyWindow(hs);
}

// A handler that ends its window (and the window object with it) ends the
// delivery: the notifiers after it are not reached through the freed window.
TEST_F(WindowFramework, ANotificationStopsAtAHandlerThatEndsItsWindow) {
    struct SelfDeleting : TestWindow {
        using TestWindow::TestWindow;
        // The base class goes first, as nothing may touch the object after the delete. This needs
        // a window made with new.
        void OnFinalMessage(HWND hWnd) override {
            TestWindow::OnFinalMessage(hWnd);
            delete this;
        }
    };
    struct Recorder : INotifyUI {
        int calls = 0;
        void Notify(TNotifyUI&) override { ++calls; }
    } later;
    auto* w = new SelfDeleting(L"WfEndsInNotify", L"SkinXml/AllControls.xml");
    w->onInit = [&](TestWindow& self) { self.GetPaintManager()->AddNotifier(&later); };
    w->onNotify = [](TestWindow& self, TNotifyUI& msg) {
        // The sender's name is read only once the type is known to be a click, so notifications of
        // other types need no sender.
        if (msg.sType != DUI_MSGTYPE_CLICK || msg.pSender->GetName() != _T("minbtn")) return false;
        // self may be gone when this returns. The lambda captures nothing and only returns a
        // constant afterwards.
        DestroyWindow(self.GetHWND());
        return true;
    };
    HWND hwnd = w->Create(nullptr, L"Ends", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Creating the window may already have reached the recorder, so only calls added by the click
    // count. From the click on, w may dangle; the checks use just hwnd and later.
    const int before = later.calls;
    EXPECT_EQ(Auto::Click(hwnd, L"minbtn"), Auto::Result::Done);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(before, later.calls);
}

}  // namespace
