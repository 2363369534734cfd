// The sample game's window (--window) played as a scripted player plays it:
// found by its title through the X server, read by its pixels at the places
// GameWindow.h promises, clicked through XTest, closed as a window manager
// closes a window. The client's bridge is the test's own (FakeBridge.h).
#include "FakeBridge.h"
#include "Rgba.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

// Xlib last: its macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace sample_game_test;
using jov::testing::Rgba;
using jov::testing::ScreenRect;
using jov::testing::WaitUntil;
using jov::testing::XScreen;
using jov::testing::XTestInput;

constexpr std::chrono::milliseconds kWaitMs(30000);
constexpr int kTolerance = 3;
const char* const kTitle = "JovSampleGame";

const Rgba kBackground{24, 24, 24};
const Rgba kLampOff{90, 90, 90};
const Rgba kLampOn{46, 160, 70};
const Rgba kUserInfoColour{70, 110, 200};
const Rgba kPayColour{200, 150, 40};

struct Point {
    int x, y;
};
// Inside the lamps, and inside the buttons near a corner, away from their labels.
constexpr Point kInitLamp{40, 40};
constexpr Point kUserInfoLamp{100, 40};
constexpr Point kPayLamp{160, 40};
constexpr Point kUserInfoCorner{26, 106};
constexpr Point kPayCorner{176, 106};
constexpr Point kUserInfoCentre{85, 120};
constexpr Point kPayCentre{235, 120};
constexpr Point kEmpty{5, 5};

// The game's window as the X server shows it.
class WindowOnScreen {
public:
    explicit WindowOnScreen(const XScreen& screen) : screen_(screen) {}

    bool Find() {
        return WaitUntil(
            [&] {
                auto found = screen_.FindWindow(kTitle);
                if (found) rect_ = *found;
                return found.has_value();
            },
            kWaitMs);
    }
    const ScreenRect& Rect() const { return rect_; }

    Rgba Pixel(Point p) const { return screen_.Capture({rect_.x + p.x, rect_.y + p.y, 1, 1}).Pixel(0, 0); }
    bool Shows(Point p, Rgba colour) const { return Pixel(p).Near(colour, kTolerance); }
    bool WaitFor(Point p, Rgba colour) const {
        return WaitUntil([&] { return Shows(p, colour); }, kWaitMs);
    }
    // Light text anywhere on the last frame's line.
    bool LineHasText() const {
        auto shot = screen_.Capture({rect_.x + 10, rect_.y + 150, 300, 22});
        for (int y = 0; y < shot.Rect().height; ++y)
            for (int x = 0; x < shot.Rect().width; ++x)
                if (shot.Pixel(x, y).r > 120) return true;
        return false;
    }
    void Save(const std::string& name) const { screen_.Capture(rect_).Save(name); }

private:
    const XScreen& screen_;
    ScreenRect rect_;
};

// What a window manager sends when a person closes a window: WM_DELETE_WINDOW
// to the shown top-level window with the title (GTK's hidden client leader
// carries the title too).
bool AskToClose(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window ignored = 0, *children = nullptr;
    unsigned count = 0;
    bool sent = false;
    if (XQueryTree(display, root, &ignored, &ignored, &children, &count)) {
        for (unsigned i = 0; i < count && !sent; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            std::string name;
            if (XGetWindowProperty(display, children[i], netName, 0, 256, False, utf8, &type, &format, &items, &after,
                                   &data) == Success &&
                data) {
                name.assign(reinterpret_cast<char*>(data), items);
                XFree(data);
            }
            if (name != title) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool Click(XTestInput& input, const WindowOnScreen& window, Point p) {
    return input.MoveTo(window.Rect().x + p.x, window.Rect().y + p.y) && input.Click(1);
}

TEST(SampleGameWindow, LampsFollowTheBridgeButtonsSendActionsAndClosingEndsTheGame) {
    JOV_REQUIRE_DISPLAY();
    XScreen screen;
    ASSERT_TRUE(screen.Connected());
    XTestInput input;

    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--window"}));
    EXPECT_EQ("connected", game.ReadLine());
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    auto init = connection->ReadMessageFrame();
    ASSERT_TRUE(init);
    EXPECT_EQ("init", DecryptJson(*init).value("action", ""));

    // Before the client answers: the fixed size, every lamp grey, the buttons
    // in their colours.
    WindowOnScreen window(screen);
    ASSERT_TRUE(window.Find()) << "no window titled " << kTitle;
    EXPECT_EQ(320, window.Rect().width);
    EXPECT_EQ(200, window.Rect().height);
    ASSERT_TRUE(window.WaitFor(kEmpty, kBackground)) << window.Pixel(kEmpty);
    for (Point lamp : {kInitLamp, kUserInfoLamp, kPayLamp}) EXPECT_TRUE(window.Shows(lamp, kLampOff)) << window.Pixel(lamp);
    EXPECT_TRUE(window.Shows(kUserInfoCorner, kUserInfoColour)) << window.Pixel(kUserInfoCorner);
    EXPECT_TRUE(window.Shows(kPayCorner, kPayColour)) << window.Pixel(kPayCorner);
    EXPECT_FALSE(window.LineHasText()) << "no frame has come yet";

    connection->SendJson(kInitReply);
    EXPECT_EQ("recv " + kInitReply.dump(), game.ReadLine());
    EXPECT_EQ("init-ok", game.ReadLine());
    EXPECT_TRUE(window.WaitFor(kInitLamp, kLampOn)) << window.Pixel(kInitLamp);
    EXPECT_TRUE(WaitUntil([&] { return window.LineHasText(); }, kWaitMs)) << "the init reply is not shown";

    // "User info": the action goes out at the click, the lamp waits for the answer.
    ASSERT_TRUE(Click(input, window, kUserInfoCentre)) << input.Error();
    auto frame = connection->ReadMessageFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"action", "user_info"}, {"version", 1}, {"action_id", kActionId}}), DecryptJson(*frame));
    EXPECT_TRUE(window.Shows(kUserInfoLamp, kLampOff)) << window.Pixel(kUserInfoLamp);
    const json userInfo = {{"return_action", "user_info"}, {"data", {{"uid", "42"}, {"nickname", "Sample"}}}};
    connection->SendJson(userInfo);
    EXPECT_EQ("recv " + userInfo.dump(), game.ReadLine());
    EXPECT_TRUE(window.WaitFor(kUserInfoLamp, kLampOn)) << window.Pixel(kUserInfoLamp);
    EXPECT_TRUE(window.Shows(kPayLamp, kLampOff)) << window.Pixel(kPayLamp);

    // "Pay": the sample payment, lit once the client accepts it.
    ASSERT_TRUE(Click(input, window, kPayCentre)) << input.Error();
    frame = connection->ReadMessageFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(json({{"action", "pay"},
                    {"version", 1},
                    {"action_id", kActionId},
                    {"is_sub", 0},
                    {"role_id", "1001"},
                    {"role", "SampleHero"},
                    {"goods_id", "goods_1"},
                    {"extraInfo", "sample"}}),
              DecryptJson(*frame));
    connection->SendJson(StandardReply("pay"));
    EXPECT_EQ("recv " + StandardReply("pay").dump(), game.ReadLine());
    EXPECT_TRUE(window.WaitFor(kPayLamp, kLampOn)) << window.Pixel(kPayLamp);
    window.Save("SampleGameWindow");

    // A click beside the buttons sends nothing; closing the window is "quit".
    ASSERT_TRUE(Click(input, window, {160, 120})) << input.Error();
    ASSERT_TRUE(AskToClose(kTitle));
    EXPECT_EQ("exit 0", game.ReadLine());
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(connection->WaitClosed());
    EXPECT_EQ("", connection->Pending()) << "nothing was sent after the payment";
    EXPECT_TRUE(WaitUntil([&] { return !screen.FindWindow(kTitle); }, kWaitMs));
}

// The client's own close request ends a game with a window too: the bridge
// loop's end reaches the window's thread.
TEST(SampleGameWindow, TheClientsCloseRequestEndsTheGameAndItsWindow) {
    JOV_REQUIRE_DISPLAY();
    XScreen screen;
    ASSERT_TRUE(screen.Connected());
    Listener listener;
    GameProcess game(GameArgs(listener.Port(), {"--heartbeat=0", "--window"}));
    Connection connection = AcceptAndInit(listener, game);
    WindowOnScreen window(screen);
    ASSERT_TRUE(window.Find());
    EXPECT_TRUE(window.WaitFor(kInitLamp, kLampOn)) << window.Pixel(kInitLamp);

    const json request = {{"action", "passive_close_game"}, {"version", 1}};
    connection.SendJson(request);
    EXPECT_EQ("recv " + request.dump(), game.ReadLine());
    auto frame = connection.ReadMessageFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ("passive_close_game", DecryptJson(*frame).value("return_action", ""));
    EXPECT_EQ("exit 0", game.ReadLine());
    EXPECT_EQ(0, game.WaitExit());
    EXPECT_TRUE(WaitUntil([&] { return !screen.FindWindow(kTitle); }, kWaitMs));
}

}  // namespace
