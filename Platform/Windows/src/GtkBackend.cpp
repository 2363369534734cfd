// The desktop backend's core (GtkBackend.h): choosing it, the UI thread's
// waits, the painting hooks, the cursor and the monitor.
#include "GtkBackend.h"
#include "PaintHooks.h"
#include "Utf8Text.h"
#include "WinGDI.h"
#include "WinGdiCairo.h"

#include <cstring>
#include <optional>
#include <utility>

namespace platform_display {

namespace {

using platform_user::Clock;
using platform_user::QueueParker;

// The paint a "draw" signal is running, for BeginPaint.
struct CurrentPaint {
    HWND hwnd = nullptr;
    cairo_t* cr = nullptr;
    RECT clip{};
};
thread_local CurrentPaint* t_paint = nullptr;

const char* CursorName(HCURSOR cursor) {
    const auto value = reinterpret_cast<uintptr_t>(cursor);
    if (value < 0x00C00000) return nullptr;
    switch ((value - 0x00C00000) / 4) {
        case 32512: return "default";
        case 32513: return "text";
        case 32514: return "wait";
        case 32515: return "crosshair";
        case 32516: return "default";
        case 32642: return "nwse-resize";
        case 32643: return "nesw-resize";
        case 32644: return "ew-resize";
        case 32645: return "ns-resize";
        case 32646: return "move";
        case 32648: return "not-allowed";
        case 32649: return "pointer";
        case 32650: return "progress";
        case 32651: return "help";
        default: return nullptr;
    }
}

}  // namespace

GtkBackend::GtkBackend() {
    GdkDisplay* display = gdk_display_get_default();
    wayland_ = std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
    ReadMonitor();
    GdkScreen* screen = gdk_screen_get_default();
    g_signal_connect(screen, "size-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                         static_cast<GtkBackend*>(self)->ReadMonitor();
                     }), this);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                         static_cast<GtkBackend*>(self)->ReadMonitor();
                     }), this);
    InstallPaintHooks();
}

// ---- waits ----

void GtkBackend::Wait(QueueParker& parker, uint32_t seen, const Clock::time_point* deadline, bool replyExpected) {
    if (parker.Spin(seen, replyExpected, deadline)) return;
    if (!parker.BeginPark(seen)) return;
    guint timeout = 0;
    bool due = false;
    if (deadline) {
        const auto left = *deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            due = true;
        } else {
            // Rounded up: waking before the deadline would only wait again.
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
            timeout = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(ms.count()),
                                         +[](gpointer fired) -> gboolean {
                                             *static_cast<bool*>(fired) = true;
                                             return G_SOURCE_REMOVE;
                                         },
                                         &due, nullptr);
        }
    }
    g_main_context_iteration(nullptr, due ? FALSE : TRUE);
    if (timeout != 0 && !due) g_source_remove(timeout);
    parker.EndPark();
}

void GtkBackend::Wake(QueueParker& parker) {
    (void)parker;
    g_main_context_wakeup(nullptr);
}

void GtkBackend::Pump() { g_main_context_iteration(nullptr, FALSE); }

// ---- the desktop ----

void GtkBackend::CursorChanged(HCURSOR cursor) {
    OnUi([this, cursor] {
        GdkCursor* shape = nullptr;
        if (const char* name = CursorName(cursor)) shape = gdk_cursor_new_from_name(gdk_display_get_default(), name);
        for (auto& [hwnd, mirror] : mirrors_)
            if (mirror->widget)
                if (GdkWindow* window = gtk_widget_get_window(mirror->widget)) gdk_window_set_cursor(window, shape);
        if (shape) g_object_unref(shape);
    });
}

bool GtkBackend::Monitor(RECT* screen, RECT* work) {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    if (screen) *screen = screen_;
    if (work) *work = work_;
    return true;
}

bool GtkBackend::PointerPosition(POINT* point) {
    if (!IsUiThread()) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    *point = POINT{x, y};
    return true;
}

bool GtkBackend::ReadClipboard(std::wstring* text) {
    JOV_REQUIRE_UI_THREAD();
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* utf8 = gtk_clipboard_wait_for_text(clipboard);
    if (utf8 == nullptr) return false;
    *text = jov::text::FromUtf8(utf8);
    g_free(utf8);
    return true;
}

void GtkBackend::WriteClipboard(const std::wstring& text) {
    JOV_REQUIRE_UI_THREAD();
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (text.empty()) {
        gtk_clipboard_clear(clipboard);
        return;
    }
    const std::string utf8 = jov::text::ToUtf8(text);
    gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
    // Kept for other programs after this one ends, where a manager runs.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void GtkBackend::ReadMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle geometry{}, area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &area);
    std::lock_guard<std::mutex> lock(monitorMutex_);
    screen_ = RECT{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
    work_ = RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

void GtkBackend::OnUi(std::function<void()> work) {
    if (IsUiThread()) {
        work();
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

// ---- painting ----

gboolean GtkBackend::OnDraw(GtkWidget*, cairo_t* cr, Mirror* mirror) {
    // With views, GTK goes on to draw them over what the procedure painted.
    const gboolean done = mirror->views ? FALSE : TRUE;
    GdkRectangle clip{};
    if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return done;
    CurrentPaint paint{mirror->hwnd, cr, RECT{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height}};
    CurrentPaint* saved = t_paint;
    t_paint = &paint;
    cairo_save(cr);
    SendMessageW(mirror->hwnd, WM_PAINT, 0, 0);
    cairo_restore(cr);
    t_paint = saved;
    return done;
}

void GtkBackend::InstallPaintHooks() {
    auto& hooks = platform_paint::Hooks();
    hooks.beginPaint = [](HWND hwnd, PAINTSTRUCT* paint) {
        if (!t_paint || t_paint->hwnd != hwnd) return false;
        paint->hdc = CreateDCForCairo(t_paint->cr);
        paint->rcPaint = t_paint->clip;
        return paint->hdc != nullptr;
    };
    hooks.endPaint = [](HWND, const PAINTSTRUCT* paint) {
        if (paint->hdc) DeleteDC(paint->hdc);
    };
    hooks.invalidate = [this](HWND hwnd, const RECT* rect, BOOL) {
        std::optional<RECT> part;
        if (rect) part = *rect;
        OnUi([this, hwnd, part] {
            int dx = 0, dy = 0;
            Mirror* mirror = Host(hwnd, &dx, &dy);
            if (!mirror) return;
            if (part)
                gtk_widget_queue_draw_area(mirror->widget, part->left + dx, part->top + dy,
                                           part->right - part->left, part->bottom - part->top);
            else if (dx == 0 && dy == 0 && GetAncestor(hwnd, GA_ROOT) == mirror->hwnd && hwnd == mirror->hwnd)
                gtk_widget_queue_draw(mirror->widget);
            else {
                RECT rc{};
                GetClientRect(hwnd, &rc);
                gtk_widget_queue_draw_area(mirror->widget, dx, dy, rc.right, rc.bottom);
            }
        });
    };
    hooks.update = [this](HWND hwnd) {
        OnUi([this, hwnd] {
            int dx = 0, dy = 0;
            Mirror* mirror = Host(hwnd, &dx, &dy);
            if (!mirror) return;
            if (GdkWindow* window = gtk_widget_get_window(mirror->widget)) {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                gdk_window_process_updates(window, TRUE);
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
        });
    };
    hooks.capture = [this](HWND hwnd, bool on) {
        OnUi([this, hwnd, on] {
            GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
            if (!on) {
                gdk_seat_ungrab(seat);
                return;
            }
            int dx = 0, dy = 0;
            Mirror* mirror = Host(hwnd, &dx, &dy);
            GdkWindow* window = mirror ? gtk_widget_get_window(mirror->widget) : nullptr;
            if (window && gdk_window_is_visible(window))
                gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                              nullptr);
        });
    };
    hooks.dpi = [this](HWND hwnd) -> UINT {
        if (!IsUiThread()) return 96;
        int dx = 0, dy = 0;
        Mirror* mirror = Host(hwnd, &dx, &dy);
        return mirror ? 96u * static_cast<UINT>(gtk_widget_get_scale_factor(mirror->widget)) : 96u;
    };
}

DisplayBackend* CreateGtkBackend() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return new GtkBackend;  // lives as long as the process
}

}  // namespace platform_display
