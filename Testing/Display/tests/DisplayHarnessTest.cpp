// The window-test harness proven on a plain toolkit window of the test's own
// (no code of the suite): found on the X server by its title, its pixels
// read back at its controls' places and compared with skin colours and a
// skin image, and driven through XTest as a person would: a click, typing,
// a drag on its caption.
#include "Rgba.h"
#include "Screenshot.h"
#include "SkinImage.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;

const Rgba kBackground = Rgba::FromSkin("#FF1D1D1D");
const Rgba kCaption = Rgba::FromSkin("#FF232323");
const Rgba kAccent = Rgba::FromSkin("#FFDE3F05");
const Rgba kPressed = Rgba::FromSkin("#FF22AC38");

// Where things are in the window (its own pixels).
constexpr int kWidth = 320, kHeight = 200, kCaptionHeight = 30;
constexpr GdkRectangle kButton{20, 50, 100, 40};
constexpr int kImageX = 150, kImageY = 50;
const std::string kImage = std::string(SKIN_SOURCE_DIR) + "/Resource/Common/title_close.png";

// A window drawn like a skin window: a caption band that drags it, a
// "button" that turns green once pressed, a skin image, and the text typed
// into it.
struct TestWindow {
    GtkWidget* window = nullptr;
    cairo_surface_t* image = nullptr;
    bool pressed = false;
    bool drawn = false;
    std::string typed;

    static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* w = static_cast<TestWindow*>(self);
        cairo_set_source_rgb(cr, kBackground.r / 255.0, kBackground.g / 255.0, kBackground.b / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, kCaption.r / 255.0, kCaption.g / 255.0, kCaption.b / 255.0);
        cairo_rectangle(cr, 0, 0, kWidth, kCaptionHeight);
        cairo_fill(cr);
        const Rgba button = w->pressed ? kPressed : kAccent;
        cairo_set_source_rgb(cr, button.r / 255.0, button.g / 255.0, button.b / 255.0);
        cairo_rectangle(cr, kButton.x, kButton.y, kButton.width, kButton.height);
        cairo_fill(cr);
        cairo_set_source_surface(cr, w->image, kImageX, kImageY);
        cairo_paint(cr);
        w->drawn = true;
        return TRUE;
    }

    static gboolean Press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
        auto* w = static_cast<TestWindow*>(self);
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
        if (event->y < kCaptionHeight) {
            gtk_window_begin_move_drag(GTK_WINDOW(widget), static_cast<int>(event->button),
                                       static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
        } else if (event->x >= kButton.x && event->x < kButton.x + kButton.width && event->y >= kButton.y &&
                   event->y < kButton.y + kButton.height) {
            w->pressed = true;
            gtk_widget_queue_draw(widget);
        }
        return TRUE;
    }

    static gboolean Key(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* w = static_cast<TestWindow*>(self);
        if (event->keyval == GDK_KEY_Return) {
            w->typed += '\n';
            return TRUE;
        }
        const gunichar c = gdk_keyval_to_unicode(event->keyval);
        if (c != 0) {
            char utf8[8] = {};
            w->typed.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
        }
        return TRUE;
    }
};

class DisplayHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_TRUE(screen_.Connected());
        title_ = "Display harness " + std::to_string(getpid());
        win_.image = cairo_image_surface_create_from_png(kImage.c_str());
        ASSERT_EQ(cairo_surface_status(win_.image), CAIRO_STATUS_SUCCESS) << kImage;
        win_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(win_.window);
        gtk_window_set_title(window, title_.c_str());
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_resizable(window, FALSE);
        gtk_widget_set_size_request(win_.window, kWidth, kHeight);
        gtk_widget_set_app_paintable(win_.window, TRUE);
        gtk_widget_add_events(win_.window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
        g_signal_connect(win_.window, "draw", G_CALLBACK(TestWindow::Draw), &win_);
        g_signal_connect(win_.window, "button-press-event", G_CALLBACK(TestWindow::Press), &win_);
        g_signal_connect(win_.window, "key-press-event", G_CALLBACK(TestWindow::Key), &win_);
        gtk_window_move(window, 200, 150);
        gtk_widget_show_all(win_.window);
        // Shown when the X server lists it and it has drawn itself once.
        ASSERT_TRUE(Pump([&] { return win_.drawn && screen_.FindWindow(title_).has_value(); }))
            << "the window never appeared";
        rect_ = *screen_.FindWindow(title_);
    }

    void TearDown() override {
        if (win_.window) {
            gtk_widget_destroy(win_.window);
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        if (win_.image) cairo_surface_destroy(win_.image);
    }

    // Waits for `done`, turning the toolkit's loop (the window is this
    // thread's); a short tick wakes the loop to look again.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        const bool ok = WaitUntil(done, timeout, [] { g_main_context_iteration(nullptr, TRUE); });
        g_source_remove(tick);
        return ok;
    }

    Rgba ScreenPixel(int x, int y) { return screen_.Capture(rect_).Pixel(x, y); }

    XScreen screen_;
    XTestInput input_;
    TestWindow win_;
    std::string title_;
    ScreenRect rect_;
};

TEST_F(DisplayHarnessTest, FindsTheWindowAndReadsItsControlsColours) {
    // Where the toolkit was asked to put it, at its size.
    EXPECT_EQ(rect_, (ScreenRect{200, 150, kWidth, kHeight}));
    const Screenshot shot = screen_.Capture(rect_);
    ASSERT_FALSE(shot.Empty());
    const std::string saved = shot.Save("DisplayHarness-window");
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(std::filesystem::exists(saved));

    const struct {
        const char* what;
        int x, y;
        Rgba colour;
    } controls[] = {
        {"caption", 5, 5, kCaption},
        {"background", kWidth - 5, kHeight - 5, kBackground},
        {"button", kButton.x + kButton.width / 2, kButton.y + kButton.height / 2, kAccent},
    };
    for (const auto& c : controls)
        EXPECT_TRUE(shot.Pixel(c.x, c.y).Near(c.colour, 2)) << c.what << ": " << shot.Pixel(c.x, c.y);

    // The skin image as drawn over the background, at clear, glyph and
    // hot-frame points.
    const SkinImage image = SkinImage::FromFile(kImage);
    ASSERT_TRUE(image.Loaded());
    for (const auto& [x, y] : {std::pair{2, 2}, {15, 13}, {33, 3}, {45, 13}, {100, 20}}) {
        const Rgba expected = image.Pixel(x, y).Over(kBackground);
        EXPECT_TRUE(shot.Pixel(kImageX + x, kImageY + y).Near(expected, 2))
            << "image (" << x << "," << y << "): screen " << shot.Pixel(kImageX + x, kImageY + y) << ", skin "
            << expected;
    }
}

TEST_F(DisplayHarnessTest, AClickThroughTheServerPressesTheButton) {
    const int x = rect_.x + kButton.x + kButton.width / 2, y = rect_.y + kButton.y + kButton.height / 2;
    ASSERT_TRUE(input_.MoveTo(x, y)) << input_.Error();
    EXPECT_EQ(screen_.Pointer(), std::make_pair(x, y));
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(Pump([&] { return win_.pressed; })) << "the window saw no press";
    EXPECT_TRUE(Pump([&] {
        return ScreenPixel(kButton.x + kButton.width / 2, kButton.y + kButton.height / 2).Near(kPressed, 2);
    })) << "the pressed button was not drawn";
    screen_.Capture(rect_).Save("DisplayHarness-pressed");
}

TEST_F(DisplayHarnessTest, TypedTextArrivesKeyByKey) {
    // Into the window, as a person would: a click in it first.
    ASSERT_TRUE(input_.MoveTo(rect_.x + kWidth - 40, rect_.y + kHeight - 30)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(input_.Type("player@jovgames.test 1+1=2")) << input_.Error();
    ASSERT_TRUE(input_.Key("Return")) << input_.Error();
    EXPECT_TRUE(Pump([&] { return win_.typed == "player@jovgames.test 1+1=2\n"; })) << "typed: " << win_.typed;
}

TEST_F(DisplayHarnessTest, ADragOnTheCaptionMovesTheWindow) {
    const int x = rect_.x + 60, y = rect_.y + kCaptionHeight / 2;
    ASSERT_TRUE(input_.Drag(x, y, x + 120, y + 80)) << input_.Error();
    const ScreenRect moved{rect_.x + 120, rect_.y + 80, kWidth, kHeight};
    EXPECT_TRUE(Pump([&] { return screen_.FindWindow(title_) == moved; }))
        << "the window is at " << screen_.FindWindow(title_).value_or(ScreenRect{}) << ", not " << moved;
}

}  // namespace
