// Views of the desktop backend: widgets of another layer shown where a child
// window is (NativeView.h), and the desktop's focus following the window
// focus into and out of them.
#include "GtkBackend.h"

#include <vector>

namespace platform_display {

namespace {

using platform_user::GetState;
using platform_user::State;
using platform_user::TableReadLock;

// A widget that is `widget` or lies inside it.
bool Holds(GtkWidget* widget, GtkWidget* inner) {
    return inner && (inner == widget || gtk_widget_is_ancestor(inner, widget));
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

}  // namespace

bool GtkBackend::AttachView(HWND hwnd, void* widget) {
    JOV_REQUIRE_UI_THREAD();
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

void GtkBackend::DetachView(HWND hwnd) {
    JOV_REQUIRE_UI_THREAD();
    Drop(hwnd);
}

bool GtkBackend::IsDesktopChild(HWND hwnd) {
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = platform_user::FindWindowLocked(s, hwnd);
    if (!w || w->destroying || !w->parent) return false;
    while (w && w->parent) w = platform_user::FindWindowLocked(s, w->parent);
    return w && !w->messageOnly && !w->orphaned && w->threadId == GetCurrentThreadId();
}

View* GtkBackend::FindView(HWND hwnd) {
    auto it = hwnd ? views_.find(hwnd) : views_.end();
    return it == views_.end() ? nullptr : it->second.get();
}

View* GtkBackend::ViewHolding(GtkWidget* widget) {
    if (!widget) return nullptr;
    for (auto& [hwnd, view] : views_)
        if (Holds(view->widget, widget)) return view.get();
    return nullptr;
}

View* GtkBackend::FocusedView(Mirror* mirror) {
    View* view = FindView(GetFocus());
    return view && mirror->views && view->host == mirror->views ? view : nullptr;
}

View* GtkBackend::ViewAt(Mirror* mirror, double x, double y) {
    if (!mirror->views) return nullptr;
    for (auto& [hwnd, view] : views_) {
        if (view->host != mirror->views || !gtk_widget_is_drawable(view->widget)) continue;
        GtkAllocation at{};
        gtk_widget_get_allocation(view->widget, &at);
        if (x >= at.x && y >= at.y && x < at.x + at.width && y < at.y + at.height) return view.get();
    }
    return nullptr;
}

bool GtkBackend::ForView(Mirror* mirror, GdkEvent* event, double x, double y) {
    if (!mirror->views) return false;
    if (HWND capture = GetCapture(); capture && Within(capture, mirror->hwnd)) return false;
    if (event->any.window != gtk_widget_get_window(mirror->widget)) return true;
    return ViewAt(mirror, x, y) != nullptr;
}

GtkWidget* GtkBackend::ViewBox(Mirror* mirror) {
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

void GtkBackend::Place(View& view) {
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

void GtkBackend::PlaceViews() {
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

void GtkBackend::Unhost(View& view) {
    if (!view.host) return;
    if (gtk_widget_get_parent(view.widget) == view.host)
        gtk_container_remove(GTK_CONTAINER(view.host), view.widget);
    view.host = nullptr;
    view.cx = view.cy = -1;
}

void GtkBackend::Drop(HWND hwnd) {
    auto it = views_.find(hwnd);
    if (it == views_.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    views_.erase(it);
    Unhost(*view);
    gtk_widget_set_size_request(view->widget, -1, -1);
    g_object_unref(view->widget);
}

void GtkBackend::ApplyFocus() {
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

// A press on a view (or a widget in it) focuses its child window, as a
// click on a Windows child does; activation stays the desktop's, as for
// any click. Presses on the window itself are OnButton's.
gboolean GtkBackend::OnAnyPress(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    if (count < 1) return TRUE;
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (View* view = static_cast<GtkBackend*>(self)->ViewHolding(widget); view && view->host)
        SetFocus(view->hwnd);
    return TRUE;  // stays for every press
}

// A view took the desktop's focus by itself (the toolkit gives a window
// its first focusable widget when it opens): the window focus decides.
void GtkBackend::OnSetFocus(GtkWindow* window, GtkWidget* focus, Mirror* mirror) {
    if (!focus || !mirror->widget) return;
    View* view = Self().ViewHolding(focus);
    if (view && view->hwnd != GetFocus()) gtk_window_set_focus(window, nullptr);
}

}  // namespace platform_display
