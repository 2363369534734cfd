// A person's input on a real desktop goes through the UI thread's queue as
// Windows queues it: a click comes out of GetMessageW/PeekMessageW and is
// handled when the program dispatches it, never inside another wait of the
// thread; keys come out the same way and TranslateMessage makes their
// characters, so a key kept from TranslateMessage (a pre-filter's) types
// nothing; key codes and the key state are those of Windows.
#include <windows.h>

#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;

constexpr int kX = 300, kY = 200, kWidth = 220, kHeight = 140;
constexpr UINT kProbe = WM_APP + 1;     // answers whether a click waits in the queue
constexpr UINT kDone = WM_APP + 2;      // ends a wait that looks for it
constexpr UINT kClickAndWait = WM_APP + 3;

struct Key {
    UINT message;
    WPARAM vk;
    LPARAM lParam;
    bool control, menu;  // GetKeyState as the procedure saw it
};

// What the window procedure saw; the procedure runs on the test's thread.
struct Seen {
    std::mutex mutex;
    // Set by the test around a wait: a click dispatched meanwhile was
    // handled inside the wait.
    bool inWait = false;
    int downs = 0, ups = 0;
    bool downInsideWait = false;
    std::vector<Key> keys;
    std::wstring typed;
};
Seen* g_seen = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen& seen = *g_seen;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kProbe:
            return HIWORD(GetQueueStatus(QS_MOUSEBUTTON)) != 0;
        case WM_LBUTTONDOWN: {
            std::lock_guard<std::mutex> lock(seen.mutex);
            ++seen.downs;
            seen.downInsideWait = seen.downInsideWait || seen.inWait;
            return 0;
        }
        case WM_LBUTTONUP: {
            std::lock_guard<std::mutex> lock(seen.mutex);
            ++seen.ups;
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.keys.push_back({message, wParam, lParam, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0});
            return 0;
        }
        case WM_CHAR: {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.typed += static_cast<wchar_t>(wParam);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A thread with a message-only window, for a cross-thread send to it.
LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
struct WorkerWindow {
    std::function<void()> onClickAndWait;
};
WorkerWindow* g_worker = nullptr;

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kClickAndWait && g_worker) {
        g_worker->onClickAndWait();
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class DesktopInputTest : public ::testing::Test {
public:
    int Downs() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.downs;
    }
    // Marks the procedure's calls from now on as made inside the wait under test.
    void SetInWait(bool in) {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        seen_.inWait = in;
    }

protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        g_seen = &seen_;
        title_ = "Desktop input " + std::to_string(getpid());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"JovDesktopInputTest";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, std::wstring(title_.begin(), title_.end()).c_str(),
                                WS_POPUP | WS_VISIBLE, kX, kY, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        ASSERT_TRUE(Pump([&] { return screen_.FindWindow(title_).has_value(); })) << "the window never appeared";
        // The pointer rests over the window, and the window has the keys.
        ASSERT_TRUE(input_.MoveTo(kX + 60, kY + 60)) << input_.Error();
        ASSERT_TRUE(input_.Click()) << input_.Error();
        ASSERT_TRUE(Pump([&] { return Ups() == 1; })) << "the first click never came";
        Forget();
    }

    void TearDown() override {
        if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        UnregisterClassW(L"JovDesktopInputTest", nullptr);
        g_seen = nullptr;
    }

    // Runs this thread's loop (as a program's: translate, then dispatch)
    // until `done`; a thread timer makes the loop look again now and then.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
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

    int Ups() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.ups;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        seen_.downs = seen_.ups = 0;
        seen_.downInsideWait = false;
        seen_.keys.clear();
        seen_.typed.clear();
    }
    std::vector<Key> Keys() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.keys;
    }
    std::wstring Typed() {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.typed;
    }

    // From another thread: until the UI thread's queue holds the click (its
    // procedure answers the probe inside whatever wait it is in, since it
    // handles sent messages in all of them).
    bool WaitUntilQueued() {
        return WaitUntil([&] { return SendMessageW(hwnd_, kProbe, 0, 0) != 0; }, 5s,
                         [] { std::this_thread::yield(); });
    }

    Seen seen_;
    XScreen screen_;
    XTestInput input_;
    std::string title_;
    HWND hwnd_ = nullptr;
};

// One wait of the UI thread, a click during it, and whether the click's
// procedure runs inside the wait as on Windows (only a message loop's
// dispatch runs it; every other wait leaves it queued or hands it out).
struct Clicks {
    // From another thread: a click at the pointer, returning once the X
    // server has it.
    std::function<void()> click;
    // The same, returning once the click waits in the UI thread's queue
    // (for waits that handle sent messages, which the check is).
    std::function<void()> clickQueued;
};

struct WaitCase {
    const char* name;
    bool handledInside;
    // Runs the wait on the UI thread while another thread clicks.
    std::function<void(DesktopInputTest&, HWND, const Clicks&)> wait;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class WaitsAndInput : public DesktopInputTest, public ::testing::WithParamInterface<WaitCase> {};

const WaitCase kWaits[] = {
    {"GetMessageWHandsTheClickOut", false,
     [](DesktopInputTest& t, HWND, const Clicks& clicks) {
         std::thread clicker(clicks.click);
         MSG msg{};
         for (;;) {
             t.SetInWait(true);
             const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
             t.SetInWait(false);
             ASSERT_GT(got, 0);
             if (msg.message == WM_LBUTTONDOWN) break;
             TranslateMessage(&msg);
             DispatchMessageW(&msg);
         }
         clicker.join();
         DispatchMessageW(&msg);
     }},
    {"PeekMessageWWithoutAFilterHandsTheClickOut", false,
     [](DesktopInputTest& t, HWND, const Clicks& clicks) {
         std::thread clicker(clicks.click);
         MSG msg{};
         bool got = false;
         WaitUntil([&] { return got; }, 5s, [&] {
             t.SetInWait(true);
             const BOOL any = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
             t.SetInWait(false);
             got = any && msg.message == WM_LBUTTONDOWN;
             if (any) DispatchMessageW(&msg);  // after the wait, as a program's loop does
         });
         clicker.join();
         EXPECT_TRUE(got) << "the click never came out";
     }},
    {"PeekMessageWForAnotherMessageLeavesTheClickQueued", false,
     [](DesktopInputTest& t, HWND hwnd, const Clicks& clicks) {
         std::thread clicker([&] {
             clicks.clickQueued();
             PostMessageW(hwnd, kDone, 0, 0);
         });
         MSG msg{};
         bool done = false;
         t.SetInWait(true);
         WaitUntil([&] { return done; }, 5s,
                   [&] { done = PeekMessageW(&msg, nullptr, kDone, kDone, PM_REMOVE) != FALSE; });
         t.SetInWait(false);
         clicker.join();
         EXPECT_TRUE(done);
         EXPECT_NE(HIWORD(GetQueueStatus(QS_MOUSEBUTTON)), 0) << "the click left the queue";
     }},
    {"ACrossThreadSendMessageWLeavesTheClickQueued", false,
     [](DesktopInputTest& t, HWND, const Clicks& clicks) {
         std::latch ready(1);
         HWND target = nullptr;
         DWORD targetThread = 0;
         WorkerWindow worker{clicks.clickQueued};
         g_worker = &worker;
         std::thread owner([&] {
             WNDCLASSEXW wc{};
             wc.cbSize = sizeof wc;
             wc.lpfnWndProc = WorkerProc;
             wc.lpszClassName = L"JovDesktopInputWorker";
             RegisterClassExW(&wc);
             target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                      nullptr);
             targetThread = GetCurrentThreadId();
             ready.count_down();
             MSG msg;
             while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
             DestroyWindow(target);
         });
         ready.wait();
         t.SetInWait(true);
         EXPECT_EQ(SendMessageW(target, kClickAndWait, 0, 0), 1);
         t.SetInWait(false);
         PostThreadMessageW(targetThread, WM_QUIT, 0, 0);
         owner.join();
         g_worker = nullptr;
         EXPECT_NE(HIWORD(GetQueueStatus(QS_MOUSEBUTTON)), 0) << "the click left the queue";
     }},
    {"MsgWaitForMultipleObjectsReturnsForTheClickAndLeavesItQueued", false,
     [](DesktopInputTest& t, HWND, const Clicks& clicks) {
         std::thread clicker(clicks.click);
         t.SetInWait(true);
         const DWORD woke = MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_MOUSEBUTTON);
         t.SetInWait(false);
         clicker.join();
         EXPECT_EQ(woke, WAIT_OBJECT_0);
         EXPECT_NE(HIWORD(GetQueueStatus(QS_MOUSEBUTTON)), 0) << "the click left the queue";
     }},
    {"AModalLoopHandlesTheClick", true,
     [](DesktopInputTest& t, HWND hwnd, const Clicks& clicks) {
         std::thread clicker([&] {
             clicks.click();
             // Ended once the click was handled (or it never comes).
             WaitUntil([&] { return t.Downs() > 0; }, 5s, [] { std::this_thread::yield(); });
             PostMessageW(hwnd, kDone, 0, 0);
         });
         // A dialog's loop: its own GetMessageW until it is told to end.
         t.SetInWait(true);
         MSG msg;
         while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != kDone) {
             TranslateMessage(&msg);
             DispatchMessageW(&msg);
         }
         t.SetInWait(false);
         clicker.join();
     }},
};

TEST_P(WaitsAndInput, AClickDuringTheWaitIsHandledInsideItOnlyByAMessageLoop) {
    const WaitCase& c = GetParam();
    Clicks clicks;
    clicks.click = [] {
        XTestInput input;
        EXPECT_TRUE(input.Click()) << input.Error();
    };
    clicks.clickQueued = [this, click = clicks.click] {
        click();
        EXPECT_TRUE(WaitUntilQueued()) << "the click never reached the queue";
    };
    c.wait(*this, hwnd_, clicks);
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ(seen_.downInsideWait, c.handledInside);
    }
    // Nothing is lost: the click is handled once, inside or after.
    EXPECT_TRUE(Pump([&] { return Ups() == 1; })) << "the click's release never came";
    EXPECT_EQ(Downs(), 1);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitsAndInput, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// Keys come out of the queue and TranslateMessage makes their characters: a
// key that the program's pre-filter keeps from TranslateMessage (and from
// its procedure) types nothing, the others type in order.
TEST_F(DesktopInputTest, AKeyKeptFromTranslateMessageTypesNothing) {
    ASSERT_TRUE(input_.Type("abc")) << input_.Error();
    ASSERT_TRUE(input_.Key("Return")) << input_.Error();
    const UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    WaitUntil([&] { return Typed().find(L'\r') != std::wstring::npos; }, 5s, [] {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return;
        if (msg.message == WM_KEYDOWN && msg.wParam == 'B') return;  // the pre-filter's
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    });
    KillTimer(nullptr, tick);
    EXPECT_EQ(Typed(), L"ac\r");
    std::vector<WPARAM> downs;
    for (const Key& k : Keys())
        if (k.message == WM_KEYDOWN) downs.push_back(k.vk);
    EXPECT_EQ(downs, (std::vector<WPARAM>{'A', 'C', VK_RETURN}));
}

// With Alt down and Ctrl up (and for F10) a key is a system key; the key
// state a procedure reads is that of the key's own moment.
TEST_F(DesktopInputTest, ModifiedKeysArriveAsWindowsQueuesThem) {
    const struct {
        const char* keys;
        WPARAM vk;
        UINT down;
        bool control, menu;
    } cases[] = {
        {"alt+x", 'X', WM_SYSKEYDOWN, false, true},
        {"ctrl+alt+k", 'K', WM_KEYDOWN, true, true},
        {"ctrl+F8", VK_F8, WM_KEYDOWN, true, false},
        {"F10", VK_F10, WM_SYSKEYDOWN, false, false},
        {"shift+b", 'B', WM_KEYDOWN, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Forget();
        ASSERT_TRUE(input_.Key(c.keys)) << input_.Error();
        auto released = [&] {
            for (const Key& k : Keys())
                if ((k.message == WM_KEYUP || k.message == WM_SYSKEYUP) && k.vk == c.vk) return true;
            return false;
        };
        ASSERT_TRUE(Pump(released)) << "the key never came up";
        std::optional<Key> down;
        for (const Key& k : Keys())
            if (k.vk == c.vk && (k.message == WM_KEYDOWN || k.message == WM_SYSKEYDOWN)) down = k;
        ASSERT_TRUE(down.has_value());
        EXPECT_EQ(down->message, c.down);
        EXPECT_EQ(down->control, c.control);
        EXPECT_EQ(down->menu, c.menu);
        EXPECT_EQ((static_cast<DWORD>(down->lParam) >> 29) & 1, c.menu ? 1u : 0u) << "the context bit is Alt";
        EXPECT_EQ(static_cast<DWORD>(down->lParam) >> 31, 0u);
        if (c.control || c.menu) {
            EXPECT_EQ(Typed(), L"") << "a combination types nothing";
        }
    }
    EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "every key is up again";
    EXPECT_GE(GetKeyState(VK_MENU), 0);
}

// Punctuation keys send their VK_OEM_* codes, shifted or not, and type
// their characters; a shifted digit is its digit's key. ("less" is typed
// with the key beside the left Shift of the virtual display's ISO keymap.)
TEST_F(DesktopInputTest, PunctuationKeysSendTheirOemCodes) {
    const struct {
        const char* key;
        WPARAM vk;
        const wchar_t* typed;
    } cases[] = {
        {"semicolon", VK_OEM_1, L";"},     {"colon", VK_OEM_1, L":"},        {"equal", VK_OEM_PLUS, L"="},
        {"plus", VK_OEM_PLUS, L"+"},       {"comma", VK_OEM_COMMA, L","},    {"less", VK_OEM_102, L"<"},
        {"minus", VK_OEM_MINUS, L"-"},     {"underscore", VK_OEM_MINUS, L"_"}, {"period", VK_OEM_PERIOD, L"."},
        {"slash", VK_OEM_2, L"/"},         {"question", VK_OEM_2, L"?"},     {"grave", VK_OEM_3, L"`"},
        {"bracketleft", VK_OEM_4, L"["},   {"backslash", VK_OEM_5, L"\\"},  {"bracketright", VK_OEM_6, L"]"},
        {"apostrophe", VK_OEM_7, L"'"},    {"quotedbl", VK_OEM_7, L"\""},    {"exclam", '1', L"!"},
        {"KP_Add", VK_ADD, L"+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Forget();
        ASSERT_TRUE(input_.Key(c.key)) << input_.Error();
        ASSERT_TRUE(Pump([&] { return Typed() == c.typed; })) << "typed: " << std::string(Typed().begin(), Typed().end());
        std::vector<WPARAM> downs;
        for (const Key& k : Keys())
            if (k.message == WM_KEYDOWN && k.vk != VK_SHIFT) downs.push_back(k.vk);
        EXPECT_EQ(downs, std::vector<WPARAM>{c.vk});
    }
}

}  // namespace
