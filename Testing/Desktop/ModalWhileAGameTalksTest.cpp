// A modal message box open on the desktop's UI thread while a game talks
// over the bridge: the main window (its skin, on the display) answers the
// game's actions from inside the box's modal loop, and repaints under the
// box. The game is a client of the bridge over real loopback, as in the
// bridge's own tests; the box is the suite's message box, closed with a
// click through the X server.
#include "BridgeTestSupport.h"
#include "CMessageBoxWindow.h"
#include "Rgba.h"
#include "Screenshot.h"
#include "SkinWindow.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "WindowRect.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <atomic>

namespace {

using namespace bridge_test;
using jov::testing::Rgba;
using jov::testing::ScreenRect;

constexpr UINT kOpenBox = WM_APP + 40;
const Rgba kTitleBar = Rgba::FromSkin("#FF1D1D1D");
constexpr DWORD kAnswered = 0xFF22AC38;  // the title bar's colour once an answer went out

class ModalWhileAGameTalksTest : public BridgeTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        skin_ = std::make_unique<jov::testing::SkinRoot>(SKIN_SOURCE_DIR);
        ASSERT_TRUE(skin_->Ready());
        // The main window is the process's first top-level window, so its
        // thread is the desktop's UI thread.
        main_ = std::make_unique<jov::testing::SkinWindow>(L"SkinXml\\GamesMainWindow\\GamesManagerWindow.xml",
                                                           L"JOVGames");
        main_->OnMessage([this](DuiLib::CPaintManagerUI& pm, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                BOOL& handled) -> LRESULT {
            if (message == kOpenBox) {
                boxOpen_ = true;
                CMessageBoxWindow box(nullptr);
                boxResult_ = box.CreateMessageBoxWindow(MBT_WARNING, L"Modal box", L"A game talks meanwhile", hwnd);
                boxReturned_ = true;
                return 0;
            }
            if (message == WM_GAME_ACTION) {
                const std::string action = wParam ? reinterpret_cast<const char*>(wParam) : "";
                if (action == "user_info") {
                    const Json::Value data = ParseJson(lParam ? reinterpret_cast<const char*>(lParam) : "");
                    Q7ServerManager::GetInstance().deliver(data["action_id"].asString(), "{\"user\":\"sample\"}", true);
                    if (DuiLib::CControlUI* head = pm.FindControl(L"windowhead")) head->SetBkColor(kAnswered);
                }
                if (boxOpen_ && !boxReturned_) ++actionsSeenInModal_;
                return 1;
            }
            handled = FALSE;
            return 0;
        });
        ASSERT_NE(nullptr, main_->Open(40, 40));
        BridgeTest::SetUp();
        bridgeUp_ = true;
        Bridge().SetUiContext(main_->Handle(), nullptr);
    }
    void TearDown() override {
        if (bridgeUp_) BridgeTest::TearDown();
        main_.reset();
        skin_.reset();
    }

    bool WaitForPixel(int x, int y, Rgba colour) {
        return jov::testing::WaitUntil(
            [&] { return screen_.Capture({x, y, 1, 1}).Pixel(0, 0).Near(colour, 2); }, 10s,
            [] { std::this_thread::sleep_for(2ms); });
    }

    std::unique_ptr<jov::testing::SkinRoot> skin_;
    std::unique_ptr<jov::testing::SkinWindow> main_;
    bool bridgeUp_ = false;
    std::atomic<bool> boxOpen_{false};
    std::atomic<bool> boxReturned_{false};
    std::atomic<int> boxResult_{-1};
    std::atomic<int> actionsSeenInModal_{0};
    jov::testing::XScreen screen_;
    jov::testing::XTestInput input_;
};

TEST_F(ModalWhileAGameTalksTest, TheBridgeIsAnsweredAndTheMainWindowRepaintsUnderTheBox) {
    std::optional<ScreenRect> shown;
    ASSERT_TRUE(jov::testing::WaitUntil([&] { return (shown = screen_.FindWindow("JOVGames")).has_value(); }, 10s));
    const ScreenRect head = jov::testing::ControlScreenRect(main_->Handle(), L"windowhead");
    ASSERT_FALSE(head.Empty());
    // Left of where the box will stand (centred over the window), past the
    // window's name and its page buttons, where only the title bar's colour
    // shows.
    const int x = head.x + 300, y = head.y + 20;
    ASSERT_TRUE(WaitForPixel(x, y, kTitleBar)) << "the main window never painted";

    const std::string actionId = StartGame(71);
    auto game = ConnectAndInit(71, actionId);

    ASSERT_TRUE(PostMessageW(main_->Handle(), kOpenBox, 0, 0));
    const HWND box = DuiLib::CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(jov::testing::WaitUntil([&] { return screen_.FindWindow("Modal box").has_value(); }, 10s))
        << "the box never showed";

    // Answered by the bridge itself, and handed to the window.
    game->SendMessage(Message("login_report", actionId));
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"login_report\"}\n", game->NextReply());
    // Answered by the window, from inside the box's modal loop.
    game->SendMessage(Message("user_info", actionId));
    EXPECT_EQ("{\"user\":\"sample\"}", game->NextReply());
    EXPECT_EQ(2, actionsSeenInModal_.load());
    EXPECT_FALSE(boxReturned_.load()) << "the box closed by itself";

    // The main window repaints what changed, under the open box.
    EXPECT_TRUE(WaitForPixel(x, y, Rgba::FromSkin("#FF22AC38"))) << "the main window did not repaint";
    screen_.Capture(screen_.Bounds()).Save("Modal-while-a-game-talks");

    // The box's OK button, clicked as a person clicks it.
    const ScreenRect ok = jov::testing::ControlScreenRect(box, L"okonebtn");
    ASSERT_FALSE(ok.Empty());
    ASSERT_TRUE(input_.MoveTo(ok.CentreX(), ok.CentreY())) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    EXPECT_TRUE(jov::testing::WaitUntil([&] { return boxReturned_.load(); }, 10s,
                                        [] { std::this_thread::sleep_for(2ms); }));
    EXPECT_EQ(MBR_OK, boxResult_.load());
}

}  // namespace
