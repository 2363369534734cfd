// Window framework: the desktop's pointer and key messages (as the Windows
// subset delivers them to the window procedure) drive the controls as a
// user expects, with the notifications the automation's actions give; and
// the window answers the desktop's hit tests, size limits and resizes.
#include "WindowFrameworkTestSupport.h"

#include <cstring>
#include <ostream>

using namespace wftest;

namespace {

// ---- pointer and key sequences ------------------------------------------------------

// Steps besides window messages: the modifiers a person holds, and another
// party taking the pointer away.
constexpr UINT kShiftDown = WM_APP + 1, kShiftUp = WM_APP + 2, kCtrlDown = WM_APP + 3, kCtrlUp = WM_APP + 4,
               kReleaseCapture = WM_APP + 5;

// One action for Do. `msg` picks either a window message or one of the constants above, and a
// non-null `at` makes it a pointer message. A message with neither control nor key, such as
// WM_MOUSELEAVE, just leaves the other fields at their defaults.
struct Step {
    UINT msg;
    const wchar_t* at = nullptr;  // pointer messages: the middle of this control
    WPARAM wParam = 0;            // keys and characters: the key; wheel: the delta
};

// One row of the table, filled in by position, so the order of the fields matters. `setup` runs
// before the recorded events are cleared, and `check` runs after the notifications have been
// compared. Neither can therefore disturb `notes`, even when it sends input of its own.
struct InputCase {
    const char* name;
    std::function<void(TestWindow&)> setup;  // null: nothing to prepare
    std::vector<Step> steps;
    // The notifications the steps give, "type:sender", in order. Unless
    // `hoverAndFocus`, "mouseenter"/"mouseleave"/"setfocus"/"killfocus" are
    // left out of the comparison.
    std::vector<std::wstring> notes;
    // May be null. It may also send more steps and look at the events again, since they go on
    // being recorded.
    std::function<void(TestWindow&)> check;
    bool hoverAndFocus = false;
};

// Lets the test library print a case by its name in its messages.
std::ostream& operator<<(std::ostream& os, const InputCase& c) { return os << c.name; }

// The point is in the window's client coordinates and is worked out afresh at each call, so it
// follows a control that scrolling or a new layout has moved. An unknown name records a failure
// and gives 0,0, and the test carries on.
POINT Middle(TestWindow& w, const wchar_t* name) {
    CControlUI* c = w.Find(name);
    if (!c) {
        ADD_FAILURE() << "no control " << Narrow(name);
        return {};
    }
    const RECT rc = c->GetPos();
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

void Do(TestWindow& w, const Step& s) {
    HWND hwnd = w.GetHWND();
    switch (s.msg) {
        case kShiftDown:
        case kShiftUp:
            // One comparison serves both constants: true for the press, false for the release. The
            // state stays set until something resets it.
            JovSetKeyState(VK_SHIFT, s.msg == kShiftDown);
            return;
        case kCtrlDown:
        case kCtrlUp:
            JovSetKeyState(VK_CONTROL, s.msg == kCtrlDown);
            return;
        case kReleaseCapture:
            // Called from outside the window procedure, as when someone else takes the pointer
            // during a press.
            ReleaseCapture();
            return;
        case WM_MOUSEWHEEL: {
            // As on Windows the wheel's point is on the screen.
            POINT pt = Middle(w, s.at);
            ClientToScreen(hwnd, &pt);
            // The delta travels as a signed 16-bit value in the high word. Going through short and
            // then WORD keeps the sign: -120 becomes 0xFF88.
            SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(s.wParam))),
                         MAKELPARAM(pt.x, pt.y));
            return;
        }
        default:
            break;
    }
    // Pointer steps go out with client coordinates, and the step's own wParam is ignored for them.
    if (s.at) {
        POINT pt = Middle(w, s.at);
        // The button flag is set for a press and a double click. A move sent from here carries no
        // flag even while a press is going on, so checks that need a move with the button held
        // send the message themselves.
        WPARAM keys = s.msg == WM_LBUTTONDOWN || s.msg == WM_LBUTTONDBLCLK ? MK_LBUTTON : 0;
        SendMessageW(hwnd, s.msg, keys, MAKELPARAM(pt.x, pt.y));
    } else {
        // Keys and characters go out with an lParam of 0, so they carry no repeat count or scan
        // code.
        SendMessageW(hwnd, s.msg, s.wParam, 0);
    }
}

// A left click as the desktop gives it: press and release at one place.
std::vector<Step> Click(const wchar_t* at) { return {{WM_LBUTTONDOWN, at}, {WM_LBUTTONUP, at}}; }

// Sends bare characters without key-down or key-up, as for text that does not come from single
// keys. Use Key where the key itself matters.
std::vector<Step> Type(const std::wstring& text) {
    std::vector<Step> steps;
    for (wchar_t ch : text) steps.push_back({WM_CHAR, nullptr, static_cast<WPARAM>(ch)});
    return steps;
}

// A key as a Windows-style key stream gives it: down, its character if any, up.
std::vector<Step> Key(UINT vk, wchar_t ch = 0) {
    std::vector<Step> steps{{WM_KEYDOWN, nullptr, vk}};
    // A `ch` of 0 means that the key produces no character, as with the arrows or Home.
    if (ch) steps.push_back({WM_CHAR, nullptr, static_cast<WPARAM>(ch)});
    steps.push_back({WM_KEYUP, nullptr, vk});
    return steps;
}

// Puts sequences end to end. In the cases a single step such as a modifier appears as a part of
// its own, which explains the doubled braces around it.
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Leaves the caret behind the last character, which many cases count on: after "hello", one Left
// puts it at 4. The text is set without keys, and when called from a `setup` its notifications are
// cleared before the comparison.
void FocusEdit(TestWindow& w, const wchar_t* name, const wchar_t* text) {
    w.Find(name)->SetText(text);
    w.Find(name)->SetFocus();
}

// GetInterface is asked by class name, so the cast matches what it was asked for. The multi-line
// control is reached by a direct cast to CRichEditUI instead.
CEditUI* Edit(TestWindow& w, const wchar_t* name) { return static_cast<CEditUI*>(w.Find(name)->GetInterface(_T("Edit"))); }

// Start and end are given in rising order however the selection was made; the caret tells its
// direction. 0, 4 with the caret at 0 was selected backwards. The -1 values show up in a failure
// if GetSel writes nothing.
void ExpectSel(TestWindow& w, const wchar_t* name, long start, long end, long caret) {
    long s = -1, e = -1;
    Edit(w, name)->GetSel(s, e);
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, end);
    EXPECT_EQ(Edit(w, name)->GetCaret(), caret);
}

// The clipboard's text as another program would put it there and read it.
void SetClipboardText(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Emptying the clipboard drops the old contents and makes the opener its owner, which has to
    // happen before new data is set.
    ASSERT_TRUE(EmptyClipboard());
    // The size is in bytes and includes the terminating null, by which readers of CF_UNICODETEXT
    // find the end of the text.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    // Once this succeeds the memory belongs to the system, so it is not freed here.
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    CloseClipboard();
}

std::wstring ClipboardText() {
    // A distinct text keeps a clipboard that could not be opened from looking like an empty one.
    if (!OpenClipboard(nullptr)) return L"(not opened)";
    std::wstring text;
    // The handle stays the clipboard's property, so the text is copied out before closing and
    // nothing is freed.
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) text = static_cast<const wchar_t*>(GlobalLock(memory));
    CloseClipboard();
    return text;
}

// Ctrl+<key> as Windows gives it: the key with Ctrl held, then its control character.
std::vector<Step> CtrlKey(UINT vk) {
    // Letters map to their place in the alphabet: 'A' gives 1, 'C' gives 3, 'V' gives 22. Other
    // keys give 0, for which Key sends no character. Ctrl is released at the end, so the parts
    // that follow in a Join are typed without it.
    return Join({{{kCtrlDown}}, Key(vk, static_cast<wchar_t>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 1 : 0)), {{kCtrlUp}}});
}

// No character is sent, so it suits keys such as the arrows, Insert and Delete.
std::vector<Step> ShiftKey(UINT vk) { return Join({{{kShiftDown}}, Key(vk), {{kShiftUp}}}); }

// A press of the left button at a point of an edit's box: `fraction` of its
// width from its left edge, in the middle of its height.
void PressIn(TestWindow& w, const wchar_t* name, double fraction, UINT msg = WM_LBUTTONDOWN, WPARAM keys = MK_LBUTTON) {
    // The right edge lies just outside the box, so one is taken off the width. In a box from 10 to
    // 110, fraction 1.0 gives 109, the last column inside. With other `msg` and `keys` the same
    // point serves moves, releases and double clicks; a press sent from here needs its own
    // release.
    const RECT rc = w.Find(name)->GetPos();
    const int x = rc.left + static_cast<int>((rc.right - rc.left - 1) * fraction);
    SendMessageW(w.GetHWND(), msg, keys, MAKELPARAM(x, (rc.top + rc.bottom) / 2));
}

// Views the list as a container to reach its scroll range, position and bar. The selection is read
// through CListUI instead.
CContainerUI* List(TestWindow& w) { return static_cast<CContainerUI*>(w.Find(L"list")->GetInterface(_T("Container"))); }

// Runs the rows of kCases, each in a window of its own.
class InputSequence : public WindowFramework, public ::testing::WithParamInterface<InputCase> {
protected:
    // The key state lives outside the window, so a Shift or Ctrl left down by a broken-off case
    // would carry over into the next test.
    void TearDown() override {
        JovSetKeyState(VK_SHIFT, false);
        JovSetKeyState(VK_CONTROL, false);
    }
};

TEST_P(InputSequence, GivesTheNotificationsAndStatesAUserExpects) {
    const InputCase& c = GetParam();
    TestWindow w(L"WfInput", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Input", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Input starts after the window has reported its initialisation once, which needs messages to
    // be pumped.
    ASSERT_TRUE(PumpUntil([&] { return w.Count(L"windowinit") == 1; }));
    // What `setup` causes, such as a focus change or new text, is recorded too. The clear right
    // after it makes `notes` cover the steps alone.
    if (c.setup) c.setup(w);
    w.events.clear();
    for (const Step& s : c.steps) Do(w, s);

    std::vector<std::wstring> got;
    for (const Event& e : w.events) {
        // A simple click already moves hover and focus. Leaving those four types out lets most
        // rows list just what they are about.
        const bool hoverOrFocus = e.type == L"mouseenter" || e.type == L"mouseleave" || e.type == L"setfocus" ||
                                  e.type == L"killfocus";
        if (!hoverOrFocus || c.hoverAndFocus) got.push_back(e.type + L":" + e.sender);
    }
    // Narrow strings make the test library print both lists as readable text when they differ.
    std::vector<std::string> gotNarrow, wantNarrow;
    for (auto& g : got) gotNarrow.push_back(Narrow(g));
    for (auto& n : c.notes) wantNarrow.push_back(Narrow(n));
    EXPECT_EQ(gotNarrow, wantNarrow);
    // Runs after the comparison, so input sent from here does not count against `notes`, though
    // w.Count still sees the events of the steps as well.
    if (c.check) c.check(w);
    // Whatever the sequence, no press outlives its release.
    if (!w.GetPaintManager()->GetPressed()) EXPECT_NE(GetCapture(), hwnd);
    DestroyWindow(hwnd);
}

// The name of a row becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores. Null stands for no `setup` or no `check`; a final true brings hover and
// focus into the comparison.
const InputCase kCases[] = {
    // ---- hover
    {"PointerOverAButtonMakesItHot", nullptr, {{WM_MOUSEMOVE, L"btn"}}, {L"mouseenter:btn"},
     [](TestWindow& w) {
         EXPECT_TRUE(w.Find(L"btn")->IsHot());
         EXPECT_EQ(w.GetPaintManager()->GetHover(), w.Find(L"btn"));
     },
     true},
    {"MovingOnLeavesTheFirstControlBeforeEnteringTheNext", nullptr,
     {{WM_MOUSEMOVE, L"btn"}, {WM_MOUSEMOVE, L"btn"}, {WM_MOUSEMOVE, L"opt"}},
     {L"mouseenter:btn", L"mouseleave:btn", L"mouseenter:opt"},
     [](TestWindow& w) {
         // The second move over the same button adds no notification: a change of control is what
         // counts, and the old one is left before the new one is entered.
         EXPECT_FALSE(w.Find(L"btn")->IsHot());
         EXPECT_TRUE(w.Find(L"opt")->IsHot());
     },
     true},
    {"LeavingTheWindowClearsTheHover", nullptr, {{WM_MOUSEMOVE, L"btn"}, {WM_MOUSELEAVE}},
     {L"mouseenter:btn", L"mouseleave:btn"},
     [](TestWindow& w) {
         EXPECT_FALSE(w.Find(L"btn")->IsHot());
         EXPECT_EQ(w.GetPaintManager()->GetHover(), nullptr);
     },
     true},
    {"ThePointerTakesTheCursorOfTheControlItIsOver", nullptr, {{WM_MOUSEMOVE, L"edit"}}, {},
     [](TestWindow& w) {
         // Cursors are compared by handle, which relies on LoadCursorW giving the same handle for
         // the same system cursor.
         EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
         Do(w, {WM_MOUSEMOVE, L"chk"});  // the skin's cursor="hand"
         EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
         Do(w, {WM_MOUSEMOVE, L"btn"});
         EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
     }},
    {"ALabelInsideAListItemLightsTheItem", nullptr, {{WM_MOUSEMOVE, L"licontlabel"}}, {L"mouseenter:licont"},
     [](TestWindow& w) { EXPECT_TRUE(w.Find(L"licont")->IsHot()); }, true},
    {"ADisabledButtonTakesNothing", nullptr,
     Join({{{WM_MOUSEMOVE, L"offbtn"}}, Click(L"offbtn"), {{WM_LBUTTONDBLCLK, L"offbtn"}, {WM_LBUTTONUP, L"offbtn"}}}),
     {},
     [](TestWindow& w) {
         // A move, a click and a double click have all gone to the button by now, and none may
         // leave a trace, not even the focus.
         EXPECT_FALSE(w.Find(L"offbtn")->IsHot());
         EXPECT_FALSE(w.Find(L"offbtn")->IsPushed());
         EXPECT_EQ(w.GetPaintManager()->GetFocus(), nullptr);
     },
     true},

    // ---- presses and clicks
    {"APressPushesTheButtonFocusesItAndCapturesThePointer", nullptr, {{WM_LBUTTONDOWN, L"btn"}},
     {L"mouseenter:btn", L"setfocus:btn"},
     [](TestWindow& w) {
         // The sequence stops in the middle of the press, so these are the states between press
         // and release.
         EXPECT_TRUE(w.Find(L"btn")->IsPushed());
         EXPECT_EQ(w.GetPaintManager()->GetPressed(), w.Find(L"btn"));
         EXPECT_EQ(GetCapture(), w.GetHWND());
     },
     true},
    {"PressAndReleaseOnAButtonClicksOnceAndReleasesThePointer", nullptr, Click(L"btn"), {L"click:btn"},
     [](TestWindow& w) {
         EXPECT_FALSE(w.Find(L"btn")->IsPushed());
         EXPECT_EQ(w.GetPaintManager()->GetPressed(), nullptr);
         EXPECT_EQ(GetCapture(), nullptr);
     }},
    {"AReleaseAwayFromThePressedButtonIsNoClick", nullptr,
     {{WM_LBUTTONDOWN, L"btn"}, {WM_MOUSEMOVE, L"opt"}, {WM_LBUTTONUP, L"opt"}}, {},
     [](TestWindow& w) {
         // The release over `opt` clicks neither control: `opt` was never pressed, and `btn` was
         // no longer under the pointer.
         EXPECT_FALSE(w.Find(L"btn")->IsPushed());
         EXPECT_EQ(GetCapture(), nullptr);
         // The hover follows the pointer again once the press is over.
         EXPECT_TRUE(w.Find(L"opt")->IsHot());
     }},
    {"ThePressedButtonIsPushedOnlyWhileThePointerIsOverIt", nullptr,
     {{WM_LBUTTONDOWN, L"btn"}, {WM_MOUSEMOVE, L"opt"}}, {},
     [](TestWindow& w) {
         EXPECT_FALSE(w.Find(L"btn")->IsPushed());
         EXPECT_FALSE(w.Find(L"opt")->IsHot());  // the press keeps the pointer
         // Sent directly so that it carries the held button, which Do leaves out of a move.
         SendMessageW(w.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(Middle(w, L"btn").x, Middle(w, L"btn").y));
         EXPECT_TRUE(w.Find(L"btn")->IsPushed());
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(Middle(w, L"btn").x, Middle(w, L"btn").y));
         // Leaving and coming back before the release still makes one click.
         EXPECT_EQ(w.Count(L"click", L"btn"), 1);
     }},
    {"LosingThePointerToAnotherPartyEndsThePressWithoutAClick", nullptr,
     {{WM_LBUTTONDOWN, L"btn"}, {kReleaseCapture}, {WM_LBUTTONUP, L"btn"}}, {},
     [](TestWindow& w) {
         // The steps end with a release over the same button. With no notification expected, that
         // late release must not pass for the end of a press.
         EXPECT_FALSE(w.Find(L"btn")->IsPushed());
         EXPECT_EQ(w.GetPaintManager()->GetPressed(), nullptr);
     }},
    {"AGroupedOptionIsSelectedAndAStandaloneCheckBoxToggles", nullptr,
     Join({Click(L"opt"), Click(L"opt"), Click(L"chk"), Click(L"chk")}),
     {L"click:opt", L"selectchanged:opt", L"click:opt", L"selectchanged:opt", L"click:chk", L"selectchanged:chk",
      L"click:chk", L"selectchanged:chk"},
     [](TestWindow& w) {
         // Two clicks bring the state back to where it began, with one selectchanged for each
         // click.
         EXPECT_FALSE(static_cast<COptionUI*>(w.Find(L"opt"))->IsSelected());  // no group: it toggles
         EXPECT_FALSE(static_cast<COptionUI*>(w.Find(L"chk"))->IsSelected());
     }},
    {"APressOnAListItemSelectsIt", nullptr, Click(L"li1"), {L"itemselect:list", L"itemclick:li1"},
     [](TestWindow& w) {
         // `itemselect` comes from the list and carries the choice, while `itemclick` comes from
         // the item itself. Both are expected once for a full click.
         EXPECT_EQ(static_cast<CListUI*>(w.Find(L"list"))->GetCurSel(), 1);
         EXPECT_TRUE(w.Find(L"li1")->IsFocused());
     }},
    {"APressOnALabelInsideAListItemSelectsTheItem", nullptr, Click(L"licontlabel"),
     {L"itemselect:list", L"itemclick:licont"},
     [](TestWindow& w) { EXPECT_EQ(static_cast<CListUI*>(w.Find(L"list"))->GetCurSel(), 2); }},
    {"ADoubleClickOnAListItemActivatesIt", nullptr,
     Join({Click(L"li0"), {{WM_LBUTTONDBLCLK, L"li0"}, {WM_LBUTTONUP, L"li0"}}}),
     {L"itemselect:list", L"itemclick:li0", L"itemactivate:li0"}, nullptr},
    {"APressOnAComboOpensIt", nullptr, Click(L"combo"), {L"dropdown:combo"}, nullptr},
    {"ARightClickOnAControlWithAContextMenuAsksForTheMenu", nullptr,
     {{WM_RBUTTONDOWN, L"menulabel"}, {WM_RBUTTONUP, L"menulabel"}}, {L"menu:menulabel"}, nullptr},
    {"ARightClickWhereNoMenuIsOfferedGivesNothing", nullptr,
     {{WM_RBUTTONDOWN, L"btn"}, {WM_RBUTTONUP, L"btn"}}, {}, nullptr},

    // ---- wheel
    {"TheWheelScrollsTheListUnderThePointerAndMovesItsItems", nullptr, {{WM_MOUSEWHEEL, L"li0", WPARAM(-120)}}, {},
     [](TestWindow& w) {
         // The content is 6 x 30 = 180 high and the view shows 90, which leaves 90 to scroll.
         EXPECT_EQ(List(w)->GetScrollRange().cy, 90);  // six items of 30 in 90
         EXPECT_EQ(List(w)->GetScrollPos().cy, 24);    // three lines of 8
         // Scrolling moves the items' own boxes, so hit tests and Middle follow without further
         // work. The first item now starts 24 above the list's top.
         EXPECT_EQ(w.Find(L"li0")->GetPos().top, w.Find(L"list")->GetPos().top - 24);
         EXPECT_EQ(List(w)->GetVerticalScrollBar()->GetScrollPos(), 24);
     }},
    {"TheWheelStopsAtBothEndsOfTheList", nullptr,
     {{WM_MOUSEWHEEL, L"list", WPARAM(-120 * 10)}},
     {},
     [](TestWindow& w) {
         // Ten notches of 24 would come to 240, which is cut to the range of 90.
         EXPECT_EQ(List(w)->GetScrollPos().cy, 90);
         // The last item now sits at the bottom and takes a press there.
         EXPECT_EQ(w.Find(L"li5")->GetPos().bottom, w.Find(L"list")->GetPos().bottom);
         for (const Step& s : Click(L"li5")) Do(w, s);
         EXPECT_EQ(static_cast<CListUI*>(w.Find(L"list"))->GetCurSel(), 5);
         // The same distance back stops at 0 instead of going negative.
         Do(w, {WM_MOUSEWHEEL, L"list", WPARAM(120 * 10)});
         EXPECT_EQ(List(w)->GetScrollPos().cy, 0);
     }},
    {"HalfNotchesAddUpToOneStep", nullptr,
     {{WM_MOUSEWHEEL, L"list", WPARAM(-60)}, {WM_MOUSEWHEEL, L"list", WPARAM(-59)}}, {},
     [](TestWindow& w) {
         // -60 and -59 add up to -119, one short of a notch, so nothing has moved yet. The
         // remainder must be kept between messages: the next -1 completes -120 and scrolls the
         // full 24.
         EXPECT_EQ(List(w)->GetScrollPos().cy, 0);
         Do(w, {WM_MOUSEWHEEL, L"list", WPARAM(-1)});
         EXPECT_EQ(List(w)->GetScrollPos().cy, 24);
     }},
    {"TheWheelOverAComboStepsThroughItsItems", nullptr,
     {{WM_MOUSEWHEEL, L"combo", WPARAM(-120)}, {WM_MOUSEWHEEL, L"combo", WPARAM(-120)},
      {WM_MOUSEWHEEL, L"combo", WPARAM(120)}},
     {L"itemselect:combo", L"itemselect:combo", L"itemselect:combo"},
     [](TestWindow& w) { EXPECT_EQ(static_cast<CComboUI*>(w.Find(L"combo"))->GetCurSel(), 0); }},
    {"TheWheelWhereNothingScrollsDoesNothing", nullptr, {{WM_MOUSEWHEEL, L"btn", WPARAM(-120)}}, {},
     [](TestWindow& w) { EXPECT_EQ(List(w)->GetScrollPos().cy, 0); }},

    // ---- keys
    {"TabMovesTheFocusForwardAndShiftTabBackWrapping", nullptr,
     Join({Key(VK_TAB, L'\t'), {{kShiftDown}}, Key(VK_TAB, L'\t'), {{kShiftUp}}, Key(VK_TAB, L'\t')}),
     {L"setfocus:headbtn", L"killfocus:headbtn", L"setfocus:rich", L"killfocus:rich", L"setfocus:headbtn"},
     nullptr, true},
    {"TabSkipsDisabledControlsAndListItems",
     [](TestWindow& w) { w.Find(L"btn")->SetFocus(); },
     Join({Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB)}),
     {L"killfocus:btn", L"setfocus:opt", L"killfocus:opt", L"setfocus:chk", L"killfocus:chk", L"setfocus:edit",
      L"killfocus:edit", L"setfocus:pass", L"killfocus:pass", L"setfocus:num", L"killfocus:num", L"setfocus:combo",
      L"killfocus:combo", L"setfocus:rich"},
     nullptr, true},
    {"ArrowsOnAFocusedListItemMoveTheSelectionAndReturnActivates", nullptr,
     Join({Click(L"li1"), Key(VK_DOWN), Key(VK_DOWN), Key(VK_UP), Key(VK_RETURN, L'\r')}),
     {L"itemselect:list", L"itemclick:li1", L"itemselect:list", L"itemselect:list", L"itemselect:list",
      L"itemactivate:licont"},
     [](TestWindow& w) {
         // From item 1 the keys go to 2, to 3 and back to 2, with one itemselect each. Return then
         // activates the item at 2, `licont`, which has also taken the focus.
         EXPECT_EQ(static_cast<CListUI*>(w.Find(L"list"))->GetCurSel(), 2);
         EXPECT_TRUE(w.Find(L"licont")->IsFocused());
     }},
    {"ReturnAndSpaceOnAFocusedButtonClickIt", [](TestWindow& w) { w.Find(L"btn")->SetFocus(); },
     Join({Key(VK_RETURN, L'\r'), Key(VK_SPACE, L' ')}), {L"click:btn", L"click:btn"}, nullptr},
    {"ReturnInAnEditReportsReturn", [](TestWindow& w) { FocusEdit(w, L"edit", L"ab"); }, Key(VK_RETURN, L'\r'),
     {L"return:edit"}, [](TestWindow& w) { EXPECT_EQ(w.Find(L"edit")->GetText(), L"ab"); }},
    {"CharactersGoInAtTheCaret", [](TestWindow& w) { FocusEdit(w, L"edit", L""); },
     Join({Type(L"abc"), Key(VK_LEFT), Key(VK_LEFT), Type(L"X")}),
     {L"textchanged:edit", L"textchanged:edit", L"textchanged:edit", L"textchanged:edit"},
     [](TestWindow& w) {
         // After "abc" the caret is at 3, and two Lefts bring it to 1. The X goes in there and
         // leaves the caret behind it at 2.
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"aXbc");
         ExpectSel(w, L"edit", 2, 2, 2);
     }},
    {"ShiftHomeSelectsToTheStartAndTypingReplacesTheSelection", [](TestWindow& w) { FocusEdit(w, L"edit", L"hello"); },
     Join({Key(VK_LEFT), {{kShiftDown}}, Key(VK_HOME), {{kShiftUp}}}), {},
     [](TestWindow& w) {
         // Left moves the caret from 5 to 4, and Shift+Home selects back to 0, so the caret sits
         // at the front of the selection. The J then replaces "hell" and leaves "Jo".
         ExpectSel(w, L"edit", 0, 4, 0);
         for (const Step& s : Type(L"J")) Do(w, s);
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"Jo");
         ExpectSel(w, L"edit", 1, 1, 1);
     }},
    {"ShiftRightExtendsAndAPlainArrowCollapsesTheSelection", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcd"); },
     Join({Key(VK_HOME), {{kShiftDown}}, Key(VK_RIGHT), Key(VK_RIGHT), {{kShiftUp}}}), {},
     [](TestWindow& w) {
         ExpectSel(w, L"edit", 0, 2, 2);
         // A plain Left goes to the start of the selection, 0, and not one place back from the
         // caret at 2.
         for (const Step& s : Key(VK_LEFT)) Do(w, s);
         ExpectSel(w, L"edit", 0, 0, 0);
         // End puts the caret at 4 and Shift+Left selects 3 to 4. A plain Right then collapses the
         // selection to its right end, 4.
         for (const Step& s : Join({Key(VK_END), {{kShiftDown}}, Key(VK_LEFT), {{kShiftUp}}, Key(VK_RIGHT)}))
             Do(w, s);
         ExpectSel(w, L"edit", 4, 4, 4);
     }},
    {"BackspaceDeletesOnceWhateverTheKeyStreamBrings", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcd"); },
     // Windows-style (key-down, character 8, key-up); a lone character 8
     // (typed text); a lone key-down (a desktop that sends no character).
     Join({Key(VK_BACK, L'\b'), Type(L"\b"), Key(VK_BACK)}),
     {L"textchanged:edit", L"textchanged:edit", L"textchanged:edit"},
     [](TestWindow& w) { EXPECT_EQ(w.Find(L"edit")->GetText(), L"a"); }},
    {"DeleteRemovesTheCharacterAfterTheCaretOrTheSelection", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcd"); },
     Join({Key(VK_HOME), Key(VK_DELETE), {{kShiftDown}}, Key(VK_END), {{kShiftUp}}, Key(VK_DELETE),
           Key(VK_DELETE)}),
     {L"textchanged:edit", L"textchanged:edit"},
     [](TestWindow& w) { EXPECT_EQ(w.Find(L"edit")->GetText(), L""); }},
    {"CtrlASelectsAllAndTheNextCharacterReplacesIt", [](TestWindow& w) { FocusEdit(w, L"edit", L"abc"); },
     // Ctrl+A as Windows gives it: the key, then the control character 1.
     Join({{{kCtrlDown}}, Key('A', 0x01), {{kCtrlUp}}, Type(L"z")}), {L"textchanged:edit"},
     [](TestWindow& w) { EXPECT_EQ(w.Find(L"edit")->GetText(), L"z"); }},
    {"TheMaximumLengthHoldsButASelectionMakesRoom", [](TestWindow& w) { FocusEdit(w, L"edit", L"1234567"); },
     Type(L"89"), {L"textchanged:edit"},
     [](TestWindow& w) {
         // The edit holds eight characters: the 8 still fits, and the 9 is dropped without a
         // notification.
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"12345678");
         // With the edit full, Shift+Left selects the last character, so the x takes its place and
         // the length stays 8.
         for (const Step& s : Join({{{kShiftDown}}, Key(VK_LEFT), {{kShiftUp}}, Type(L"x")})) Do(w, s);
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"1234567x");
     }},
    {"ANumberOnlyEditTakesOnlyDigits", [](TestWindow& w) { FocusEdit(w, L"num", L""); }, Type(L"a1b2"),
     {L"textchanged:num", L"textchanged:num"}, [](TestWindow& w) { EXPECT_EQ(w.Find(L"num")->GetText(), L"12"); }},
    {"AReadOnlyEditMovesItsCaretButKeepsItsText",
     [](TestWindow& w) {
         static_cast<CEditUI*>(w.Find(L"edit"))->SetReadOnly(true);
         FocusEdit(w, L"edit", L"fixed");
     },
     Join({Key(VK_BACK, L'\b'), Key(VK_HOME), Key(VK_DELETE), Type(L"x")}), {},
     [](TestWindow& w) {
         // Backspace was sent with the caret at the end and Delete with it at the start. Both had
         // a character to remove, so the unchanged text shows that they were refused.
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"fixed");
         ExpectSel(w, L"edit", 0, 0, 0);
     }},
    {"AClickFocusesAnEditAndTypingGoesThere", nullptr, Join({Click(L"pass"), Type(L"s3cret")}),
     {L"textchanged:pass", L"textchanged:pass", L"textchanged:pass", L"textchanged:pass", L"textchanged:pass",
      L"textchanged:pass"},
     [](TestWindow& w) {
         EXPECT_TRUE(w.Find(L"pass")->IsFocused());
         // The control gives back the typed text itself, not the characters shown in its place.
         EXPECT_EQ(w.Find(L"pass")->GetText(), L"s3cret");
     }},
    {"ReturnInAMultiLineEditBreaksTheLineOnceAndHomeFindsTheLine", [](TestWindow& w) { w.Find(L"rich")->SetFocus(); },
     Join({Type(L"ab"), Key(VK_RETURN, L'\r'), Type(L"cd"), Key(VK_BACK, L'\b'), Key(VK_HOME), {{kShiftDown}},
           Key(VK_END), {{kShiftUp}}}),
     std::vector<std::wstring>(6, L"textchanged:rich"),
     [](TestWindow& w) {
         auto* rich = static_cast<CRichEditUI*>(w.Find(L"rich"));
         // Return puts in a single "\n" although it arrives both as a key and as a character. The
         // six notifications are two letters, the break, two letters and the Backspace that
         // removes the d.
         EXPECT_EQ(rich->GetText(), L"ab\nc");
         long start = -1, end = -1;
         rich->GetSel(start, end);
         // The break is at index 2, so the second line runs from 3 to 4. Home and End work within
         // that line, not the whole text.
         EXPECT_EQ(start, 3);  // the second line, selected from its start to its end
         EXPECT_EQ(end, 4);
         // Here Return edits the text, so unlike the one-line edit no "return" notification is
         // sent.
         EXPECT_EQ(w.Count(L"return", L"rich"), 0);
     }},

    // ---- the clipboard
    {"CopyAndPasteCarryTheSelectionThroughTheClipboard", [](TestWindow& w) { FocusEdit(w, L"edit", L"abc"); },
     Join({CtrlKey('A'), CtrlKey('C'), Key(VK_END), CtrlKey('V')}), {L"textchanged:edit"},
     [](TestWindow& w) {
         // Copying changes no text and notifies nothing. End drops the selection first, so the
         // paste is added at 3 instead of replacing "abc".
         EXPECT_EQ(ClipboardText(), L"abc");
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"abcabc");
         ExpectSel(w, L"edit", 6, 6, 6);
     }},
    {"CutTakesTheSelectionAndShiftInsertPutsItBackAtTheCaret", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcd"); },
     Join({ShiftKey(VK_LEFT), ShiftKey(VK_LEFT), CtrlKey('X'), Key(VK_HOME), ShiftKey(VK_INSERT)}),
     {L"textchanged:edit", L"textchanged:edit"},
     [](TestWindow& w) {
         // Two Shift+Lefts select "cd", the cut leaves "ab", and the paste at the start gives
         // "cdab". The cut and the paste each send one textchanged.
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"cdab");
         EXPECT_EQ(ClipboardText(), L"cd");
         // Ctrl+Insert copies, Shift+Delete cuts.
         for (const Step& s : Join({CtrlKey('A'), {{kCtrlDown}}, Key(VK_INSERT), {{kCtrlUp}}, ShiftKey(VK_DELETE)}))
             Do(w, s);
         EXPECT_EQ(ClipboardText(), L"cdab");
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"");
     }},
    {"APasswordTakesAPasteButIsNeverCopiedOut",
     [](TestWindow& w) {
         // A known text on the clipboard reveals it if the password, or an empty text, gets copied
         // over it.
         SetClipboardText(L"before");
         FocusEdit(w, L"pass", L"s3cret");
     },
     Join({CtrlKey('A'), CtrlKey('C'), CtrlKey('X'), Key(VK_END), CtrlKey('V')}), {L"textchanged:pass"},
     [](TestWindow& w) {
         EXPECT_EQ(ClipboardText(), L"before");
         // Ctrl+X took nothing away either. The password is still complete when the paste is added
         // at its end.
         EXPECT_EQ(w.Find(L"pass")->GetText(), L"s3cretbefore");
     }},
    {"APasteIntoOneLineKeepsTheFirstLineWithinTheLimit",
     [](TestWindow& w) {
         // The text goes past both limits: it has a second line, and its first line is longer than
         // the edit's eight characters. "one two " with its final space is exactly eight.
         SetClipboardText(L"one two three\r\nsecond line");
         FocusEdit(w, L"edit", L"");
     },
     CtrlKey('V'), {L"textchanged:edit"},
     [](TestWindow& w) { EXPECT_EQ(w.Find(L"edit")->GetText(), L"one two "); }},
    {"ANumberOnlyEditRefusesAPasteOfAnythingButDigits",
     [](TestWindow& w) {
         // One wrong character refuses the whole paste. That differs from typing, where "a1b2"
         // leaves "12".
         SetClipboardText(L"12a");
         FocusEdit(w, L"num", L"0");
     },
     CtrlKey('V'), {},
     [](TestWindow& w) {
         EXPECT_EQ(w.Find(L"num")->GetText(), L"0");
         SetClipboardText(L"42");
         for (const Step& s : CtrlKey('V')) Do(w, s);
         // The caret is still behind the 0, so the digits are added there.
         EXPECT_EQ(w.Find(L"num")->GetText(), L"042");
     }},
    {"AReadOnlyEditCopiesButNeitherCutsNorPastes",
     [](TestWindow& w) {
         // Serves as the text that must not be pasted in, and then as the mark that Ctrl+X has
         // copied nothing.
         SetClipboardText(L"x");
         static_cast<CEditUI*>(w.Find(L"edit"))->SetReadOnly(true);
         FocusEdit(w, L"edit", L"fixed");
     },
     Join({CtrlKey('V'), CtrlKey('A'), CtrlKey('X')}), {},
     [](TestWindow& w) {
         EXPECT_EQ(w.Find(L"edit")->GetText(), L"fixed");
         EXPECT_EQ(ClipboardText(), L"x");
         // The refused cut left the selection from Ctrl+A standing, so copying now takes the whole
         // text.
         for (const Step& s : CtrlKey('C')) Do(w, s);
         EXPECT_EQ(ClipboardText(), L"fixed");
     }},
    {"AMultiLinePasteKeepsItsLineBreaks",
     [](TestWindow& w) {
         // "\r\n" is stored as a single "\n", while the lone "\n" and the tab stay as they are.
         SetClipboardText(L"a\r\nb\nc\td");
         w.Find(L"rich")->SetFocus();
     },
     CtrlKey('V'), {L"textchanged:rich"},
     [](TestWindow& w) { EXPECT_EQ(w.Find(L"rich")->GetText(), L"a\nb\nc\td"); }},

    // ---- the pointer in an edit
    {"APressPlacesTheCaretAndShiftPressExtendsTheSelection", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcdef"); },
     {}, {},
     [](TestWindow& w) {
         // The steps are empty in the pointer cases, since Do aims at the middle of a control and
         // these need exact places inside it. The input is sent from here instead.
         PressIn(w, L"edit", 0.0);
         // The release is given the point 0,0, and the caret must not follow it there.
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, 0);
         ExpectSel(w, L"edit", 0, 0, 0);
         // Shift comes with the message's own flags here, not through the key state. The selection
         // runs from the earlier caret at 0 to the end at 6.
         PressIn(w, L"edit", 1.0, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT);  // past the text: its end
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, 0);
         ExpectSel(w, L"edit", 0, 6, 6);
     }},
    {"ADragAcrossTheTextSelectsItAndAMoveAfterTheReleaseDoesNot", [](TestWindow& w) { FocusEdit(w, L"edit", L"abcdef"); },
     {}, {},
     [](TestWindow& w) {
         // The press beyond the text fixes the selection's start at 6, and the move with the
         // button held takes the caret back to 0.
         PressIn(w, L"edit", 1.0);
         PressIn(w, L"edit", 0.0, WM_MOUSEMOVE, MK_LBUTTON);
         PressIn(w, L"edit", 0.0, WM_LBUTTONUP, 0);
         ExpectSel(w, L"edit", 0, 6, 0);
         // The same kind of move without the button flag, after the release, must leave the
         // selection alone.
         PressIn(w, L"edit", 1.0, WM_MOUSEMOVE, 0);
         ExpectSel(w, L"edit", 0, 6, 0);
     }},
    {"AClickInAPasswordPlacesTheCaretByItsShownCharacters", [](TestWindow& w) { FocusEdit(w, L"pass", L"abc"); },
     {}, {},
     [](TestWindow& w) {
         PressIn(w, L"pass", 0.0);
         auto* pass = Edit(w, L"pass");
         EXPECT_EQ(pass->GetCaret(), 0);
         PressIn(w, L"pass", 1.0);
         // The far right lies behind the last shown character, which is position 3 for "abc".
         EXPECT_EQ(pass->GetCaret(), 3);
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, 0);
     }},
    {"ADoubleClickSelectsTheWordAndAClickInAMultiLineEditFindsItsLine",
     [](TestWindow& w) {
         FocusEdit(w, L"edit", L"ab");
         w.Find(L"rich")->SetText(L"x\ny");
     },
     {}, {},
     [](TestWindow& w) {
         // The double-click message stands in place of a second press, so it needs a release of
         // its own.
         PressIn(w, L"edit", 0.0, WM_LBUTTONDBLCLK);
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, 0);
         ExpectSel(w, L"edit", 0, 2, 2);
         // The box's bottom left is on the last line, the top left on the first.
         auto* rich = static_cast<CRichEditUI*>(w.Find(L"rich"));
         const RECT rc = rich->GetPos();
         SendMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 1, rc.bottom - 2));
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 1, rc.bottom - 2));
         // In "x\ny" the y has index 2, after the x and the break. One pixel in from the left edge
         // gives the start of the line.
         EXPECT_EQ(rich->GetCaret(), 2);
         SendMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 1, rc.top + 1));
         SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 1, rc.top + 1));
         EXPECT_EQ(rich->GetCaret(), 0);
     }},
};

// Names the tests after the rows, so a failing case can be found by its name instead of its index.
INSTANTIATE_TEST_SUITE_P(Input, InputSequence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// ---- the window and the desktop ------------------------------------------------------

LRESULT HitTest(HWND hwnd, int x, int y) {
    // WM_NCHITTEST takes a screen point, unlike the button messages, so the client point given by
    // the caller is converted first.
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
}

TEST_F(WindowFramework, HitTestsAnswerFromTheSizeBoxAndTheCaption) {
    TestWindow w(L"WfInputHit", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Hit", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // With the window at 50,60, screen and client points differ, and mixing them up would give
    // wrong answers in the table below.
    SetWindowPos(hwnd, nullptr, 50, 60, 400, 300, SWP_NOZORDER);  // off the screen's origin
    struct Point {
        int x, y;
        LRESULT code;
    };
    const POINT maxbtn = Middle(w, L"maxbtn");
    // The points fit the 400 x 300 size just set; another size would need other numbers along the
    // right and bottom edges.
    const Point table[] = {
        {1, 1, HTTOPLEFT},         {200, 1, HTTOP},         {398, 2, HTTOPRIGHT},
        {1, 150, HTLEFT},          {398, 150, HTRIGHT},     {1, 298, HTBOTTOMLEFT},
        {200, 298, HTBOTTOM},      {398, 298, HTBOTTOMRIGHT},
        {100, 15, HTCAPTION},                                // the title label
        {maxbtn.x, maxbtn.y, HTCLIENT},                      // a button in the caption
        {100, 45, HTCLIENT},                                 // below the caption
        {200, 250, HTCLIENT},
    };
    for (const Point& p : table) EXPECT_EQ(HitTest(hwnd, p.x, p.y), p.code) << p.x << "," << p.y;

    // A caption with a right inset ends that far from the window's right edge.
    CPaintManagerUI* pm = w.GetPaintManager();
    // The right member is an inset here, not a coordinate: 400 - 100 puts the caption's end at
    // 300, so 250 is inside and 320 is not. A right value of 0 lets the caption run the full
    // width.
    pm->SetCaptionRect({0, 0, 100, 30});
    EXPECT_EQ(HitTest(hwnd, 250, 15), HTCAPTION);
    EXPECT_EQ(HitTest(hwnd, 320, 15), HTCLIENT);
    pm->SetCaptionRect({0, 0, 0, 30});

    // Maximised or of a fixed size, the window has no edges to resize by.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(IsZoomed(hwnd));
    // The corner that gave HTTOPLEFT before now simply belongs to the caption.
    EXPECT_EQ(HitTest(hwnd, 1, 1), HTCAPTION);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // Sets the known size and place again, so that the coordinates used so far are valid for the
    // checks that follow.
    SetWindowPos(hwnd, nullptr, 50, 60, 400, 300, SWP_NOZORDER);
    EXPECT_EQ(HitTest(hwnd, 1, 1), HTTOPLEFT);
    // Equal least and greatest sizes make the window fixed. The left edge then answers as client
    // area instead of HTLEFT.
    pm->SetMinInfo(400, 300);
    pm->SetMaxInfo(400, 300);
    EXPECT_EQ(HitTest(hwnd, 1, 150), HTCLIENT);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, SizeLimitsComeFromTheSkinAndAResizeLaysOutAndRoundsTheWindow) {
    TestWindow w(L"WfInputSize", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Size", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);

    MINMAXINFO info{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 200);
    EXPECT_EQ(info.ptMinTrackSize.y, 150);
    EXPECT_EQ(info.ptMaxTrackSize.x, 800);
    EXPECT_EQ(info.ptMaxTrackSize.y, 600);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // The maximised width comes from the work area, separately from the skin's limit of 800 for
    // sizing by hand.
    EXPECT_EQ(info.ptMaxSize.x, area.right - area.left);

    // The new size lies within the limits checked above. SWP_NOMOVE makes the two zeros for the
    // position count for nothing.
    SetWindowPos(hwnd, nullptr, 0, 0, 500, 420, SWP_NOMOVE | SWP_NOZORDER);
    const RECT root = w.Find(L"root")->GetPos();
    EXPECT_EQ(root.right, 500);
    EXPECT_EQ(root.bottom, 420);
    EXPECT_EQ(w.Find(L"maxbtn")->GetPos().right, 500);  // the hidden restore button takes no room
    // Round corners: the corner pixel is cut off, the middle kept.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must already exist, hence the empty one made before.
    // RGN_ERROR would mean that the window has no region.
    ASSERT_NE(GetWindowRgn(hwnd, region), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, 250, 210));
    // Column 499 is the last one inside the window. At half height it is kept, so the rounding is
    // confined to the corners.
    EXPECT_TRUE(PtInRegion(region, 499, 210));
    // Maximised, the window is square again (the desktop sends the new size).
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    SendMessageW(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    EXPECT_EQ(w.Find(L"root")->GetPos().right, 800);
    // Here the error is the wanted answer: the region has been taken off the window.
    EXPECT_EQ(GetWindowRgn(hwnd, region), RGN_ERROR);
    // `region` is the test's own copy, so the test deletes it.
    DeleteObject(region);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, ADoubleClickOnTheCaptionMaximisesAndRestores) {
    TestWindow w(L"WfInputCaption", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Caption", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Both points lie in the caption. The first is over its label and the second over a button.
    const POINT title = Middle(w, L"title"), headbtn = Middle(w, L"headbtn");
    // Over a button of the caption a double click is the button's.
    SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(headbtn.x, headbtn.y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(headbtn.x, headbtn.y));
    EXPECT_FALSE(IsZoomed(hwnd));
    // The double-click message counts as a press for the button, so with its release it makes one
    // click.
    EXPECT_EQ(w.Count(L"click", L"headbtn"), 1);

    SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(title.x, title.y));
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_FALSE(w.Find(L"maxbtn")->IsVisible());
    EXPECT_TRUE(w.Find(L"restorebtn")->IsVisible());
    // Maximising lays the caption out anew, so the title's middle has to be measured again before
    // the second double click.
    const POINT title2 = Middle(w, L"title");
    SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(title2.x, title2.y));
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_TRUE(w.Find(L"maxbtn")->IsVisible());
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, AClickWhoseHandlerEndsTheWindowLeavesNothingBehind) {
    TestWindow w(L"WfInputEnd", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"End", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // The window is destroyed inside its own handling of the button release. The code that sent
    // the notification must not touch the window or its controls afterwards.
    w.onNotify = [](TestWindow& self, TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK) DestroyWindow(self.GetHWND());
        return false;
    };
    const POINT btn = Middle(w, L"btn");
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(btn.x, btn.y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(btn.x, btn.y));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetCapture(), nullptr);
    // The TestWindow object outlives its window, so its recorded events can still be read. There
    // is no DestroyWindow at the end because the handler has already done it.
    EXPECT_EQ(w.Count(L"click", L"btn"), 1);
}

// The owner of a modal window is disabled: the desktop's presses and keys
// reach it all the same and are dropped there, so its buttons and menus
// cannot open a second window behind the modal one.
TEST_F(WindowFramework, ADisabledWindowTakesNoPressesAndNoKeys) {
    TestWindow w(L"WfInputOff", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Off", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Focusing the edit first means that the characters would have had somewhere to go, so an
    // empty text shows that they were dropped.
    FocusEdit(w, L"edit", L"");
    EnableWindow(hwnd, FALSE);
    for (const Step& step : Join({Click(L"btn"), Type(L"ab"), Key(VK_RETURN)})) Do(w, step);
    EXPECT_EQ(w.Count(L"click", L"btn"), 0);
    EXPECT_EQ(w.Find(L"edit")->GetText().str(), L"");
    EXPECT_EQ(GetCapture(), nullptr) << "a dropped press takes no capture";
    // Enabled again, the same input works.
    EnableWindow(hwnd, TRUE);
    FocusEdit(w, L"edit", L"");
    // Typing comes before the click here, because a press on the button takes the focus away from
    // the edit.
    for (const Step& step : Join({Type(L"ab"), Click(L"btn")})) Do(w, step);
    EXPECT_EQ(w.Count(L"click", L"btn"), 1);
    EXPECT_EQ(w.Find(L"edit")->GetText().str(), L"ab");
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, AButtonWhoseClickOpenedAWindowUnderThePointerIsNotLeftHot) {
    TestWindow w(L"WfInputCover", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Stands in for a real dialog by sending the leave message from inside the click notification,
    // while the release is still being handled.
    w.onNotify = [](TestWindow& self, TNotifyUI& msg) {
        // A dialog shown under the pointer: the desktop tells the window
        // below that the pointer left it.
        if (msg.sType == DUI_MSGTYPE_CLICK) SendMessageW(self.GetHWND(), WM_MOUSELEAVE, 0, 0);
        return false;
    };
    const POINT btn = Middle(w, L"btn");
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(btn.x, btn.y));
    // Has to hold beforehand, or the later check that the button is not hot would prove nothing.
    ASSERT_TRUE(w.Find(L"btn")->IsHot());
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(btn.x, btn.y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(btn.x, btn.y));
    EXPECT_EQ(w.Count(L"click", L"btn"), 1);
    // After the handler returns, the rest of the release handling must not bring the hover back
    // from the release point.
    EXPECT_FALSE(w.Find(L"btn")->IsHot());
    EXPECT_EQ(w.GetPaintManager()->GetHover(), nullptr);
    // The next move over it lights it again.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(btn.x, btn.y));
    EXPECT_TRUE(w.Find(L"btn")->IsHot());
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, AModalDialogOpenedByAPressTakesThePointerFromThePress) {
    TestWindow w(L"WfInputModal", L"SkinXml/Input.xml");
    HWND hwnd = w.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Both start with the wrong answer, so the test fails if the probe inside the dialog never
    // runs.
    bool pushedInDialog = true;
    HWND captureInDialog = hwnd;
    w.onNotify = [&](TestWindow& self, TNotifyUI& msg) {
        // The list selects on the press and not on the release, so the dialog opens while the
        // button is still down.
        if (msg.sType != DUI_MSGTYPE_ITEMSELECT) return false;
        TestWindow dialog(L"WfInputDialog", L"SkinXml/Input.xml");
        dialog.onInit = [&](TestWindow& d) {
            // Runs once the modal loop has begun.
            d.GetPaintManager()->SendNotify(d.Find(L"btn"), L"probe", 0, 0, true);
        };
        dialog.onNotify = [&](TestWindow& d, TNotifyUI& m) {
            if (m.sType == L"probe") {
                // Read while the modal loop runs; once the dialog has closed, the states could be
                // different. The pressed item belongs to the owner, hence `self` and not `d`.
                pushedInDialog = self.Find(L"li1")->IsPushed();
                captureInDialog = GetCapture();
                // Ends ShowModal. Without it the press sent to the owner below would not return.
                d.Close(IDOK);
            }
            return false;
        };
        dialog.Create(self.GetHWND(), L"Dialog", WS_POPUP, 0);
        dialog.ShowModal();
        return false;
    };
    const POINT li1 = Middle(w, L"li1");
    // Comes back after the dialog has been opened, probed and closed within it, so the results can
    // be checked on the next line.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(li1.x, li1.y));
    EXPECT_FALSE(pushedInDialog);
    EXPECT_EQ(captureInDialog, nullptr);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(li1.x, li1.y));
    // The release that arrives after the dialog must not select again, which would also open a
    // second dialog.
    EXPECT_EQ(w.Count(L"itemselect", L"list"), 1);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, APointerMovingOverAMenuFocusesItsItemsAndAClickChoosesOne) {
    TestWindow owner(L"WfInputMenuOwner", L"SkinXml/Input.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    auto* menu = new CMenuWnd;
    // The menu is given the owner's paint manager, and the owner is where the choice is reported:
    // the "menu" notifications are counted there further down.
    ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{10, 10}, owner.GetPaintManager()));
    HWND menuHwnd = menu->GetHWND();
    CPaintManagerUI* pm = menu->GetPaintManager();
    // Gives the middle of a menu control, packed as a message's lParam, in the menu window's own
    // client coordinates. Middle cannot be used because it works on a TestWindow.
    auto at = [&](const wchar_t* name) {
        const RECT rc = pm->FindControl(name)->GetPos();
        return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    };
    // Over an item's label the item is the one that lights and takes the focus.
    SendMessageW(menuHwnd, WM_MOUSEMOVE, 0, at(L"menulb"));
    // The pointer is over the label, yet the focus goes to the item around it, as with the label
    // inside a list item.
    EXPECT_EQ(pm->GetFocus(), pm->FindControl(L"item_settings"));
    SendMessageW(menuHwnd, WM_MOUSEMOVE, 0, at(L"menulb2"));
    EXPECT_EQ(pm->GetFocus(), pm->FindControl(L"item_exit"));
    EXPECT_TRUE(pm->FindControl(L"item_exit")->IsHot());
    // Just one item is lit at a time: moving on to the second puts out the first.
    EXPECT_FALSE(pm->FindControl(L"item_settings")->IsHot());
    // The press chooses nothing yet; the release does.
    SendMessageW(menuHwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(L"menulb2"));
    EXPECT_EQ(owner.Count(L"menu"), 0);
    SendMessageW(menuHwnd, WM_LBUTTONUP, 0, at(L"menulb2"));
    EXPECT_EQ(owner.Count(L"menu", L"item_exit"), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    // The menu window may still be there when the release returns, so messages are pumped until it
    // has gone. The owner is destroyed after it.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menuHwnd); }));
    DestroyWindow(hwnd);
}

}  // namespace
