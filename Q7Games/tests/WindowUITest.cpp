// The child-window control: it stands in the layout for a native window and
// moves, shows and hides that window with itself, also when a tab page
// around it is hidden; it never owns the window.
#include "SubWindow/CWindowUI.h"

#include "UIlib.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <string>

using namespace DuiLib;

namespace {

// These tests drive CWindowUI with real native windows and read the outcome back from Win32, as a
// style bit and a rectangle, not just from the control's own state. They build up in three steps:
// a control with no live window, a control over a bare parent and child without any layout, and a
// control inside a skin whose layout and tabs do the moving and hiding. The fixtures own the
// native windows, and destroying the parent or frame takes the hosted child with it.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A native window as a browser would make one: a child of `parent` (or
// top-level without one), visible.
HWND CreatePlainWindow(HWND parent) {
    // The static initializer runs once per process, since registering the same class name again
    // would fail. A failed registration is remembered too, so later calls return null.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"JOVWindowUITestHosted";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    // WS_CHILD needs a parent, so a call without one makes a popup instead.
    return CreateWindowExW(0, L"JOVWindowUITestHosted", L"", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, 0, 0, 10,
                           10, parent, nullptr, nullptr, nullptr);
}

// Reads the window's own style bit. IsWindowVisible would also depend on the ancestors, so it
// could not tell whether this window itself was hidden.
bool HasVisibleStyle(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// Where the window is inside its parent (the layout's coordinates).
RECT RectInParent(HWND hwnd) {
    RECT rc{}, parent{};
    GetWindowRect(hwnd, &rc);
    // Without a parent the zeroed rectangle stays, and the result is in screen coordinates. With a
    // parent at 100,50, a child whose screen corner is 110,70 gives 10,20.
    if (HWND p = GetParent(hwnd)) GetWindowRect(p, &parent);
    return RECT{rc.left - parent.left, rc.top - parent.top, rc.right - parent.left, rc.bottom - parent.top};
}

void ExpectRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

TEST(WindowUI, WithoutAHostedWindowItIsAnOrdinaryControl) {
    HWND gone = CreatePlainWindow(nullptr);
    ASSERT_NE(nullptr, gone);
    // Leaves a handle that is not null but no longer names a window, for the loop's second pass.
    ASSERT_TRUE(DestroyWindow(gone));
    // Nothing hosted, and a hosted window that is already gone.
    for (HWND hosted : {static_cast<HWND>(nullptr), gone}) {
        CWindowUI control(hosted);
        EXPECT_STREQ(L"WindowUI", control.GetClass());
        EXPECT_EQ(&control, control.GetInterface(L"WindowUI"));

        control.SetPos(RECT{5, 6, 105, 56});
        ExpectRect(RECT{5, 6, 105, 56}, control.GetPos());
        control.SetVisible(false);
        EXPECT_FALSE(control.IsVisible());
        control.SetVisible(true);
        EXPECT_TRUE(control.IsVisible());
        control.SetInternVisible(false);
        EXPECT_FALSE(control.IsVisible());
        control.SetInternVisible(true);
        EXPECT_TRUE(control.IsVisible());
    }
}

class WindowUIHosting : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = CreatePlainWindow(nullptr);
        ASSERT_NE(nullptr, parent_);
        // Keeps the parent away from the screen's origin, so that mixing up screen and parent
        // coordinates shows as an offset of 100,50.
        SetWindowPos(parent_, nullptr, 100, 50, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        hosted_ = CreatePlainWindow(parent_);
        ASSERT_NE(nullptr, hosted_);
    }
    void TearDown() override {
        // Destroying the parent also destroys hosted_. The check matters because TearDown runs
        // even when SetUp stopped at a failed assertion.
        if (IsWindow(parent_)) DestroyWindow(parent_);
    }

    HWND parent_ = nullptr;
    HWND hosted_ = nullptr;
};

// The control must report each rectangle unchanged, while the window gets its width and height cut
// off at zero. For 50,60,20,10 the size is -30 by -50, so the window becomes 50,60,50,60; for
// 70,80,90,40 the width of 20 stays and only the bottom moves, to 80.
TEST_F(WindowUIHosting, SetPosMovesTheWindowAndNeverGivesItANegativeSize) {
    CWindowUI control(hosted_);
    struct Case {
        RECT pos;
        RECT window;  // inside the parent
    } cases[] = {
        {{10, 20, 310, 220}, {10, 20, 310, 220}},
        {{0, 0, 800, 600}, {0, 0, 800, 600}},
        {{30, 40, 30, 40}, {30, 40, 30, 40}},  // empty
        {{50, 60, 20, 10}, {50, 60, 50, 60}},  // a layout squeezed below nothing
        {{70, 80, 90, 40}, {70, 80, 90, 80}},  // only the height is negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos.left << "," << c.pos.top << "," << c.pos.right << ","
                                        << c.pos.bottom);
        control.SetPos(c.pos);
        ExpectRect(c.pos, control.GetPos());
        ExpectRect(c.window, RectInParent(hosted_));
    }
    EXPECT_TRUE(HasVisibleStyle(hosted_));  // moving does not hide or show
}

TEST_F(WindowUIHosting, ShowingAndHidingTheControlShowsAndHidesTheWindow) {
    CWindowUI control(hosted_);
    control.SetVisible(false);
    EXPECT_FALSE(HasVisibleStyle(hosted_));
    control.SetVisible(true);
    EXPECT_TRUE(HasVisibleStyle(hosted_));
    // The internal flag is a second way to hide the control, so it has to reach the window as
    // SetVisible does.
    control.SetInternVisible(false);
    EXPECT_FALSE(HasVisibleStyle(hosted_));
    control.SetInternVisible(true);
    EXPECT_TRUE(HasVisibleStyle(hosted_));

    // The window may be given later, and taken away again.
    CWindowUI late;
    late.SetHostedWindow(hosted_);
    EXPECT_EQ(hosted_, late.GetHostedWindow());
    late.SetVisible(false);
    EXPECT_FALSE(HasVisibleStyle(hosted_));
    // The window is hidden at this point, so if the control still reached it after letting go, the
    // next SetVisible(true) would turn the style bit back on.
    late.SetHostedWindow(nullptr);
    late.SetVisible(true);
    EXPECT_FALSE(HasVisibleStyle(hosted_));
}

TEST_F(WindowUIHosting, DestroyingTheControlLeavesTheWindow) {
    // On the heap, so that the control ends before the window is checked.
    auto* control = new CWindowUI(hosted_);
    control->SetPos(RECT{1, 2, 41, 32});
    delete control;
    ASSERT_TRUE(IsWindow(hosted_));
    EXPECT_TRUE(HasVisibleStyle(hosted_));
    ExpectRect(RECT{1, 2, 41, 32}, RectInParent(hosted_));
}

// A skin window whose first tab page holds the control, made by the window's
// control-creation callback as the sub-windows do.
class TabbedTestWindow : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return L"JOVWindowUITestFrame"; }
    // Returns the skin's XML itself, not a file name. The bar's height and the page's inset keep
    // the control off the frame's origin, so a hosted window left at 0,0 cannot match by chance.
    CDuiString GetSkinFile() override {
        return L"<Window size=\"400,300\"><VerticalLayout name=\"root\">"
               L"<Control name=\"bar\" height=\"50\"/>"
               L"<TabLayout name=\"tabs\">"
               L"<VerticalLayout name=\"page0\" inset=\"10,10,10,10\"><WindowUI name=\"windowui\"/></VerticalLayout>"
               L"<VerticalLayout name=\"page1\"/>"
               L"</TabLayout></VerticalLayout></Window>";
    }
    // The control is made without a window; the fixture hands it one once the frame exists. Null
    // for any other name means that this callback makes nothing for it.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        return std::wstring(pstrClass) == CWindowUI::kClassName ? new CWindowUI : nullptr;
    }
    // The framework frees what it made; the object belongs to the test.
    void OnFinalMessage(HWND hWnd) override { WindowImplBase::OnFinalMessage(hWnd); }

    // Looks the control up by name on each call, so the result turns null once the control has
    // left the skin. The cast is unchecked and relies on the names and types in the skin above.
    CWindowUI* Control() { return static_cast<CWindowUI*>(m_pm.FindControl(L"windowui")); }
    CTabLayoutUI* Tabs() { return static_cast<CTabLayoutUI*>(m_pm.FindControl(L"tabs")); }
    CContainerUI* Page0() { return static_cast<CContainerUI*>(m_pm.FindControl(L"page0")); }
};

class WindowUIInASkin : public ::testing::Test {
protected:
    void SetUp() override {
        // The frame comes first: creating it builds the skin's controls, and its handle is the
        // parent of the hosted window.
        ASSERT_NE(nullptr, frame_.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0));
        ASSERT_NE(nullptr, frame_.Control());
        ASSERT_NE(nullptr, frame_.Tabs());
        hosted_ = CreatePlainWindow(frame_.GetHWND());
        ASSERT_NE(nullptr, hosted_);
        frame_.Control()->SetHostedWindow(hosted_);
    }
    void TearDown() override {
        if (IsWindow(frame_.GetHWND())) DestroyWindow(frame_.GetHWND());
    }
    // The tests compare positions right after this call without pumping messages, so the layout
    // has to be up to date by then. SWP_NOMOVE makes the two zeros irrelevant.
    void Resize(int cx, int cy) {
        SetWindowPos(frame_.GetHWND(), nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    TabbedTestWindow frame_;
    HWND hosted_ = nullptr;
};

TEST_F(WindowUIInASkin, TheLayoutPlacesTheWindowWhereTheControlIs) {
    Resize(640, 480);
    RECT pos = frame_.Control()->GetPos();
    // Rules out an empty rectangle, which the window could match without any real layout.
    EXPECT_LT(pos.left, pos.right);
    EXPECT_LT(pos.top, pos.bottom);
    ExpectRect(pos, RectInParent(hosted_));

    Resize(500, 400);
    ExpectRect(frame_.Control()->GetPos(), RectInParent(hosted_));
    // Shows that the second resize really moved the control; otherwise two stale but equal
    // rectangles would pass.
    EXPECT_NE(pos.right, frame_.Control()->GetPos().right);
}

TEST_F(WindowUIInASkin, HidingItsTabPageHidesTheWindowAndShowingItShowsIt) {
    Resize(640, 480);
    ASSERT_EQ(0, frame_.Tabs()->GetCurSel());
    // The window must start out visible, or the check after the page change would prove nothing.
    ASSERT_TRUE(HasVisibleStyle(hosted_));

    // Only the tabs are touched here, so the change has to travel from the page through the
    // control to the window.
    ASSERT_TRUE(frame_.Tabs()->SelectItem(1));
    EXPECT_FALSE(frame_.Control()->IsVisible());
    EXPECT_FALSE(HasVisibleStyle(hosted_));

    ASSERT_TRUE(frame_.Tabs()->SelectItem(0));
    EXPECT_TRUE(frame_.Control()->IsVisible());
    EXPECT_TRUE(HasVisibleStyle(hosted_));
    ExpectRect(frame_.Control()->GetPos(), RectInParent(hosted_));
}

TEST_F(WindowUIInASkin, RemovingTheControlFromItsPageLeavesTheWindow) {
    Resize(640, 480);
    // Taken before the removal, because afterwards there is no control left to ask for its
    // position.
    const RECT placed = RectInParent(hosted_);
    ASSERT_TRUE(frame_.Page0()->Remove(frame_.Control()));
    EXPECT_EQ(nullptr, frame_.Control());
    ASSERT_TRUE(IsWindow(hosted_));
    EXPECT_TRUE(HasVisibleStyle(hosted_));
    ExpectRect(placed, RectInParent(hosted_));
    // The layout goes on without it.
    Resize(500, 400);
    // The frame has a new size, yet the window stays where it was last put, since nothing in the
    // layout moves it any more.
    ExpectRect(placed, RectInParent(hosted_));
}

}  // namespace
