// Window mirroring of the desktop backend: the UI thread's visible top-level
// windows as undecorated GtkWindows that follow the window table, and the
// desktop's own changes (moves, states, activation) fed back
// through the ordinary calls.
#include "GtkBackend.h"
#include "Utf8Text.h"
#include "WinGDI.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <utility>

namespace platform_display {

namespace {

using jov::text::ToUtf8;
using platform_user::GetState;
using platform_user::State;
using platform_user::TableReadLock;

}  // namespace

void GtkBackend::WindowChanged(HWND hwnd) {
    OnUi([this, hwnd] { Sync(hwnd); });
}

void GtkBackend::Activate(HWND hwnd) {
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
void GtkBackend::KeepOwnedAbove(Mirror* owner) {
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

void GtkBackend::FocusChanged(HWND) {
    // The focus as it is when the UI thread gets to it.
    OnUi([this] { ApplyFocus(); });
}

Snapshot GtkBackend::Read(HWND hwnd) {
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

Mirror* GtkBackend::Find(HWND hwnd) {
    JOV_REQUIRE_UI_THREAD();
    auto it = mirrors_.find(hwnd);
    return it == mirrors_.end() ? nullptr : it->second;
}

Mirror* GtkBackend::Host(HWND hwnd, int* dx, int* dy) {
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
void GtkBackend::RedrawUnder(const Mirror& gone) {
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

void GtkBackend::Forget(HWND hwnd) {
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
bool GtkBackend::Managed() {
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
bool GtkBackend::PlaceUnmanaged(Mirror* mirror, const Snapshot& snap) {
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
void GtkBackend::PassFocusOn(const Mirror& gone) {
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

void GtkBackend::Sync(HWND hwnd) {
    JOV_REQUIRE_UI_THREAD();
    SyncMirror(hwnd);
    // A change of any window may move, show or end a view.
    PlaceViews();
}

void GtkBackend::SyncMirror(HWND hwnd) {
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
        gtk_window_set_title(window, ToUtf8(snap.title).c_str());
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

// The region's pixels as rows of rectangles, for the window's shape.
void GtkBackend::ApplyRegion(Mirror* mirror, HRGN region) {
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

Mirror* GtkBackend::Create(HWND hwnd, const Snapshot& snap) {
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
    gtk_window_set_title(window, ToUtf8(snap.title).c_str());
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
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), mirror);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), mirror);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), mirror);
    gtk_widget_realize(widget);
    ConnectInput(mirror);
    mirrors_[hwnd] = mirror;
    if (snap.region) ApplyRegion(mirror, snap.region);
    return mirror;
}

// The procedure's WM_GETMINMAXINFO answer bounds what the desktop may size
// the window to.
void GtkBackend::ApplySizeHints(Mirror* mirror) {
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

// ---- the desktop's own changes ----

gboolean GtkBackend::OnConfigure(GtkWidget* widget, GdkEventConfigure* event, Mirror* mirror) {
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

gboolean GtkBackend::OnWindowState(GtkWidget*, GdkEventWindowState* event, Mirror* mirror) {
    const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (minimized == mirror->minimized && maximized == mirror->maximized) return FALSE;
    mirror->minimized = minimized;
    mirror->maximized = maximized;
    ShowWindow(mirror->hwnd, minimized ? SW_MINIMIZE : maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
    return FALSE;
}

bool GtkBackend::Within(HWND hwnd, HWND root) {
    for (HWND h = hwnd; h; h = GetAncestor(h, GA_PARENT))
        if (h == root) return true;
    return false;
}

bool GtkBackend::InOwnedPopup(HWND hwnd, HWND owner) {
    HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    if (!root || root == owner || !IsWindowVisible(root)) return false;
    for (HWND up = GetWindow(root, GW_OWNER); up; up = GetWindow(up, GW_OWNER))
        if (up == owner) return true;
    return false;
}

gboolean GtkBackend::OnFocus(GtkWidget*, GdkEventFocus* event, Mirror* mirror) {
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
            SetFocus(viewFocus && Self().FindView(viewFocus) && IsWindowVisible(viewFocus) && Within(viewFocus, hwnd)
                         ? viewFocus
                         : hwnd);
    } else {
        if (mirror->im) gtk_im_context_focus_out(mirror->im);
        SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        if (Within(GetFocus(), hwnd)) SetFocus(nullptr);
    }
    return FALSE;
}

gboolean GtkBackend::OnDelete(GtkWidget*, GdkEvent*, Mirror* mirror) {
    // The procedure decides (DefWindowProc destroys the window) when the
    // thread takes the request out of its queue, as the close box's click.
    platform_user::PostInput(MSG{mirror->hwnd, WM_CLOSE, 0, 0, GDK_CURRENT_TIME, {0, 0}}, 0);
    return TRUE;
}

}  // namespace platform_display
