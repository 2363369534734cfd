// A question box on a display answered from the keyboard through the X
// server, as a person answers it: Return gives its default button's answer,
// Escape its cancel button's.
#include "CMessageBoxFacade.h"
#include "ModalDriver.h"
#include "ScreenRect.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace {

using namespace std::chrono_literals;

class MessageBoxOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        // The empty wide literal makes the joined path literal wide as well.
        CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const char language[] =
            "<Res><Text id=\"id_ok_upper\" value=\"OK\"/><Text id=\"id_cancel_upper\" value=\"CANCEL\"/></Res>";
        // The size leaves out the literal's terminating null, so only the markup is parsed.
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguageFromMemory(language, sizeof language - 1, L"test"));
    }

    // Polls with a 10 ms pause and a limit of 5 s, because the X server shows the window some time
    // after it is created.
    static bool Eventually(const std::function<bool()>& done) {
        return jov::testing::WaitUntil(done, 5s, [] { std::this_thread::sleep_for(10ms); });
    }

    jov::testing::XScreen screen_;
    jov::testing::XTestInput input_;
};

TEST_F(MessageBoxOnDisplay, ReturnAndEscapeTypedOnAQuestionBoxAnswerIt) {
    const struct {
        const char* key;
        MessageBoxResult expected;
    } cases[] = {{"Return", MBR_OK}, {"Escape", MBR_CANCEL}};
    CMessageBoxFacade facade(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Reset for each key to a value that neither case expects, so an answer left from the
        // round before cannot pass.
        MessageBoxResult result = MBR_CLOSED;
        // The first lambda blocks in the modal loop until the box is answered, so the typing has
        // to come from the second one.
        jov::testing::ShowModalAndDrive(
            L"CMessageBoxWindow", [&] { result = facade.CreateMessageBoxWindow(MBT_QUESTION, L"Sure?", L"Go on?", nullptr); },
            [&] {
                HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr);
                // A failed ASSERT leaves only this lambda, not the test body.
                ASSERT_NE(nullptr, box);
                std::optional<jov::testing::ScreenRect> shown;
                // Finding the window by its title on the screen also fills `shown`, whose
                // rectangle gives the click position below.
                ASSERT_TRUE(Eventually([&] { return (shown = screen_.FindWindow("Sure?")).has_value(); }))
                    << "the box never showed";
                // The pointer over the box's text, where a person's hand rests:
                // the box has the keyboard.
                ASSERT_TRUE(input_.MoveTo(shown->x + shown->width / 2, shown->y + shown->height / 2)) << input_.Error();
                ASSERT_TRUE(input_.Click()) << input_.Error();
                ASSERT_TRUE(input_.Key(c.key)) << input_.Error();
                // The key must close the box, not merely be delivered.
                EXPECT_TRUE(Auto::WaitForWindowGone(box));
            });
        // Return must have reached "oktwobtn" and Escape "cancletwobtn", the two buttons of a
        // question box.
        EXPECT_EQ(c.expected, result);
    }
}

}  // namespace
