// A child window that shows a toolkit widget of another layer (NativeView.h)
// on a real desktop: the widget is drawn where the child is and follows its
// moves and visibility, a click on it focuses the child and stays the
// widget's, keys go to it while the child has the focus and back to the
// procedures when the focus moves on, and the window's end takes it out.
// The widget is a GtkDrawingArea the test paints green over a red window.
#include <windows.h>
#include <NativeView.h>
#include <WinGdiCairo.h>

#include "Rgba.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;

// The top-level window is a WS_POPUP with no border style, so its client area fills its whole
// rectangle and one pair of coordinates serves for child placement, screenshots and clicks alike.
// Panel, child and sample points below all depend on these numbers; a smaller window would cut
// them off.
constexpr int kX = 180, kY = 140, kWidth = 320, kHeight = 220;
// The child sits in a panel, both children of the top-level window: its
// place in the top-level window is the panel's plus its own.
constexpr RECT kPanel{20, 20, 300, 200};
// Relative to the panel, as CreateWindowExW takes it for a child. Added to the panel's 20,20 the
// child covers 40,30 to 160,110 of the top-level window, which is 120 by 80 pixels with red on all
// four sides.
constexpr RECT kChild{20, 10, 140, 90};
const Rgba kRed{220, 30, 30}, kGreen{30, 180, 60};
const wchar_t kClass[] = L"JovNativeViewTest";

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What every window's procedure and the widget saw (all on the test's thread).
struct Record {
    // In order of arrival and only for the mouse, key, character and focus messages that Proc
    // lists. Tests clear it or compare sizes before and after an action, because it otherwise
    // grows for the whole test.
    std::vector<Seen> seen;
    int presses = 0;  // button presses the widget got
    std::string keys;  // what was typed into the widget
    bool layout = false;  // a resized top-level lays its panel and child out again
};
// Proc and the widget's signal handlers have no other way to the fixture's record. It is null
// outside a running test, so they check it before each use.
Record* g_record = nullptr;

// One procedure serves the top-level window, the panel and the child. All three paint the same
// red, so a green pixel can only come from the widget, and a red one says that the widget is not
// there without telling which window shows through.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            // Without a cairo context the painting is skipped, but EndPaint below still runs,
            // since every BeginPaint needs its partner.
            if (cairo_t* cr = CairoFromDC(dc)) {
                cairo_set_source_rgb(cr, kRed.r / 255.0, kRed.g / 255.0, kRed.b / 255.0);
                cairo_paint(cr);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SIZE:
            // As a program's layout does: the panel fills the window but a
            // margin, the child the panel but its own.
            if (g_record && g_record->layout && !GetAncestor(hwnd, GA_PARENT)) {
                // WM_SIZE carries the new client width in the low word and the height in the high
                // word. For 420 by 300 the panel becomes 380 by 260 at 20,20 and the child 360 by
                // 240 at 10,10 inside it, so the child covers 30,30 to 390,270 of the window.
                // Moving the panel sends it a WM_SIZE of its own, which the check above keeps from
                // laying out again.
                const int cx = LOWORD(lParam), cy = HIWORD(lParam);
                HWND panel = GetWindow(hwnd, GW_CHILD);
                HWND child = panel ? GetWindow(panel, GW_CHILD) : nullptr;
                if (panel) MoveWindow(panel, 20, 20, cx - 40, cy - 40, TRUE);
                if (child) MoveWindow(child, 10, 10, cx - 60, cy - 60, TRUE);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (g_record) g_record->seen.push_back({hwnd, message, wParam, lParam});
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The widget another layer would lend: green all over, focusable, telling
// what it gets.
GtkWidget* NewWidget() {
    GtkWidget* widget = gtk_drawing_area_new();
    // A new widget starts with a floating reference that the first container would take over.
    // Sinking it makes it the caller's, so the widget survives being taken out of a window, and
    // whoever calls NewWidget must unref it once.
    g_object_ref_sink(widget);  // the test's own reference
    gtk_widget_set_can_focus(widget, TRUE);
    // A drawing area does not ask for button or key presses by itself; without these masks the two
    // press handlers below would not be called for it.
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, kGreen.r / 255.0, kGreen.g / 255.0, kGreen.b / 255.0);
                         cairo_paint(cr);
                         return TRUE;
                     }), nullptr);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) {
                         // GTK sends double and triple clicks through this same signal with other
                         // event types, after the plain presses. Counting GDK_BUTTON_PRESS alone
                         // gives one per physical press.
                         if (g_record && event->type == GDK_BUTTON_PRESS) ++g_record->presses;
                         return TRUE;
                     }), nullptr);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) {
                         // Key values below 0x80 equal their ASCII characters, so 'a' arrives as
                         // 0x61 and is appended as it is. Shift, Return and other such keys have
                         // larger values and are left out.
                         if (g_record && event->keyval < 0x80) g_record->keys += static_cast<char>(event->keyval);
                         return TRUE;
                     }), nullptr);
    return widget;
}

struct Windows {
    HWND top = nullptr, panel = nullptr, child = nullptr;
};

class DesktopNativeViewTest : public ::testing::Test {
protected:
    // The order matters: the class must exist before Make, and rect_ must be known before Pixel
    // can capture it. The pixel at 5,5 lies in the top-level window's own margin, outside the
    // panel that starts at 20,20. The widget comes last and is not attached, so each test chooses
    // the moment.
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        g_record = &record_;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassExW(&wc), 0);
        title_ = "Native view " + std::to_string(getpid());
        main_ = Make(title_, true);
        ASSERT_NE(main_.child, nullptr);
        ASSERT_TRUE(Pump([&] { return screen_.FindWindow(title_).has_value(); })) << "the window never appeared";
        rect_ = *screen_.FindWindow(title_);
        ASSERT_TRUE(Pump([&] { return Pixel(5, 5).Near(kRed, 3); })) << "the window was never painted";
        widget_ = NewWidget();
    }

    // Runs also when SetUp stopped early, hence the checks for what may not exist. Windows go
    // first, and a test may have destroyed some already. The short Pump with a condition that is
    // never true lets the loop handle what the destruction queued. Only then are the widget
    // released and the class unregistered, which fails while a window of the class exists.
    void TearDown() override {
        for (HWND top : tops_)
            if (IsWindow(top)) DestroyWindow(top);
        Pump([] { return false; }, 20ms);
        if (widget_) g_object_unref(widget_);
        UnregisterClassW(kClass, nullptr);
        g_record = nullptr;
    }

    // Creates the three nested windows, at the same screen position each time, so a second set
    // lies exactly over the first until it is moved. A failed top-level window leaves all handles
    // null, which callers notice by checking a member. Only the top is kept in tops_, because
    // destroying it destroys its children.
    Windows Make(const std::string& title, bool visible) {
        Windows w;
        const std::wstring wide(title.begin(), title.end());
        w.top = CreateWindowExW(0, kClass, wide.c_str(), WS_POPUP | (visible ? WS_VISIBLE : 0), kX, kY, kWidth,
                                kHeight, nullptr, nullptr, nullptr, nullptr);
        if (!w.top) return w;
        tops_.push_back(w.top);
        w.panel = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, kPanel.left, kPanel.top,
                                  kPanel.right - kPanel.left, kPanel.bottom - kPanel.top, w.top, nullptr, nullptr,
                                  nullptr);
        w.child = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, kChild.left, kChild.top,
                                  kChild.right - kChild.left, kChild.bottom - kChild.top, w.panel, nullptr,
                                  nullptr, nullptr);
        return w;
    }

    // Waits for `done`, running this thread's message loop.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        // GetMessageW blocks while the queue is empty. The timer's messages make it return
        // regularly, so that the condition and the timeout are looked at even when nothing else
        // happens. The returned id is needed to stop it, as there is no window to name it by.
        const UINT_PTR tick = SetTimer(nullptr, 0, 5, nullptr);
        const bool ok = WaitUntil(done, timeout, [] {
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        KillTimer(nullptr, tick);
        return ok;
    }

    // A pixel of the top-level window as the screen shows it.
    Rgba Pixel(int x, int y) { return screen_.Capture(rect_).Pixel(x, y); }

    // The child's place in the top-level window, from the window table.
    RECT ChildPlace(HWND child) {
        // Both rectangles are in screen coordinates, and their difference is the place in the
        // window: a child at 220,170 on the screen with the top at 180,140 gives 40,30. It always
        // subtracts main_.top, which also fits a child of another set as long as that set still
        // lies at the same position.
        RECT top{}, rc{};
        GetWindowRect(main_.top, &top);
        GetWindowRect(child, &rc);
        return RECT{rc.left - top.left, rc.top - top.top, rc.right - top.left, rc.bottom - top.top};
    }

    // True when the screen shows the widget on all of `place` and the
    // window around it.
    bool ShowsWidgetAt(const RECT& place) {
        // A single capture serves all six samples, so they show the same moment. Right and bottom
        // are exclusive. For a place of 40,30 to 160,110 the green samples are 42,32 and 157,107,
        // and the red ones 37,70, 162,70, 100,27 and 100,112, so a widget that is shifted, too
        // small or too large by a few pixels fails.
        const Screenshot shot = screen_.Capture(rect_);
        const int midX = (place.left + place.right) / 2, midY = (place.top + place.bottom) / 2;
        return shot.Pixel(place.left + 2, place.top + 2).Near(kGreen, 3) &&
               shot.Pixel(place.right - 3, place.bottom - 3).Near(kGreen, 3) &&
               shot.Pixel(place.left - 3, midY).Near(kRed, 3) && shot.Pixel(place.right + 2, midY).Near(kRed, 3) &&
               shot.Pixel(midX, place.top - 3).Near(kRed, 3) && shot.Pixel(midX, place.bottom + 2).Near(kRed, 3);
    }

    bool ShowsNoWidgetAt(const RECT& place) {
        const Screenshot shot = screen_.Capture(rect_);
        return shot.Pixel(place.left + 2, place.top + 2).Near(kRed, 3) &&
               shot.Pixel((place.left + place.right) / 2, (place.top + place.bottom) / 2).Near(kRed, 3);
    }

    // A null window matches every window. Order is kept, so back() of the result is the latest
    // such message; it must not be called on an empty result.
    std::vector<Seen> SeenOf(UINT message, HWND hwnd = nullptr) {
        std::vector<Seen> out;
        for (const Seen& s : record_.seen)
            if (s.message == message && (!hwnd || s.hwnd == hwnd)) out.push_back(s);
        return out;
    }

    // Clicks at a point of the top-level window.
    void ClickAt(int x, int y) {
        // Window coordinates become screen coordinates through rect_, so that must be current. A
        // failed assertion here leaves only this helper; the calling test goes on to its next
        // check.
        ASSERT_TRUE(input_.MoveTo(rect_.x + x, rect_.y + y)) << input_.Error();
        ASSERT_TRUE(input_.Click()) << input_.Error();
    }

    Record record_;
    XScreen screen_;
    XTestInput input_;
    std::string title_;
    Windows main_;
    std::vector<HWND> tops_;
    // Where the screen showed the main window when last looked up. Captures and clicks use it, so
    // a test that resizes the window has to fetch it again.
    ScreenRect rect_;
    GtkWidget* widget_ = nullptr;
};

TEST_F(DesktopNativeViewTest, TheWidgetShowsWhereTheChildIsAndFollowsItsMovesAndVisibility) {
    ASSERT_TRUE(JovAttachNativeView(main_.child, widget_));
    EXPECT_NE(gtk_widget_get_parent(widget_), nullptr);
    const struct {
        const char* what;
        std::function<void()> act;
        bool shown;
    } steps[] = {
        {"attached", [] {}, true},
        {"child moved and resized", [&] { MoveWindow(main_.child, 60, 50, 90, 60, TRUE); }, true},
        {"panel moved", [&] { SetWindowPos(main_.panel, nullptr, 10, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, true},
        {"child hidden", [&] { ShowWindow(main_.child, SW_HIDE); }, false},
        {"child shown", [&] { ShowWindow(main_.child, SW_SHOWNA); }, true},
        {"panel hidden", [&] { ShowWindow(main_.panel, SW_HIDE); }, false},
        {"panel shown", [&] { ShowWindow(main_.panel, SW_SHOWNA); }, true},
        {"child grown past the window's edge",
         [&] { SetWindowPos(main_.child, nullptr, 200, 120, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE); }, true},
    };
    // Hiding a window does not change its rectangle, so the place from the step before is where
    // the widget has to vanish. The steps build on each other and their order cannot be changed
    // freely.
    RECT last = ChildPlace(main_.child);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const RECT place = ChildPlace(main_.child);
        // Only the last step gets here: the panel is at 10,40 by then and the child at 200,120 in
        // it, 400 by 300, which makes a place of 210,160 to 610,460. ShowsWidgetAt would sample
        // points beyond the 320 by 220 window, so points inside it are used instead.
        if (step.shown && place.right > kWidth) {
            // Cut by the window's edge, which does not grow to hold it.
            const Screenshot shot = screen_.Capture(rect_);
            EXPECT_TRUE(Pump([&] { return Pixel(place.left + 2, place.top + 2).Near(kGreen, 3); }))
                << Pixel(place.left + 2, place.top + 2);
            EXPECT_TRUE(Pixel(kWidth - 2, kHeight - 2).Near(kGreen, 3));
            EXPECT_TRUE(Pixel(place.left - 3, place.top + 5).Near(kRed, 3));
            EXPECT_EQ(screen_.FindWindow(title_), rect_);
        } else if (step.shown) {
            EXPECT_TRUE(Pump([&] { return ShowsWidgetAt(place); }));
        } else {
            EXPECT_TRUE(Pump([&] { return ShowsNoWidgetAt(last); }));
        }
        last = place;
    }
    screen_.Capture(rect_).Save("NativeView-moved");
}

TEST_F(DesktopNativeViewTest, TheWidgetFollowsTheLayoutOfAResizedTopLevelWindow) {
    ASSERT_TRUE(JovAttachNativeView(main_.child, widget_));
    ASSERT_TRUE(Pump([&] { return ShowsWidgetAt(ChildPlace(main_.child)); }));
    // Switched on only now, so that the windows keep the fixed places they were created with until
    // the first picture is confirmed.
    record_.layout = true;
    const struct {
        int cx, cy;
    } sizes[] = {{420, 300}, {260, 180}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.cx);
        ASSERT_TRUE(SetWindowPos(main_.top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER));
        ASSERT_TRUE(Pump([&] { return screen_.FindWindow(title_) == ScreenRect{kX, kY, size.cx, size.cy}; }));
        rect_ = *screen_.FindWindow(title_);
        // Worked out from the size and not read from ChildPlace, so a layout that never ran fails
        // too. The second size is smaller than the first, which makes the widget shrink as well as
        // grow.
        const RECT place{30, 30, size.cx - 30, size.cy - 30};
        EXPECT_TRUE(Pump([&] { return ShowsWidgetAt(place); }));
    }
}

TEST_F(DesktopNativeViewTest, AWidgetAttachedBeforeItsWindowIsShownAppearsWithIt) {
    const std::string title = title_ + " later";
    const Windows later = Make(title, false);
    ASSERT_NE(later.child, nullptr);
    EXPECT_TRUE(JovOnDesktopThread());
    ASSERT_TRUE(JovAttachNativeView(later.child, widget_));

    // A second, free widget, so that each refused pair below has just one reason: where the window
    // is the problem the widget is unused, and the other way round.
    GtkWidget* other = NewWidget();
    const struct {
        const char* what;
        HWND hwnd;
        void* widget;
    } refused[] = {
        {"a top-level window", main_.top, other},
        {"a child that shows a widget already", later.child, other},
        {"a widget shown already", main_.child, widget_},
        {"no widget", main_.child, nullptr},
    };
    for (const auto& r : refused) EXPECT_FALSE(JovAttachNativeView(r.hwnd, r.widget)) << r.what;
    // Starting at -1, which is neither TRUE nor FALSE, shows that the thread really stored its
    // answers. The child and the widget are both still free here, so the calling thread is the
    // only ground for refusing. Joining at once keeps the captured locals alive and orders the
    // reads after the writes.
    std::atomic<int> elsewhere{-1}, attachedElsewhere{-1};
    std::thread([&] {
        elsewhere = JovOnDesktopThread();
        attachedElsewhere = JovAttachNativeView(main_.child, other);
    }).join();
    EXPECT_EQ(elsewhere.load(), FALSE);
    EXPECT_EQ(attachedElsewhere.load(), FALSE);
    EXPECT_EQ(gtk_widget_get_parent(other), nullptr);
    g_object_unref(other);

    ShowWindow(later.top, SW_SHOW);
    ASSERT_TRUE(Pump([&] { return screen_.FindWindow(title).has_value(); }));
    EXPECT_TRUE(Pump([&] { return ShowsWidgetAt(ChildPlace(later.child)); }))
        << Pixel(kPanel.left + kChild.left + 5, kPanel.top + kChild.top + 5);
    // The toolkit's first focusable widget of a new window is not given the
    // focus while the window focus is elsewhere.
    EXPECT_NE(GetFocus(), later.child);
    EXPECT_FALSE(gtk_widget_is_focus(widget_));
}

TEST_F(DesktopNativeViewTest, ClicksAndKeysOverTheWidgetAreItsOwnWhileItsChildHasTheFocus) {
    ASSERT_TRUE(JovAttachNativeView(main_.child, widget_));
    const RECT place = ChildPlace(main_.child);
    ASSERT_TRUE(Pump([&] { return ShowsWidgetAt(place); }));
    // The focus starts at a known window and the record is emptied after that, so the focus
    // messages compared below are those the click caused.
    SetFocus(main_.top);
    record_.seen.clear();

    // A click on the widget: the child takes the focus, the widget the click.
    ClickAt(place.left + 30, place.top + 20);
    ASSERT_TRUE(Pump([&] { return record_.presses == 1 && GetFocus() == main_.child; }))
        << "presses " << record_.presses << ", focus " << GetFocus();
    EXPECT_TRUE(gtk_widget_is_focus(widget_));
    EXPECT_TRUE(SeenOf(WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(SeenOf(WM_LBUTTONUP).empty());
    for (const Seen& move : SeenOf(WM_MOUSEMOVE))
        EXPECT_FALSE(GET_X_LPARAM(move.lParam) >= place.left && GET_X_LPARAM(move.lParam) < place.right &&
                     GET_Y_LPARAM(move.lParam) >= place.top && GET_Y_LPARAM(move.lParam) < place.bottom)
            << "the procedure saw the pointer over the widget";
    std::vector<std::pair<HWND, UINT>> focus;
    for (const Seen& s : record_.seen)
        if (s.message == WM_SETFOCUS || s.message == WM_KILLFOCUS) focus.emplace_back(s.hwnd, s.message);
    // The window that loses the focus hears of it before the one that gains it, and each exactly
    // once; a detour through the panel or a repeated message would make the lists differ.
    const std::vector<std::pair<HWND, UINT>> expected{{main_.top, WM_KILLFOCUS}, {main_.child, WM_SETFOCUS}};
    EXPECT_EQ(focus, expected);

    // Typing goes to the widget alone.
    ASSERT_TRUE(input_.Type("ab")) << input_.Error();
    EXPECT_TRUE(Pump([&] { return record_.keys == "ab"; })) << record_.keys;
    EXPECT_TRUE(SeenOf(WM_KEYDOWN).empty());
    EXPECT_TRUE(SeenOf(WM_CHAR).empty());

    // A click on the procedure's part takes the keys back to it.
    ClickAt(8, 8);
    // The release is the last message of the click, so once it is here the press and any focus
    // change that came with it have been handled.
    ASSERT_TRUE(Pump([&] { return !SeenOf(WM_LBUTTONUP, main_.top).empty(); }));
    EXPECT_EQ(GetFocus(), main_.top);
    EXPECT_FALSE(gtk_widget_is_focus(widget_));
    EXPECT_EQ(record_.presses, 1);
    ASSERT_TRUE(input_.Type("c")) << input_.Error();
    EXPECT_TRUE(Pump([&] { return !SeenOf(WM_CHAR, main_.top).empty(); }));
    EXPECT_EQ(SeenOf(WM_CHAR, main_.top).back().wParam, WPARAM('c'));
    EXPECT_EQ(record_.keys, "ab");

    // And SetFocus moves them both ways.
    const struct {
        HWND focus;
        const char* typed;
        bool toWidget;
    } moves[] = {{main_.child, "d", true}, {main_.top, "e", false}, {main_.child, "f", true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.typed);
        SetFocus(m.focus);
        // The record is not cleared between moves, so each is judged by what it adds. The widget's
        // text goes from "ab" to "abd", stays so while "e" goes to the procedure, and ends as
        // "abdf".
        const size_t chars = SeenOf(WM_CHAR).size();
        const std::string keys = record_.keys;
        ASSERT_TRUE(input_.Type(m.typed)) << input_.Error();
        if (m.toWidget) {
            EXPECT_TRUE(Pump([&] { return record_.keys == keys + m.typed; })) << record_.keys;
            EXPECT_EQ(SeenOf(WM_CHAR).size(), chars);
        } else {
            EXPECT_TRUE(Pump([&] { return SeenOf(WM_CHAR).size() == chars + 1; }));
            EXPECT_EQ(SeenOf(WM_CHAR).back().wParam, WPARAM(m.typed[0]));
            EXPECT_EQ(record_.keys, keys);
        }
        EXPECT_EQ(static_cast<bool>(gtk_widget_is_focus(widget_)), m.toWidget);
    }
}

TEST_F(DesktopNativeViewTest, AWindowActivatedAgainGivesTheKeysBackToItsWidget) {
    ASSERT_TRUE(JovAttachNativeView(main_.child, widget_));
    ASSERT_TRUE(Pump([&] { return ShowsWidgetAt(ChildPlace(main_.child)); }));
    SetFocus(main_.child);
    ASSERT_TRUE(Pump([&] { return gtk_widget_is_focus(widget_); }));

    // Another window takes the desktop's focus, and gives it back.
    const std::string title = title_ + " other";
    const Windows other = Make(title, true);
    ASSERT_NE(other.top, nullptr);
    // Make put the second window right over the first; this moves it to x 520, 20 pixels past the
    // first one's right edge, without activating it, so that the next call alone changes the
    // focus.
    SetWindowPos(other.top, nullptr, kX + kWidth + 20, kY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(SetForegroundWindow(other.top));
    ASSERT_TRUE(Pump([&] { return GetFocus() == other.top; })) << GetFocus();
    EXPECT_FALSE(gtk_widget_is_focus(widget_));
    // Only the top-level window is named here. That the focus returns to the child, and with it to
    // the widget, is what the test waits for.
    ASSERT_TRUE(SetForegroundWindow(main_.top));
    ASSERT_TRUE(Pump([&] { return GetFocus() == main_.child && gtk_widget_is_focus(widget_); })) << GetFocus();
    ASSERT_TRUE(input_.Type("g")) << input_.Error();
    EXPECT_TRUE(Pump([&] { return record_.keys == "g"; })) << record_.keys;
    EXPECT_TRUE(SeenOf(WM_CHAR).empty());
}

TEST_F(DesktopNativeViewTest, DetachingOrDestroyingTheWindowTakesTheWidgetOutAndDropsTheReference) {
    const struct {
        const char* what;
        std::function<void(const Windows&)> end;
        bool redrawn;  // the window stays: the procedure's paint is back
    } cases[] = {
        {"detached", [](const Windows& w) { JovDetachNativeView(w.child); }, true},
        {"child destroyed", [](const Windows& w) { DestroyWindow(w.child); }, true},
        {"panel destroyed", [](const Windows& w) { DestroyWindow(w.panel); }, true},
        {"top-level destroyed", [](const Windows& w) { DestroyWindow(w.top); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case only detaches, so it can use the main windows and leave them whole for
        // ChildPlace, which measures against them. The later cases get their own set, titled with
        // 2, 3 and 4, because n has already been raised when the title is built.
        const Windows w = n++ == 0 ? main_ : Make(title_ + " " + std::to_string(n), true);
        ASSERT_NE(w.child, nullptr);
        GtkWidget* widget = NewWidget();
        bool finalized = false;
        // GObject calls this when the widget is disposed of. It writes to a local of this round of
        // the loop, so the last reference has to be dropped before the round ends, as it is below.
        g_object_weak_ref(G_OBJECT(widget), +[](gpointer done, GObject*) { *static_cast<bool*>(done) = true; },
                          &finalized);
        const RECT place = ChildPlace(w.child);
        ASSERT_TRUE(JovAttachNativeView(w.child, widget));
        // The end has to meet a widget that is really on show, not one whose window is still on
        // its way to the screen. The later sets lie over the main window, so for them this and the
        // parent are checked instead of pixels.
        ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(widget); }));
        if (w.top == main_.top) {
            ASSERT_TRUE(Pump([&] { return ShowsWidgetAt(place); }));
        }
        c.end(w);
        EXPECT_TRUE(Pump([&] { return gtk_widget_get_parent(widget) == nullptr; }));
        if (c.redrawn && w.top == main_.top) {
            EXPECT_TRUE(Pump([&] { return ShowsNoWidgetAt(place); }));
        }
        // The test's own reference is the only one left.
        EXPECT_FALSE(finalized);
        // A count of one shows that the window's side gave back what it took, and the unref that
        // follows must then finalize the widget at once. A leaked reference would fail both
        // checks, one dropped too often the check before.
        EXPECT_EQ(G_OBJECT(widget)->ref_count, 1u);
        g_object_unref(widget);
        EXPECT_TRUE(finalized);
        // Nothing is left to take out when the window goes after all.
        JovDetachNativeView(w.child);
    }
}

}  // namespace
