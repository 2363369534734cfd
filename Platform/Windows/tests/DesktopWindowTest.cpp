// Plain windows of the Windows subset on a real desktop: what the window
// procedure paints shows on the X screen, a person's clicks, typing and
// caption drags arrive as window messages, and the UI thread's waits keep
// the desktop, sent messages and timers going, even in a modal loop.
#include <windows.h>
#include <WinGdiCairo.h>

#include "Rgba.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <cairo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;

// The window is created at this place and size. kCaption is the height, in pixels from the
// window's top, of the strip the hit test may report as a caption.
constexpr int kX = 200, kY = 150, kWidth = 240, kHeight = 160, kCaption = 30;
// A square in the lower right, drawn in another colour, shows the drawing's
// coordinates are the client area's.
constexpr RECT kMark{160, 100, 220, 140};
const Rgba kRed{220, 30, 30}, kBlue{20, 60, 200}, kGreen{30, 180, 60}, kYellow{230, 210, 20};

constexpr UINT kSetColour = WM_APP + 1;  // wParam: 0xRRGGBB; repaints
// Posted to end the modal loop in a test. Proc has no case for it, so dispatching it just reaches
// DefWindowProcW.
constexpr UINT kEndModal = WM_APP + 2;

// One recorded message with its parameters still packed, so each test unpacks them as that message
// defines them.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The state the window procedure shares with the test (the procedure runs
// on the test's thread, the sends of a worker are handled there too).
struct WindowState {
    // Guards every field below. It is not recursive, so Proc must not hold it across a call that
    // could send this window another message.
    std::mutex mutex;
    std::vector<Seen> seen;
    std::wstring typed;
    Rgba colour = kRed;
    // Counts only the paints that got a cairo context, so a paint that could draw nothing does not
    // satisfy a waiting test.
    int paints = 0;
    RECT lastPaint{};
    // While false, the whole window hit-tests as client area and presses arrive as ordinary
    // clicks.
    bool captionDrags = false;
};
// Proc dereferences this without a null check, and messages arrive while CreateWindowExW is still
// running. It must therefore be set before any window of the class is created and stay set until
// the last message is dispatched.
WindowState* g_state = nullptr;

// Cairo takes colour channels from 0 to 1, so the 0 to 255 values are divided by 255.0; an integer
// division would give 0 for every value below 255.
void Fill(cairo_t* cr, Rgba c, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Records what arrives and paints from the shared state. Input and move messages are answered with
// 0 instead of going on to DefWindowProcW.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowState& st = *g_state;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            cairo_t* cr = CairoFromDC(dc);
            Rgba colour;
            {
                // The colour is copied out under the lock, so drawing and EndPaint run without
                // holding it.
                std::lock_guard<std::mutex> lock(st.mutex);
                colour = st.colour;
                st.lastPaint = ps.rcPaint;
                if (cr) ++st.paints;
            }
            if (cr) {
                // The whole client area is filled whatever part is invalid. The paint DC clips to
                // the invalid part, which the UpdateWindow test relies on.
                Fill(cr, colour, 0, 0, kWidth, kHeight);
                Fill(cr, kBlue, kMark.left, kMark.top, kMark.right - kMark.left, kMark.bottom - kMark.top);
            }
            // Needed even when there was no cairo context: BeginPaint and EndPaint must pair, and
            // a window left invalid would be sent WM_PAINT again and again.
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCHITTEST: {
            // This message carries screen coordinates, unlike the button messages. The macros keep
            // the sign, so points left of or above the origin stay negative.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT r{};
            GetWindowRect(hwnd, &r);
            std::lock_guard<std::mutex> lock(st.mutex);
            st.seen.push_back({message, wParam, lParam});
            // The height is measured from the window's current top. With the top at 150, a pointer
            // at y 165 gives 15, below 30, so it is caption when drags are on; y 180 gives 30 and
            // is client area.
            return st.captionDrags && p.y - r.top < kCaption ? HTCAPTION : HTCLIENT;
        }
        case WM_CHAR: {
            std::lock_guard<std::mutex> lock(st.mutex);
            // TranslateMessage makes these from key messages, so text collects here only when the
            // running loop calls it.
            st.typed += static_cast<wchar_t>(wParam);
            return 0;
        }
        case kSetColour: {
            {
                std::lock_guard<std::mutex> lock(st.mutex);
                // Undoes Packed: 0x1EB43C gives red 0x1E = 30, green 0xB4 = 180 and blue 0x3C =
                // 60, which is kGreen. The casts drop the higher bits.
                st.colour = Rgba{static_cast<uint8_t>(wParam >> 16), static_cast<uint8_t>(wParam >> 8),
                                 static_cast<uint8_t>(wParam)};
            }
            // Only marks the window invalid; the repaint comes when the thread's loop next takes a
            // WM_PAINT. The lock is already released here.
            InvalidateRect(hwnd, nullptr, FALSE);
            // A recognisable answer, so a sender can tell that this case ran from a send that
            // failed with 0.
            return 42;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_KEYDOWN:
        case WM_MOVE:
        case WM_SIZE:
        case WM_MOUSEWHEEL: {
            std::lock_guard<std::mutex> lock(st.mutex);
            st.seen.push_back({message, wParam, lParam});
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

WPARAM Packed(Rgba c) { return (WPARAM(c.r) << 16) | (WPARAM(c.g) << 8) | c.b; }

// Each test gets a fresh window, state and screen connection. The test body runs on the window's
// own thread, so messages are handled only while it pumps, runs its own loop or makes a call that
// sends directly.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        g_state = &state_;
        // The process id keeps tests running at the same time on one display from finding each
        // other's window by title.
        title_ = "Desktop window " + std::to_string(getpid());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"JovDesktopWindowTest";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        // WS_POPUP gives no frame or title bar, so the client area is the whole window. That is
        // why the tests can add client points straight to rect_.
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, Wide(title_).c_str(), WS_POPUP | WS_VISIBLE, kX, kY, kWidth,
                                kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // Both conditions are needed: a paint may be counted before the window can be found on the
        // screen, and a window that is found may not be painted yet.
        ASSERT_TRUE(Pump([&] { return Painted() > 0 && screen_.FindWindow(title_).has_value(); }))
            << "the window never appeared on the screen";
        // Read once here and not updated when a test moves the window later.
        rect_ = *screen_.FindWindow(title_);
    }

    void TearDown() override {
        // One test destroys the window itself, so the handle may already be dead.
        if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
        // Messages still queued are drained while g_state is valid, so none carries over into the
        // next test on this thread.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // A class cannot be unregistered while a window of it exists, so this follows
        // DestroyWindow. The next SetUp registers the same name again and expects that to succeed.
        UnregisterClassW(L"JovDesktopWindowTest", nullptr);
        g_state = nullptr;
    }

    // Widens byte by byte, which is right only for ASCII text such as the titles used here.
    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    int Painted() {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.paints;
    }

    // Waits for `done`, running this thread's message loop (GetMessageW,
    // TranslateMessage, DispatchMessageW);
    // a thread timer makes the loop look again now and then.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        // GetMessageW blocks while the queue is empty. Without this 10 ms timer a quiet window
        // would keep WaitUntil from checking either the condition or the timeout.
        const UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
        const bool ok = WaitUntil(done, timeout, [] {
            MSG msg;
            if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        // With no window, SetTimer chooses the id itself, so the returned value is the one to
        // kill.
        KillTimer(nullptr, tick);
        return ok;
    }

    // Takes a new capture on every call, so it can be polled. The point is relative to rect_, the
    // place recorded in SetUp.
    Rgba ScreenPixel(int x, int y) { return screen_.Capture(rect_).Pixel(x, y); }

    // Returns a copy in order of arrival, so the caller can inspect it without holding the lock.
    std::vector<Seen> SeenOf(UINT message) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        std::vector<Seen> out;
        for (const Seen& s : state_.seen)
            if (s.message == message) out.push_back(s);
        return out;
    }

    WindowState state_;
    XScreen screen_;
    XTestInput input_;
    std::string title_;
    HWND hwnd_ = nullptr;
    ScreenRect rect_;
};

TEST_F(DesktopWindowTest, ShowsWhatTheProcedurePaintsWhereTheWindowIs) {
    EXPECT_EQ(rect_, (ScreenRect{kX, kY, kWidth, kHeight}));
    EXPECT_EQ(GetDpiForWindow(hwnd_), 96u);
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        // The painted area must be non-empty and no wider than the client area.
        EXPECT_GT(state_.lastPaint.right, state_.lastPaint.left);
        EXPECT_LE(state_.lastPaint.right, kWidth);
    }
    // One capture serves every point below, so all of them are judged on the same picture.
    const Screenshot shot = screen_.Capture(rect_);
    shot.Save("DesktopWindow-painted");
    const struct {
        const char* what;
        int x, y;
        Rgba colour;
    } points[] = {
        {"top left", 3, 3, kRed},
        {"bottom right corner", kWidth - 3, kHeight - 3, kRed},
        {"mark", kMark.left + 2, kMark.top + 2, kBlue},
        {"mark's far corner", kMark.right - 2, kMark.bottom - 2, kBlue},
        {"left of the mark", kMark.left - 3, kMark.top + 10, kRed},
    };
    // Points on both sides of the mark's edge catch a shifted origin: x 162 must be blue and x 157
    // red, as the mark starts at 160. Each channel may differ a little.
    for (const auto& p : points)
        EXPECT_TRUE(shot.Pixel(p.x, p.y).Near(p.colour, 3)) << p.what << ": " << shot.Pixel(p.x, p.y);
}

TEST_F(DesktopWindowTest, TheProgramMovesResizesRetitlesAndHidesTheWindow) {
    ASSERT_TRUE(MoveWindow(hwnd_, 400, 300, 200, 120, TRUE));
    // The desktop applies a move in its own time, so the screen is polled while messages keep
    // flowing.
    EXPECT_TRUE(Pump([&] { return screen_.FindWindow(title_) == ScreenRect{400, 300, 200, 120}; }))
        << "on the screen: " << screen_.FindWindow(title_).value_or(ScreenRect{});

    ASSERT_TRUE(SetWindowTextW(hwnd_, L"Renamed desktop window"));
    // The window is found by title, so from here on the new one must be used; title_ no longer
    // matches.
    EXPECT_TRUE(Pump([&] { return screen_.FindWindow("Renamed desktop window").has_value(); }));

    ShowWindow(hwnd_, SW_HIDE);
    EXPECT_TRUE(Pump([&] { return !screen_.FindWindow("Renamed desktop window").has_value(); }));
    ShowWindow(hwnd_, SW_SHOW);
    EXPECT_TRUE(Pump([&] { return screen_.FindWindow("Renamed desktop window").has_value(); }));

    DestroyWindow(hwnd_);
    EXPECT_TRUE(Pump([&] { return !screen_.FindWindow("Renamed desktop window").has_value(); }));
}

TEST_F(DesktopWindowTest, ClicksArriveAtTheirClientPoint) {
    const struct {
        int button;
        UINT down, up;
        WPARAM downKeys;
    } cases[] = {
        {1, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
        {3, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
    };
    // The second click goes to (80, 70), so a stale or fixed position cannot pass for both.
    int cx = 30, cy = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(input_.MoveTo(rect_.x + cx, rect_.y + cy)) << input_.Error();
        ASSERT_TRUE(input_.Click(c.button)) << input_.Error();
        // The release is the last message of a click, so once it is in, the press has been
        // recorded too.
        ASSERT_TRUE(Pump([&] { return !SeenOf(c.up).empty(); })) << "no button-up came";
        const auto downs = SeenOf(c.down), ups = SeenOf(c.up);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), cx);
        EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), cy);
        // Masked to the mouse buttons, so Shift or Ctrl flags in the same word do not matter.
        EXPECT_EQ(downs[0].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), c.downKeys);
        EXPECT_EQ(GET_X_LPARAM(ups[0].lParam), cx);
        EXPECT_EQ(GET_Y_LPARAM(ups[0].lParam), cy);
        // The state in a button-up message is the one after the release, so no button is left in
        // it.
        EXPECT_EQ(ups[0].wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), 0u);
        cx += 50;
        cy += 30;
    }
    // The hit test asked first, with the point on the screen.
    const auto hits = SeenOf(WM_NCHITTEST);
    ASSERT_FALSE(hits.empty());
    // The first recorded hit test belongs to the first click: client (30, 40) in a window at (200,
    // 150) is screen (230, 190).
    EXPECT_EQ(GET_X_LPARAM(hits[0].lParam), rect_.x + 30);
    EXPECT_EQ(GET_Y_LPARAM(hits[0].lParam), rect_.y + 40);
}

TEST_F(DesktopWindowTest, TypedTextArrivesAsCharactersAfterItsKeys) {
    ASSERT_TRUE(input_.MoveTo(rect_.x + 60, rect_.y + 60)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(input_.Type("Jov 1+1=2")) << input_.Error();
    ASSERT_TRUE(input_.Key("Return")) << input_.Error();
    EXPECT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> lock(state_.mutex);
        // The Return key arrives as a carriage return, not a line feed.
        return state_.typed == L"Jov 1+1=2\r";
    }));
    std::vector<WPARAM> keys;
    for (const Seen& s : SeenOf(WM_KEYDOWN)) keys.push_back(s.wParam);
    // Key messages carry virtual key codes, which for letters are the capitals whether or not
    // Shift is down.
    EXPECT_NE(std::find(keys.begin(), keys.end(), WPARAM('J')), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), WPARAM('1')), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), WPARAM(VK_RETURN)), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), WPARAM(VK_SHIFT)), keys.end());  // the capital J
}

TEST_F(DesktopWindowTest, ADragWhereTheHitTestSaysCaptionMovesTheWindow) {
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.captionDrags = true;
    }
    // Halfway down the caption strip: 15 pixels below the top, where the hit test answers
    // HTCAPTION.
    const int x = rect_.x + 60, y = rect_.y + kCaption / 2;
    ASSERT_TRUE(input_.Drag(x, y, x + 120, y + 80)) << input_.Error();
    const ScreenRect moved{kX + 120, kY + 80, kWidth, kHeight};
    EXPECT_TRUE(Pump([&] {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        // The X screen and the window's own rectangle must both agree on the new place, (320,
        // 230).
        return screen_.FindWindow(title_) == moved && r.left == moved.x && r.top == moved.y;
    })) << "on the screen: " << screen_.FindWindow(title_).value_or(ScreenRect{});
    const auto moves = SeenOf(WM_MOVE);
    ASSERT_FALSE(moves.empty());
    // WM_MOVE reports the client area's origin on the screen, which is the window's corner here
    // because there is no frame.
    EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), moved.x);
    EXPECT_EQ(GET_Y_LPARAM(moves.back().lParam), moved.y);
    // A drag is the desktop's business: the procedure sees no click.
    EXPECT_TRUE(SeenOf(WM_LBUTTONDOWN).empty());
}

TEST_F(DesktopWindowTest, AModalLoopAnswersAnotherThreadsSendAndRepaints) {
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> repainted{false};
    // Holds the worker back until the loop below has taken a message, so its send is answered from
    // inside that loop.
    std::latch inLoop(1);
    std::thread worker([&] {
        inLoop.wait();
        // Blocks the worker until Proc has run on the window's thread, which happens while that
        // thread waits in GetMessageW.
        answer = SendMessageW(hwnd_, kSetColour, Packed(kGreen), 0);
        // Looked at from here: the UI thread is still inside its loop.
        XScreen own;
        // The worker uses a screen connection of its own and leaves screen_ to the test's thread.
        repainted = WaitUntil([&] { return own.Capture(rect_).Pixel(5, 5).Near(kGreen, 3); }, 5s);
        // Posted whether or not the repaint was seen; otherwise the loop would never end and join
        // would not be reached.
        PostMessageW(hwnd_, kEndModal, 0, 0);
    });
    // A dialog's loop: its own GetMessageW until it is told to end.
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    MSG msg;
    bool ended = false;
    while (!ended && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The latch counts down from one, so this relies on a single WM_NULL arriving.
        if (msg.message == WM_NULL) inLoop.count_down();
        if (msg.message == kEndModal) ended = true;
        DispatchMessageW(&msg);
    }
    worker.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_TRUE(repainted.load()) << "the screen shows " << ScreenPixel(5, 5);
    // The mark is still blue, so the repaint drew the full picture in the new colour.
    EXPECT_TRUE(ScreenPixel(kMark.left + 5, kMark.top + 5).Near(kBlue, 3));
}

TEST_F(DesktopWindowTest, TimersFireWhileTheDesktopLoopWaits) {
    ASSERT_EQ(SetTimer(hwnd_, 7, 30, nullptr), 7u);
    int fired = 0;
    const auto start = std::chrono::steady_clock::now();
    MSG msg;
    while (fired < 3 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd_ && msg.wParam == 7) ++fired;
        DispatchMessageW(&msg);
        ASSERT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    KillTimer(hwnd_, 7);
    EXPECT_EQ(fired, 3);
    // Three periods of 30 ms make 90 ms; 5 ms are allowed for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 85ms);
}

TEST_F(DesktopWindowTest, UpdateWindowPaintsAnInvalidPartAtOnce) {
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        // Set directly and not through kSetColour, which would invalidate the whole window.
        state_.colour = kYellow;
    }
    const int before = Painted();
    RECT part{10, 10, 50, 40};
    ASSERT_TRUE(InvalidateRect(hwnd_, &part, FALSE));
    // Sends WM_PAINT straight to the procedure before returning, so the count can be checked
    // without pumping.
    ASSERT_TRUE(UpdateWindow(hwnd_));
    EXPECT_GT(Painted(), before) << "UpdateWindow left the paint for later";
    RECT painted{};
    {
        std::lock_guard<std::mutex> lock(state_.mutex);
        painted = state_.lastPaint;
    }
    // The painted rectangle may be larger than the part asked for, but must cover it and stay
    // narrower than the window.
    EXPECT_LE(painted.left, 10);
    EXPECT_GE(painted.right, 50);
    EXPECT_LT(painted.right - painted.left, kWidth) << "the whole window was repainted";
    // Only the invalid part turned.
    EXPECT_TRUE(Pump([&] { return ScreenPixel(20, 20).Near(kYellow, 3); }));
    // Proc filled everything with yellow, so red at (230, 150) shows that the paint was clipped to
    // the invalid part.
    EXPECT_TRUE(ScreenPixel(kWidth - 10, kHeight - 10).Near(kRed, 3));
}

TEST_F(DesktopWindowTest, TheWheelTurnsInNotchesOf120AtTheScreenPoint) {
    const int x = rect_.x + 100, y = rect_.y + 70;
    ASSERT_TRUE(input_.MoveTo(x, y)) << input_.Error();
    // X reports the wheel as buttons: 4 is one notch up and 5 one notch down.
    const struct {
        int button;
        int delta;
    } cases[] = {{4, WHEEL_DELTA}, {5, -WHEEL_DELTA}};
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(input_.Click(c.button)) << input_.Error();
        // Waits for one message more than the earlier turns left, so the previous notch is not
        // taken for this one.
        ASSERT_TRUE(Pump([&] { return SeenOf(WM_MOUSEWHEEL).size() > count; })) << "no wheel message";
        const auto wheel = SeenOf(WM_MOUSEWHEEL);
        count = wheel.size();
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.back().wParam), c.delta);
        // Wheel messages carry screen coordinates, here (300, 220), unlike the client points of
        // button messages.
        EXPECT_EQ(GET_X_LPARAM(wheel.back().lParam), x);
        EXPECT_EQ(GET_Y_LPARAM(wheel.back().lParam), y);
    }
}

TEST_F(DesktopWindowTest, AWindowRegionShapesWhatShowsAndWhatTakesClicks) {
    // A second window shaped before it is first shown (the virtual screen
    // does not repaint what a later cut uncovers): the left half only.
    HWND shaped = CreateWindowExW(0, L"JovDesktopWindowTest", L"Shaped desktop window", WS_POPUP, 600, 400, kWidth,
                                  kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(shaped, nullptr);
    // The system owns the region once this succeeds, so the test neither deletes nor reuses it. It
    // keeps x from 0 up to 120.
    ASSERT_NE(SetWindowRgn(shaped, CreateRectRgn(0, 0, kWidth / 2, kHeight), TRUE), 0);
    ShowWindow(shaped, SW_SHOW);
    const ScreenRect at{600, 400, kWidth, kHeight};
    auto pixel = [&](int x, int y) { return screen_.Capture(at).Pixel(x, y); };
    EXPECT_TRUE(Pump([&] { return pixel(5, 5).Near(kRed, 3); })) << "the kept part shows " << pixel(5, 5);
    // Both x 235 and the mark at x 165 lie beyond the cut at 120.
    EXPECT_FALSE(pixel(kWidth - 5, 5).Near(kRed, 3)) << "the cut-away part shows the window";
    EXPECT_FALSE(pixel(kMark.left + 5, kMark.top + 5).Near(kBlue, 3)) << "the cut-away part shows the window";
    screen_.Capture(at).Save("DesktopWindow-region");

    // A click on the cut-away part does not reach the window; one inside does.
    ASSERT_TRUE(input_.MoveTo(at.x + kWidth - 20, at.y + 20)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(input_.MoveTo(at.x + 20, at.y + 20)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(Pump([&] { return !SeenOf(WM_LBUTTONUP).empty(); }));
    const auto downs = SeenOf(WM_LBUTTONDOWN);
    // Exactly one press, at x 20, proves it was the inner click; the outer one would have come
    // with x 220.
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 20);
    DestroyWindow(shaped);
}

TEST_F(DesktopWindowTest, TheDesktopsMonitorIsTheScreen) {
    // The virtual display is 1920x1080 with no panels.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen_.Bounds().width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen_.Bounds().height);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // With no panel to reserve space, the work area is as wide as the screen.
    EXPECT_EQ(work.right - work.left, screen_.Bounds().width);
}

}  // namespace
