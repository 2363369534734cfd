// The desktop backend on GTK 3: each visible top-level window of the UI
// thread is an undecorated GtkWindow that the window procedure paints; the
// desktop's input comes back as the messages a Windows program expects, and
// the UI thread's waits run GLib's default main context.
//
// A child window may lend its place to a widget of another layer (a view,
// NativeView.h): the widget sits in a container that is the GtkWindow's one
// child, drawn over what the procedure paints, and takes the pointer over it
// and the keys while the child has the focus.
//
// GTK is used from the UI thread alone. Calls about windows that come from
// other threads are handed to it as idle sources of its main context.
#include "DisplayBackend.h"
#include "PaintHooks.h"
#include "UserState.h"
#include "WinGDI.h"
#include "WinGdiCairo.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform_display {

namespace {

using platform_user::Clock;
using platform_user::GetState;
using platform_user::QueueParker;
using platform_user::State;
using platform_user::TableReadLock;

std::string Utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        auto u = static_cast<uint32_t>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// What the desktop shows of a window, read from the table.
struct Snapshot {
    bool exists = false;
    bool mirrored = false;  // a top-level window of the UI thread
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool enabled = true;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title;
    HWND owner = nullptr;
    HRGN region = nullptr;
};

// The GtkWindow of one window and what was last applied to it, so changes
// the desktop made itself are not pushed back at it.
struct Mirror {
    HWND hwnd = nullptr;
    GtkWidget* widget = nullptr;  // null once the window is gone
    GtkIMContext* im = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool enabled = true;
    std::wstring title;
    HWND owner = nullptr;
    HRGN region = nullptr;
    double scroll = 0;  // smooth scrolling not yet worth a notch
    GtkWidget* views = nullptr;  // the container of the views shown in it; null: none yet
    bool viewPress = false;      // a button went down on a view and is not yet up
    bool overView = false;       // the pointer left the procedure's part for a view
    HWND viewFocus = nullptr;    // the child whose view had the focus when the window lost it
    std::optional<RECT> normal;  // its place before it was maximised where no window manager runs
};

// A child window that shows a widget of another layer, and where it was put.
struct View {
    HWND hwnd = nullptr;
    GtkWidget* widget = nullptr;  // the backend's own reference
    GtkWidget* host = nullptr;    // null until its top-level window is on the desktop
    int x = 0, y = 0, cx = -1, cy = -1;
};

// A widget that is `widget` or lies inside it.
bool Holds(GtkWidget* widget, GtkWidget* inner) {
    return inner && (inner == widget || gtk_widget_is_ancestor(inner, widget));
}

// The paint a "draw" signal is running, for BeginPaint.
struct CurrentPaint {
    HWND hwnd = nullptr;
    cairo_t* cr = nullptr;
    RECT clip{};
};
thread_local CurrentPaint* t_paint = nullptr;

LPARAM PointParam(int x, int y) { return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))); }

WPARAM MouseKeys(guint state) {
    WPARAM keys = 0;
    if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK) keys |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
    return keys;
}

// GetKeyState answers from the last event's modifiers.
void NoteModifiers(guint state) {
    JovSetKeyState(VK_SHIFT, (state & GDK_SHIFT_MASK) != 0);
    JovSetKeyState(VK_CONTROL, (state & GDK_CONTROL_MASK) != 0);
    JovSetKeyState(VK_MENU, (state & GDK_MOD1_MASK) != 0);
}

UINT VirtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return VK_F1 + (keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
        case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
        case GDK_KEY_Escape: return VK_ESCAPE;
        case GDK_KEY_BackSpace: return VK_BACK;
        case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return VK_DELETE;
        case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return VK_INSERT;
        case GDK_KEY_Home: case GDK_KEY_KP_Home: return VK_HOME;
        case GDK_KEY_End: case GDK_KEY_KP_End: return VK_END;
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return VK_PRIOR;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return VK_NEXT;
        case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
        case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
        case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
        case GDK_KEY_space: return VK_SPACE;
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return VK_MENU;
        case GDK_KEY_Caps_Lock: return VK_CAPITAL;
        case GDK_KEY_Pause: return VK_PAUSE;
        case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
        case GDK_KEY_KP_Add: return VK_ADD;
        case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
        case GDK_KEY_KP_Decimal: return VK_DECIMAL;
        case GDK_KEY_KP_Divide: return VK_DIVIDE;
        default: return 0;
    }
}

// The character Windows' TranslateMessage gives keys no input method commits.
wchar_t ControlChar(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: return L'\r';
        case GDK_KEY_Tab: return L'\t';
        case GDK_KEY_BackSpace: return L'\b';
        case GDK_KEY_Escape: return 0x1B;
        default: return 0;
    }
}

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

// The container of a window's views: each sits where its child window is,
// and none asks anything of the window's size (a child may reach past its
// top-level's edge; a plain GtkFixed would grow the window to hold it).
struct JovViewBox {
    GtkFixed parent;
};
struct JovViewBoxClass {
    GtkFixedClass parent_class;
};
G_DEFINE_TYPE(JovViewBox, jov_view_box, GTK_TYPE_FIXED)

void NoSize(GtkWidget*, gint* minimum, gint* natural) { *minimum = *natural = 0; }

static void jov_view_box_init(JovViewBox*) {}

static void jov_view_box_class_init(JovViewBoxClass* klass) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->get_preferred_width = NoSize;
    widget->get_preferred_height = NoSize;
}

class GtkBackend final : public DisplayBackend {
public:
    GtkBackend() {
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

    void Wait(QueueParker& parker, uint32_t seen, const Clock::time_point* deadline, bool replyExpected) override {
        if (parker.Spin(seen, replyExpected, deadline)) return;
        if (!parker.BeginPark(seen)) {
            parker.EndPark();
            return;
        }
        guint timeout = 0;
        bool due = false;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                due = true;
            } else {
                // Rounded up: waking before the deadline would only wait again.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    left + std::chrono::microseconds(999));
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

    void Wake(QueueParker& parker) override {
        (void)parker;
        g_main_context_wakeup(nullptr);
    }

    void Pump() override { g_main_context_iteration(nullptr, FALSE); }

    // ---- windows ----

    void WindowChanged(HWND hwnd) override {
        OnUi([this, hwnd] { Sync(hwnd); });
    }

    void Activate(HWND hwnd) override {
        OnUi([this, hwnd] {
            Sync(hwnd);
            auto it = mirrors_.find(hwnd);
            if (it != mirrors_.end() && it->second->widget && it->second->visible) {
                gtk_window_present(GTK_WINDOW(it->second->widget));
                if (!Managed()) KeepOwnedAbove(it->second);
            }
        });
    }

    // Without a window manager nothing keeps a window's owned windows (its
    // dialogs, its menus) above it when it is raised: they are raised after
    // it, newest last. The focus stays where the activation put it: handing
    // it on would race the desktop's late focus events and close a menu the
    // owner just opened.
    void KeepOwnedAbove(Mirror* owner) {
        std::vector<Mirror*> owned;
        for (auto& [hwnd, mirror] : mirrors_)
            if (mirror->owner == owner->hwnd && mirror->widget && mirror->visible) owned.push_back(mirror);
        // Handles are handed out in increasing order: the newest is last.
        std::sort(owned.begin(), owned.end(), [](const Mirror* a, const Mirror* b) {
            return reinterpret_cast<uintptr_t>(a->hwnd) < reinterpret_cast<uintptr_t>(b->hwnd);
        });
        for (Mirror* mirror : owned) {
            if (GdkWindow* window = gtk_widget_get_window(mirror->widget)) gdk_window_raise(window);
            KeepOwnedAbove(mirror);
        }
    }

    void CursorChanged(HCURSOR cursor) override {
        OnUi([this, cursor] {
            GdkCursor* shape = nullptr;
            if (const char* name = CursorName(cursor))
                shape = gdk_cursor_new_from_name(gdk_display_get_default(), name);
            for (auto& [hwnd, mirror] : mirrors_)
                if (mirror->widget)
                    if (GdkWindow* window = gtk_widget_get_window(mirror->widget))
                        gdk_window_set_cursor(window, shape);
            if (shape) g_object_unref(shape);
        });
    }

    bool Monitor(RECT* screen, RECT* work) override {
        std::lock_guard<std::mutex> lock(monitorMutex_);
        if (screen) *screen = screen_;
        if (work) *work = work_;
        return true;
    }

    bool PointerPosition(POINT* point) override {
        if (!IsUiThread()) return false;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return false;
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        *point = POINT{x, y};
        return true;
    }

    void FocusChanged(HWND) override {
        // The focus as it is when the UI thread gets to it.
        OnUi([this] { ApplyFocus(); });
    }

    // ---- views ----

    bool AttachView(HWND hwnd, void* widget) override {
        if (!widget || !GTK_IS_WIDGET(widget)) return false;
        GtkWidget* shown = GTK_WIDGET(widget);
        if (gtk_widget_is_toplevel(shown) || gtk_widget_get_parent(shown)) return false;
        if (views_.count(hwnd) || !IsDesktopChild(hwnd)) return false;
        for (auto& [other, view] : views_)
            if (view->widget == shown) return false;
        auto view = std::make_unique<View>();
        view->hwnd = hwnd;
        view->widget = GTK_WIDGET(g_object_ref_sink(shown));
        View& placed = *view;
        views_[hwnd] = std::move(view);
        Place(placed);  // or later, when its top-level window is first shown
        ApplyFocus();
        return true;
    }

    void DetachView(HWND hwnd) override { Drop(hwnd); }

private:
    std::unordered_map<HWND, Mirror*> mirrors_;  // the UI thread's alone
    std::unordered_map<HWND, std::unique_ptr<View>> views_;  // the UI thread's alone
    bool wayland_ = false;
    bool placementLogged_ = false;
    gulong pressHook_ = 0;
    std::mutex monitorMutex_;
    RECT screen_{}, work_{};

    void ReadMonitor() {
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

    // Runs `work` on the UI thread: now when called there, else from its
    // main context (never by whichever thread happens to acquire it).
    void OnUi(std::function<void()> work) {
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

    static Snapshot Read(HWND hwnd) {
        Snapshot snap;
        State& s = GetState();
        TableReadLock lock(s.mutex);
        auto w = platform_user::FindWindowLocked(s, hwnd);
        if (!w || w->destroying) return snap;
        snap.exists = true;
        snap.mirrored = !w->parent && !w->messageOnly && !w->orphaned && w->threadId == GetCurrentThreadId();
        snap.visible = (w->style & WS_VISIBLE) != 0;
        snap.minimized = (w->style & WS_MINIMIZE) != 0;
        snap.maximized = (w->style & WS_MAXIMIZE) != 0;
        snap.enabled = (w->style & WS_DISABLED) == 0;
        snap.x = w->x;
        snap.y = w->y;
        snap.cx = w->cx;
        snap.cy = w->cy;
        snap.title = w->title;
        snap.owner = w->owner;
        snap.region = w->region;
        return snap;
    }

    Mirror* Find(HWND hwnd) {
        auto it = mirrors_.find(hwnd);
        return it == mirrors_.end() ? nullptr : it->second;
    }

    // The top-level window a window is drawn in, and its offset there.
    Mirror* Host(HWND hwnd, int* dx, int* dy) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (!root) root = hwnd;
        Mirror* mirror = Find(root);
        if (!mirror || !mirror->widget) return nullptr;
        RECT rootRect{}, rect{};
        GetWindowRect(root, &rootRect);
        GetWindowRect(hwnd, &rect);
        *dx = rect.left - rootRect.left;
        *dy = rect.top - rootRect.top;
        return mirror;
    }

    // The windows a hidden or closed window covered are drawn again there at
    // once, views and all, as Windows invalidates what a window uncovers:
    // the desktop's expose alone left parts of a page dark until its next
    // change.
    void RedrawUnder(const Mirror& gone) {
        const GdkRectangle area{gone.x, gone.y, gone.cx, gone.cy};
        for (auto& [hwnd, mirror] : mirrors_) {
            if (mirror == &gone || !mirror->widget || !mirror->visible) continue;
            const GdkRectangle own{mirror->x, mirror->y, mirror->cx, mirror->cy};
            GdkRectangle both{};
            if (!gdk_rectangle_intersect(&area, &own, &both)) continue;
            gtk_widget_queue_draw_area(mirror->widget, both.x - own.x, both.y - own.y, both.width, both.height);
            if (!mirror->views) continue;
            for (auto& [child, view] : views_)
                if (view->host == mirror->views && gtk_widget_is_drawable(view->widget))
                    gtk_widget_queue_draw(view->widget);
        }
    }

    void Forget(HWND hwnd) {
        auto it = mirrors_.find(hwnd);
        if (it == mirrors_.end()) return;
        Mirror* mirror = it->second;
        mirrors_.erase(it);
        if (mirror->visible) {
            PassFocusOn(*mirror);
            RedrawUnder(*mirror);
        }
        // The views leave first: destroying the window would destroy them.
        for (auto& [child, view] : views_)
            if (mirror->views && view->host == mirror->views) Unhost(*view);
        GtkWidget* widget = mirror->widget;
        mirror->widget = nullptr;
        // The mirror itself goes with the widget's last reference: a signal
        // handler that destroyed the window may still be running on it.
        if (widget) gtk_widget_destroy(widget);
    }

    // True when a window manager places, sizes and focuses the windows
    // (always on Wayland); a bare X server (a virtual display, a kiosk)
    // does none of it.
    static bool Managed() {
#ifdef GDK_WINDOWING_X11
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            const char* name = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
            return name && std::strcmp(name, "unknown") != 0;
        }
#endif
        return true;
    }

    // Without a window manager a maximised window takes the work area itself
    // and gets its place back when restored, so it looks as its state says.
    // True when it moved the window (which synced it again).
    bool PlaceUnmanaged(Mirror* mirror, const Snapshot& snap) {
        RECT target{};
        if (snap.maximized) {
            mirror->normal = RECT{snap.x, snap.y, snap.x + snap.cx, snap.y + snap.cy};
            std::lock_guard<std::mutex> lock(monitorMutex_);
            target = work_;
        } else if (mirror->normal) {
            target = *std::exchange(mirror->normal, std::nullopt);
        } else {
            return false;
        }
        SetWindowPos(mirror->hwnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }

    // Without a window manager nobody gives the focus on when the window
    // holding it goes: its owner, or else the active window, takes it; an
    // owner disabled by a modal dialog hands it to that dialog (its newest
    // owned window), and its other owned windows stay above it.
    void PassFocusOn(const Mirror& gone) {
        if (!gone.widget || !gtk_window_is_active(GTK_WINDOW(gone.widget)) || Managed()) return;
        for (HWND next : {gone.owner, GetActiveWindow()}) {
            Mirror* mirror = next && next != gone.hwnd ? Find(next) : nullptr;
            if (!mirror || !mirror->widget || !mirror->visible) continue;
            while (!mirror->enabled) {
                Mirror* newest = nullptr;
                for (auto& [hwnd, owned] : mirrors_)
                    if (owned != &gone && owned->owner == mirror->hwnd && owned->widget && owned->visible &&
                        (!newest || reinterpret_cast<uintptr_t>(hwnd) > reinterpret_cast<uintptr_t>(newest->hwnd)))
                        newest = owned;
                if (!newest) break;
                mirror = newest;
            }
            gtk_window_present(GTK_WINDOW(mirror->widget));
            KeepOwnedAbove(mirror);
            return;
        }
    }

    void Sync(HWND hwnd) {
        SyncMirror(hwnd);
        // A change of any window may move, show or end a view.
        PlaceViews();
    }

    void SyncMirror(HWND hwnd) {
        Snapshot snap = Read(hwnd);
        if (!snap.exists) {
            Forget(hwnd);
            return;
        }
        if (!snap.mirrored) return;
        Mirror* mirror = Find(hwnd);
        if (!mirror) {
            if (!snap.visible) return;  // shown for the first time later
            mirror = Create(hwnd, snap);
        }
        GtkWindow* window = GTK_WINDOW(mirror->widget);
        if (snap.title != mirror->title) {
            mirror->title = snap.title;
            gtk_window_set_title(window, Utf8(snap.title).c_str());
        }
        if (snap.owner != mirror->owner) {
            mirror->owner = snap.owner;
            Mirror* owner = snap.owner ? Find(snap.owner) : nullptr;
            gtk_window_set_transient_for(window, owner ? GTK_WINDOW(owner->widget) : nullptr);
        }
        if (snap.enabled != mirror->enabled) {
            mirror->enabled = snap.enabled;
            gtk_widget_set_sensitive(mirror->widget, snap.enabled);
        }
        if (snap.x != mirror->x || snap.y != mirror->y) {
            mirror->x = snap.x;
            mirror->y = snap.y;
            if (wayland_ && !placementLogged_) {
                placementLogged_ = true;
                std::fprintf(stderr, "windows: this desktop places windows itself; positions asked for are ignored\n");
            }
            gtk_window_move(window, snap.x, snap.y);
        }
        if (snap.cx != mirror->cx || snap.cy != mirror->cy) {
            mirror->cx = snap.cx;
            mirror->cy = snap.cy;
            gtk_window_resize(window, std::max(snap.cx, 1), std::max(snap.cy, 1));
            ApplyRegion(mirror, snap.region);
        }
        if (snap.region != mirror->region) ApplyRegion(mirror, snap.region);
        if (snap.maximized != mirror->maximized) {
            mirror->maximized = snap.maximized;
            snap.maximized ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
            // Before it shows, so it first shows where it belongs: the move
            // feeds back through the table and syncs the rest.
            if (!Managed() && PlaceUnmanaged(mirror, snap)) return;
        }
        if (snap.visible != mirror->visible) {
            mirror->visible = snap.visible;
            if (snap.visible) {
                gtk_widget_show(mirror->widget);
                gtk_window_move(window, snap.x, snap.y);
            } else {
                PassFocusOn(*mirror);
                gtk_widget_hide(mirror->widget);
                RedrawUnder(*mirror);
            }
        }
        if (snap.minimized != mirror->minimized) {
            mirror->minimized = snap.minimized;
            snap.minimized ? gtk_window_iconify(window) : gtk_window_deiconify(window);
        }
    }

    // ---- views ----

    // A child window of a top-level window this thread shows on the desktop.
    static bool IsDesktopChild(HWND hwnd) {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        auto w = platform_user::FindWindowLocked(s, hwnd);
        if (!w || w->destroying || !w->parent) return false;
        while (w && w->parent) w = platform_user::FindWindowLocked(s, w->parent);
        return w && !w->messageOnly && !w->orphaned && w->threadId == GetCurrentThreadId();
    }

    View* FindView(HWND hwnd) {
        auto it = hwnd ? views_.find(hwnd) : views_.end();
        return it == views_.end() ? nullptr : it->second.get();
    }

    // The view whose widget holds `widget`.
    View* ViewHolding(GtkWidget* widget) {
        if (!widget) return nullptr;
        for (auto& [hwnd, view] : views_)
            if (Holds(view->widget, widget)) return view.get();
        return nullptr;
    }

    // The view of the window with the focus, when it is shown in `mirror`.
    View* FocusedView(Mirror* mirror) {
        View* view = FindView(GetFocus());
        return view && mirror->views && view->host == mirror->views ? view : nullptr;
    }

    // The view drawn at a point of the window (its own coordinates).
    View* ViewAt(Mirror* mirror, double x, double y) {
        if (!mirror->views) return nullptr;
        for (auto& [hwnd, view] : views_) {
            if (view->host != mirror->views || !gtk_widget_is_drawable(view->widget)) continue;
            GtkAllocation at{};
            gtk_widget_get_allocation(view->widget, &at);
            if (x >= at.x && y >= at.y && x < at.x + at.width && y < at.y + at.height) return view.get();
        }
        return nullptr;
    }

    // True when a pointer event of the window belongs to a view: it came
    // through a view's own GDK window, or lies over one that has none. The
    // procedure keeps what it captured.
    bool ForView(Mirror* mirror, GdkEvent* event, double x, double y) {
        if (!mirror->views) return false;
        if (HWND capture = GetCapture(); capture && Within(capture, mirror->hwnd)) return false;
        if (event->any.window != gtk_widget_get_window(mirror->widget)) return true;
        return ViewAt(mirror, x, y) != nullptr;
    }

    // The window's container of views, made the first time one is shown in it.
    GtkWidget* ViewBox(Mirror* mirror) {
        if (mirror->views) return mirror->views;
        GtkWidget* box = GTK_WIDGET(g_object_new(jov_view_box_get_type(), nullptr));
        gtk_container_add(GTK_CONTAINER(mirror->widget), box);
        gtk_widget_show(box);
        mirror->views = box;
        if (!pressHook_) {
            // Seen before any handler of the widget under the pointer, which
            // may keep the press to itself.
            pressHook_ = g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0,
                                                    OnAnyPress, this, nullptr);
        }
        g_signal_connect_after(mirror->widget, "set-focus", G_CALLBACK(OnSetFocus), mirror);
        return box;
    }

    // Puts the view where its child window is, shown as the child is.
    void Place(View& view) {
        const HWND root = GetAncestor(view.hwnd, GA_ROOT);
        Mirror* mirror = root ? Find(root) : nullptr;
        if (!mirror || !mirror->widget) {
            Unhost(view);
            return;
        }
        GtkWidget* box = ViewBox(mirror);
        RECT rootRect{}, rect{};
        GetWindowRect(root, &rootRect);
        GetWindowRect(view.hwnd, &rect);
        const int x = rect.left - rootRect.left, y = rect.top - rootRect.top;
        const int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
        if (view.host != box) {
            Unhost(view);
            gtk_fixed_put(GTK_FIXED(box), view.widget, x, y);
            view.host = box;
            view.x = x;
            view.y = y;
        } else if (x != view.x || y != view.y) {
            gtk_fixed_move(GTK_FIXED(box), view.widget, x, y);
            view.x = x;
            view.y = y;
        }
        if (cx != view.cx || cy != view.cy) {
            view.cx = cx;
            view.cy = cy;
            gtk_widget_set_size_request(view.widget, cx, cy);
        }
        const bool shown = cx > 0 && cy > 0 && IsWindowVisible(view.hwnd);
        if (shown != static_cast<bool>(gtk_widget_get_visible(view.widget)))
            shown ? gtk_widget_show(view.widget) : gtk_widget_hide(view.widget);
    }

    void PlaceViews() {
        if (views_.empty()) return;
        std::vector<HWND> all;
        for (auto& [hwnd, view] : views_) all.push_back(hwnd);
        for (HWND hwnd : all) {
            if (!IsWindow(hwnd)) {
                Drop(hwnd);
            } else if (View* view = FindView(hwnd)) {
                Place(*view);
            }
        }
    }

    static void Unhost(View& view) {
        if (!view.host) return;
        if (gtk_widget_get_parent(view.widget) == view.host)
            gtk_container_remove(GTK_CONTAINER(view.host), view.widget);
        view.host = nullptr;
        view.cx = view.cy = -1;
    }

    void Drop(HWND hwnd) {
        auto it = views_.find(hwnd);
        if (it == views_.end()) return;
        std::unique_ptr<View> view = std::move(it->second);
        views_.erase(it);
        Unhost(*view);
        gtk_widget_set_size_request(view->widget, -1, -1);
        g_object_unref(view->widget);
    }

    // The desktop's focus follows the window focus: the view of the focused
    // child window has it, and no other view does, so the procedures get the
    // keys of every other window as before.
    void ApplyFocus() {
        if (views_.empty()) return;
        const HWND focus = GetFocus();
        View* target = FindView(focus);
        for (auto& [hwnd, mirror] : mirrors_) {
            if (!mirror->widget || !mirror->views) continue;
            GtkWindow* window = GTK_WINDOW(mirror->widget);
            GtkWidget* current = gtk_window_get_focus(window);
            const bool inside = focus && Within(focus, hwnd);
            if (inside) mirror->viewFocus = nullptr;  // moved within the window: no longer to restore
            if (target && target->host == mirror->views) {
                if (Holds(target->widget, current)) continue;
                if (gtk_widget_get_can_focus(target->widget))
                    gtk_widget_grab_focus(target->widget);
                else
                    gtk_widget_child_focus(target->widget, GTK_DIR_TAB_FORWARD);
            } else if (View* held = ViewHolding(current)) {
                // Focus that leaves the window comes back when it is activated.
                if (!inside) mirror->viewFocus = held->hwnd;
                gtk_window_set_focus(window, nullptr);
            }
        }
    }

    // The region's pixels as rows of rectangles, for the window's shape.
    void ApplyRegion(Mirror* mirror, HRGN region) {
        mirror->region = region;
        // Through the widget, which keeps the shape across GTK's own resets.
        if (!region) {
            gtk_widget_shape_combine_region(mirror->widget, nullptr);
            gtk_widget_input_shape_combine_region(mirror->widget, nullptr);
            return;
        }
        cairo_region_t* shape = cairo_region_create();
        RECT box{};
        GetRgnBox(region, &box);
        for (int y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, mirror->cy); ++y) {
            int start = -1;
            for (int x = std::max<LONG>(box.left, 0); x <= std::min<LONG>(box.right, mirror->cx); ++x) {
                bool in = x < std::min<LONG>(box.right, mirror->cx) && PtInRegion(region, x, y);
                if (in && start < 0) start = x;
                if (!in && start >= 0) {
                    cairo_rectangle_int_t run{start, y, x - start, 1};
                    cairo_region_union_rectangle(shape, &run);
                    start = -1;
                }
            }
        }
        gtk_widget_shape_combine_region(mirror->widget, shape);
        gtk_widget_input_shape_combine_region(mirror->widget, shape);
        cairo_region_destroy(shape);
    }

    Mirror* Create(HWND hwnd, const Snapshot& snap) {
        auto* mirror = new Mirror;
        mirror->hwnd = hwnd;
        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        mirror->widget = widget;
        g_object_set_data(G_OBJECT(widget), "jov-hwnd", hwnd);  // found by the desktop's choosers
        g_object_set_data_full(G_OBJECT(widget), "jov-mirror", mirror, +[](gpointer data) {
            auto* m = static_cast<Mirror*>(data);
            if (m->im) g_object_unref(m->im);
            delete m;
        });
        GtkWindow* window = GTK_WINDOW(widget);
        gtk_window_set_decorated(window, FALSE);
        gtk_widget_set_app_paintable(widget, TRUE);
        gtk_window_set_default_size(window, std::max(snap.cx, 1), std::max(snap.cy, 1));
        gtk_window_move(window, snap.x, snap.y);
        gtk_window_set_title(window, Utf8(snap.title).c_str());
        mirror->title = snap.title;
        mirror->x = snap.x;
        mirror->y = snap.y;
        mirror->cx = snap.cx;
        mirror->cy = snap.cy;
        gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                          GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                          GDK_STRUCTURE_MASK);
        ApplySizeHints(mirror);
        g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), mirror);
        g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), mirror);
        g_signal_connect(widget, "window-state-event", G_CALLBACK(OnWindowState), mirror);
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), mirror);
        g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), mirror);
        g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), mirror);
        g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeave), mirror);
        g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), mirror);
        g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), mirror);
        g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), mirror);
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), mirror);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), mirror);
        g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), mirror);
        gtk_widget_realize(widget);
        mirror->im = gtk_im_multicontext_new();
        gtk_im_context_set_client_window(mirror->im, gtk_widget_get_window(widget));
        g_signal_connect(mirror->im, "commit", G_CALLBACK(OnCommit), mirror);
        mirrors_[hwnd] = mirror;
        if (snap.region) ApplyRegion(mirror, snap.region);
        return mirror;
    }

    // The procedure's WM_GETMINMAXINFO answer bounds what the desktop may
    // size the window to.
    static void ApplySizeHints(Mirror* mirror) {
        MINMAXINFO info{};
        info.ptMinTrackSize = POINT{1, 1};
        info.ptMaxTrackSize = POINT{G_MAXSHORT, G_MAXSHORT};
        SendMessageW(mirror->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        if (!mirror->widget) return;
        GdkGeometry hints{};
        hints.min_width = std::max<LONG>(info.ptMinTrackSize.x, 1);
        hints.min_height = std::max<LONG>(info.ptMinTrackSize.y, 1);
        hints.max_width = std::max<LONG>(info.ptMaxTrackSize.x, hints.min_width);
        hints.max_height = std::max<LONG>(info.ptMaxTrackSize.y, hints.min_height);
        gtk_window_set_geometry_hints(GTK_WINDOW(mirror->widget), nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }

    static GtkBackend& Self() { return static_cast<GtkBackend&>(ThreadBackend()); }

    // ---- signals ----

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, Mirror* mirror) {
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

    // A press on a view (or a widget in it) focuses its child window, as a
    // click on a Windows child does; activation stays the desktop's, as for
    // any click. Presses on the window itself are OnButton's.
    static gboolean OnAnyPress(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
        if (count < 1) return TRUE;
        auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
        if (View* view = static_cast<GtkBackend*>(self)->ViewHolding(widget); view && view->host)
            SetFocus(view->hwnd);
        return TRUE;  // stays for every press
    }

    // A view took the desktop's focus by itself (the toolkit gives a window
    // its first focusable widget when it opens): the window focus decides.
    static void OnSetFocus(GtkWindow* window, GtkWidget* focus, Mirror* mirror) {
        if (!focus || !mirror->widget) return;
        View* view = Self().ViewHolding(focus);
        if (view && view->hwnd != GetFocus()) gtk_window_set_focus(window, nullptr);
    }

    static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, Mirror* mirror) {
        if (!mirror->widget) return FALSE;
        int x = event->x, y = event->y;
        if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_get_origin(window, &x, &y);
        if (x == mirror->x && y == mirror->y && event->width == mirror->cx && event->height == mirror->cy)
            return FALSE;
        // What the desktop did is already done: only the table follows.
        mirror->x = x;
        mirror->y = y;
        const bool sized = event->width != mirror->cx || event->height != mirror->cy;
        mirror->cx = event->width;
        mirror->cy = event->height;
        SetWindowPos(mirror->hwnd, nullptr, x, y, event->width, event->height, SWP_NOZORDER | SWP_NOACTIVATE);
        if (sized && mirror->widget && mirror->region) Self().ApplyRegion(mirror, mirror->region);
        return FALSE;
    }

    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, Mirror* mirror) {
        const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (minimized == mirror->minimized && maximized == mirror->maximized) return FALSE;
        mirror->minimized = minimized;
        mirror->maximized = maximized;
        ShowWindow(mirror->hwnd, minimized ? SW_MINIMIZE : maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
        return FALSE;
    }

    static LPARAM ClientPoint(Mirror* mirror, double x, double y) {
        (void)mirror;
        return PointParam(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }

    static gboolean OnButton(GtkWidget* widget, GdkEventButton* event, Mirror* mirror) {
        NoteModifiers(event->state);
        const HWND hwnd = mirror->hwnd;
        const int rootX = static_cast<int>(std::floor(event->x_root));
        const int rootY = static_cast<int>(std::floor(event->y_root));
        const bool press = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS;
        if (mirror->views) {
            // A view's clicks are its own, from the press to the release.
            const bool anyPress = press || event->type == GDK_3BUTTON_PRESS;
            if (anyPress && Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y)) {
                // Over a view without a GDK window of its own: focus it here.
                if (View* view = Self().ViewAt(mirror, event->x, event->y);
                    view && event->window == gtk_widget_get_window(widget))
                    SetFocus(view->hwnd);
                mirror->viewPress = true;
                return FALSE;
            }
            // A press on the procedure's part takes the keys back from a view.
            if (anyPress && Self().FocusedView(mirror) && GetCapture() != hwnd) SetFocus(hwnd);
            if (!anyPress && (mirror->viewPress ||
                              Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y))) {
                mirror->viewPress = false;
                return FALSE;
            }
        }
        if (event->type == GDK_3BUTTON_PRESS) return TRUE;
        if (event->type == GDK_BUTTON_PRESS && GetCapture() != hwnd) {
            const LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, PointParam(rootX, rootY));
            if (!mirror->widget) return TRUE;
            if (event->button == 1 && hit == HTCAPTION) {
                gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, rootX, rootY, event->time);
                return TRUE;
            }
            if (event->button == 1 && hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
                static const GdkWindowEdge kEdges[] = {
                    GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_NORTH,
                    GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
                    GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
                gtk_window_begin_resize_drag(GTK_WINDOW(widget), kEdges[hit - HTLEFT], 1, rootX, rootY,
                                             event->time);
                return TRUE;
            }
        }
        UINT message = 0;
        WPARAM keys = MouseKeys(event->state);
        // The button's own bit describes the state after the event.
        const WPARAM bit = event->button == 1 ? MK_LBUTTON : event->button == 2 ? MK_MBUTTON : MK_RBUTTON;
        keys = press ? (keys | bit) : (keys & ~bit);
        const bool dbl = event->type == GDK_2BUTTON_PRESS;
        switch (event->button) {
            case 1: message = dbl ? WM_LBUTTONDBLCLK : press ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
            case 2: message = dbl ? WM_MBUTTONDBLCLK : press ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
            case 3: message = dbl ? WM_RBUTTONDBLCLK : press ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
            default: return FALSE;
        }
        SendMessageW(hwnd, message, keys, ClientPoint(mirror, event->x, event->y));
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, Mirror* mirror) {
        NoteModifiers(event->state);
        if (mirror->views) {
            if (mirror->viewPress ||
                Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y)) {
                // Over a view the procedure's part is left behind.
                if (!mirror->overView) {
                    mirror->overView = true;
                    SendMessageW(mirror->hwnd, WM_MOUSELEAVE, 0, 0);
                }
                return FALSE;
            }
            mirror->overView = false;
        }
        SendMessageW(mirror->hwnd, WM_MOUSEMOVE, MouseKeys(event->state), ClientPoint(mirror, event->x, event->y));
        return TRUE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, Mirror* mirror) {
        if (event->mode != GDK_CROSSING_NORMAL) return FALSE;  // grabs are not the pointer leaving
        if (event->detail == GDK_NOTIFY_INFERIOR) {
            // Into a child GDK window: a view's, which leaves the procedure's part.
            if (mirror->views && !mirror->overView) {
                mirror->overView = true;
                SendMessageW(mirror->hwnd, WM_MOUSELEAVE, 0, 0);
            }
            return FALSE;
        }
        SendMessageW(mirror->hwnd, WM_MOUSELEAVE, 0, 0);
        return FALSE;
    }

    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, Mirror* mirror) {
        NoteModifiers(event->state);
        if (Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y)) return FALSE;
        int notches = 0;
        switch (event->direction) {
            case GDK_SCROLL_UP: notches = 1; break;
            case GDK_SCROLL_DOWN: notches = -1; break;
            case GDK_SCROLL_SMOOTH: {
                double dx = 0, dy = 0;
                gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
                mirror->scroll -= dy;
                notches = static_cast<int>(mirror->scroll);  // whole notches, toward zero
                mirror->scroll -= notches;
                break;
            }
            default: return FALSE;
        }
        if (notches == 0) return TRUE;
        const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(MouseKeys(event->state)),
                                         static_cast<WORD>(static_cast<SHORT>(notches * WHEEL_DELTA)));
        SendMessageW(mirror->hwnd, WM_MOUSEWHEEL, wParam,
                     PointParam(static_cast<int>(std::floor(event->x_root)), static_cast<int>(std::floor(event->y_root))));
        return TRUE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, Mirror* mirror) {
        const bool press = event->type == GDK_KEY_PRESS;
        NoteModifiers(event->state);
        const UINT vk = VirtualKey(event->keyval);
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) JovSetKeyState(static_cast<int>(vk), press);
        if (mirror->views && Self().FocusedView(mirror)) {
            // The focused child shows a view: GtkWindow hands the key to it.
            Self().ApplyFocus();
            return FALSE;
        }
        const HWND hwnd = mirror->hwnd;
        if (vk != 0)
            SendMessageW(hwnd, press ? WM_KEYDOWN : WM_KEYUP, vk,
                         press ? 1 : static_cast<LPARAM>(0xC0000001u));
        if (!mirror->widget || !mirror->im) return TRUE;
        if (gtk_im_context_filter_keypress(mirror->im, event)) return TRUE;
        if (press && !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
            if (wchar_t c = ControlChar(event->keyval)) SendMessageW(hwnd, WM_CHAR, c, 1);
        return TRUE;
    }

    static void OnCommit(GtkIMContext*, const gchar* text, Mirror* mirror) {
        glong count = 0;
        gunichar* chars = g_utf8_to_ucs4_fast(text, -1, &count);
        // One message per character: a wchar_t holds any code point here.
        for (glong i = 0; i < count && mirror->widget; ++i) SendMessageW(mirror->hwnd, WM_CHAR, chars[i], 1);
        g_free(chars);
    }

    // Through parents only: GetParent also gives a popup's owner, and a menu
    // owned by a window that loses the focus keeps its own.
    static bool Within(HWND hwnd, HWND root) {
        for (HWND h = hwnd; h; h = GetAncestor(h, GA_PARENT))
            if (h == root) return true;
        return false;
    }

    // True when `hwnd` lies in a visible popup that `owner` owns (a menu or a
    // box it opened).
    static bool InOwnedPopup(HWND hwnd, HWND owner) {
        HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
        if (!root || root == owner || !IsWindowVisible(root)) return false;
        for (HWND up = GetWindow(root, GW_OWNER); up; up = GetWindow(up, GW_OWNER))
            if (up == owner) return true;
        return false;
    }

    static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, Mirror* mirror) {
        const HWND hwnd = mirror->hwnd;
        if (event->in) {
            if (mirror->im) gtk_im_context_focus_in(mirror->im);
            // The desktop's focus arrives late (the answer to an activation
            // asked for before the window opened a menu or a box of its own):
            // what that popup holds keeps the focus.
            if (InOwnedPopup(GetFocus(), hwnd)) return FALSE;
            SetActiveWindow(hwnd);
            SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
            // A view that had the focus gets it back, as Windows gives an
            // activated window's last focused child its focus again.
            const HWND viewFocus = std::exchange(mirror->viewFocus, nullptr);
            if (!Within(GetFocus(), hwnd))
                SetFocus(viewFocus && Self().FindView(viewFocus) && IsWindowVisible(viewFocus) &&
                                 Within(viewFocus, hwnd)
                             ? viewFocus
                             : hwnd);
        } else {
            if (mirror->im) gtk_im_context_focus_out(mirror->im);
            SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
            if (Within(GetFocus(), hwnd)) SetFocus(nullptr);
        }
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, Mirror* mirror) {
        // The procedure decides; DefWindowProc destroys the window.
        SendMessageW(mirror->hwnd, WM_CLOSE, 0, 0);
        return TRUE;
    }

    // ---- painting ----

    void InstallPaintHooks() {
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
};

}  // namespace

DisplayBackend* CreateGtkBackend() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return new GtkBackend;  // lives as long as the process
}

}  // namespace platform_display
