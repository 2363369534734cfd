// The page engine (WebKit) is a module loaded when first needed: a program
// that shows a window of its own before any page (the client's login window)
// shows it without WebKit; the first browser on the desktop loads it.
#include <fstream>
#include <iterator>

#include "EngineTestSupport.h"
#include "VirtualDisplay.h"

namespace engine_test {
namespace {

bool WebKitMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libwebkit2gtk") != std::string::npos;
}

class PageEngineLoad : public EngineTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        EngineTest::SetUp();
    }
};

TEST_F(PageEngineLoad, AWindowIsShownWithoutItAndTheFirstBrowserOnTheDesktopLoadsIt) {
    ASSERT_FALSE(WebKitMapped()) << "this test program links WebKit itself";
    ShowWindow(parent, SW_SHOW);
    // Twenty turns of the UI thread's loop: the window's first draw and what
    // a UI thread does around it.
    int turns = 0;
    EXPECT_TRUE(WaitFor([&] { return ++turns > 20; }));
    EXPECT_FALSE(WebKitMapped()) << "loaded before any page needed it";

    CefRefPtr<RecordingClient> client = new RecordingClient();
    ASSERT_NE(nullptr, Open(client, ""));
    EXPECT_TRUE(WebKitMapped());
    std::string error = "unchanged";
    EXPECT_TRUE(CefLoadPageEngine(&error));
    EXPECT_EQ("", error);
}

}  // namespace
}  // namespace engine_test
