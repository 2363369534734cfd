/*
 * Draws the lamps, buttons and last frame from one shared state, and turns clicks and closing into
 * command lines for the callback. Open must succeed before Run, on the same thread, because it
 * initialises GTK and records which thread owns the loop. Light and ShowFrame don't touch the
 * state themselves: they queue closures that change it inside the loop and ask for a redraw, and
 * OnDraw then paints everything afresh. EndProcess likewise moves the exit onto the loop's thread.
 */
#include "GameWindow.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace game_window {

namespace {

struct Rgb {
    int r, g, b;
};

struct Box {
    int x, y, width, height;
    // The right and bottom edges are outside: a box with x 20 and width 130 takes 20 up to, but
    // not including, 150, so boxes that touch never both match.
    bool Contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr Rgb kBackground{24, 24, 24};
constexpr Rgb kLampOff{90, 90, 90};
constexpr Rgb kLampOn{46, 160, 70};
constexpr Rgb kLabel{200, 200, 200};
constexpr Rgb kWhite{255, 255, 255};

struct LampPlace {
    Box box;
    const char* label;
};
// The order must follow the Lamp enum, because Light uses the enum value as the index into lit and
// OnDraw pairs lit[i] with kLamps[i].
constexpr LampPlace kLamps[] = {
    {{20, 20, 40, 40}, "init"},
    {{80, 20, 40, 40}, "user_info"},
    {{140, 20, 40, 40}, "pay"},
};

struct Button {
    Box box;
    Rgb colour;
    const char* label;
    const char* command;
};
// Both drawing and hit testing read this table, so a button moved here stays clickable where it is
// seen.
constexpr Button kButtons[] = {
    {{20, 100, 130, 40}, {70, 110, 200}, "User info", "send user_info"},
    {{170, 100, 130, 40}, {200, 150, 40}, "Pay", "send pay"},
};

constexpr int kFrameLineTop = 152;  // the text's middle lies near y=160
// Counted in bytes, not characters, so a cut can fall inside a character; ShowFrame deals with
// that.
constexpr size_t kFrameTextMax = 200;

// Main thread only.
struct State {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    bool lit[3] = {false, false, false};
    std::string frame;
    std::function<void(const std::string&)> command;
    // Set in Open and compared in EndProcess to tell whether the caller is the loop's own thread.
    std::thread::id mainThread;
};
State g_state;

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void FillBox(cairo_t* cr, const Box& box, Rgb c) {
    SetColour(cr, c);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
}

// `text` with its top-left at (x, y), or centred in `width` when given,
// cut with an ellipsis at `maxWidth`.
void DrawText(GtkWidget* widget, cairo_t* cr, const std::string& text, double x, double y, Rgb c, int maxWidth,
              bool centred, const char* font) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Pango measures in units of 1/PANGO_SCALE. Both the ellipsis and the centring work against
    // this width, so without it neither would take effect.
    pango_layout_set_width(layout, maxWidth * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    SetColour(cr, c);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    SetColour(cr, kBackground);
    cairo_paint(cr);
    for (size_t i = 0; i < 3; ++i) {
        const LampPlace& lamp = kLamps[i];
        FillBox(cr, lamp.box, g_state.lit[i] ? kLampOn : kLampOff);
        // Labels are centred under their lamps, narrower than the gap between them.
        DrawText(widget, cr, lamp.label, lamp.box.x - 10, lamp.box.y + lamp.box.height + 4, kLabel,
                 lamp.box.width + 20, true, "Sans 7");
    }
    for (const Button& button : kButtons) {
        FillBox(cr, button.box, button.colour);
        // The text's top is set 8 pixels above the button's middle: for a button at y 100 and 40
        // high, 100 + 20 - 8 = 112.
        DrawText(widget, cr, button.label, button.box.x, button.box.y + button.box.height / 2 - 8, kWhite,
                 button.box.width, true, "Sans Bold 10");
    }
    DrawText(widget, cr, g_state.frame, 10, kFrameLineTop, kLabel, kWidth - 20, false, "Monospace 8");
    return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->button != 1) return FALSE;
    for (const Button& button : kButtons) {
        if (button.box.Contains(event->x, event->y)) {
            // Runs on the loop's thread, so a callback that blocks would freeze the window.
            g_state.command(button.command);
            return TRUE;
        }
    }
    return FALSE;
}

// Closing the window is the "quit" command: the game closes the bridge and
// ends; the window stays until the process goes.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    g_state.command("quit");
    // TRUE keeps GTK from destroying the window by default, so g_state.area stays valid for
    // updates still queued.
    return TRUE;
}

// Work handed to the main loop from another thread.
void OnMain(std::function<void()> work) {
    // The closure must outlive this call, so it lives on the heap; the idle source owns it, and
    // its destroy notify deletes it once the single run has returned G_SOURCE_REMOVE.
    auto* owned = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

bool Open(std::function<void(const std::string& command)> command) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    // Unlike gtk_init, this returns false when the display can't be opened, which lets the caller
    // carry on without a window.
    if (!gtk_init_check(nullptr, nullptr)) return false;

    // Stored before any signal is connected, since the handlers call it without checking that it
    // is set.
    g_state.command = std::move(command);
    g_state.mainThread = std::this_thread::get_id();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "JovSampleGame");
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget* area = gtk_drawing_area_new();
    // A window that cannot be resized takes its child's request as its size.
    gtk_widget_set_size_request(area, kWidth, kHeight);
    // A drawing area gets no button events unless they are asked for, and OnRelease depends on
    // them.
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(OnRelease), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);

    g_state.window = window;
    g_state.area = area;
    return true;
}

void Run() {
    gtk_main();
    // Nothing stops the loop but the end of the process.
    std::exit(0);
}

// Lamps are only ever switched on; lighting one again merely causes another redraw.
void Light(Lamp lamp) {
    OnMain([lamp] {
        g_state.lit[static_cast<int>(lamp)] = true;
        if (g_state.area) gtk_widget_queue_draw(g_state.area);
    });
}

void ShowFrame(const std::string& text) {
    // The text is cut and cleaned on the caller's thread, so the loop has only a short line to
    // store.
    std::string line = text.substr(0, kFrameTextMax);
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Cut inside a UTF-8 sequence: drop what does not validate.
    const gchar* end = nullptr;
    // On failure, end points at the first bad byte and everything from there is dropped. If byte
    // 200 is the first half of a two-byte character, 199 bytes remain; a bad byte or a NUL earlier
    // on cuts the line there.
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), &end)) line.resize(end - line.data());
    OnMain([line = std::move(line)] {
        g_state.frame = line;
        if (g_state.area) gtk_widget_queue_draw(g_state.area);
    });
}

void EndProcess(int code) {
    // The loop's own thread must exit directly: if it queued the exit and waited below, the loop
    // could never get to run it.
    if (std::this_thread::get_id() == g_state.mainThread) std::exit(code);
    // Ahead of any drawing still waiting: the end is what the caller wants now.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean { std::exit(GPOINTER_TO_INT(data)); },
        GINT_TO_POINTER(code), nullptr);
    // pause returns after a handled signal, so it is repeated until the exit ends the process; the
    // caller must never get control back.
    for (;;) ::pause();
}

}  // namespace game_window
