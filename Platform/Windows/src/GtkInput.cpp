// Input of the desktop backend: the pointer and the keys of a mirrored
// window as the messages a Windows program expects.
#include "DesktopKeys.h"
#include "GtkBackend.h"

#include <cmath>

namespace platform_display {

namespace {

LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
}

LPARAM ClientPoint(double x, double y) {
    return PointParam(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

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

}  // namespace

void GtkBackend::ConnectInput(Mirror* mirror) {
    GtkWidget* widget = mirror->widget;
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), mirror);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), mirror);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), mirror);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeave), mirror);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), mirror);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), mirror);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), mirror);
    mirror->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(mirror->im, gtk_widget_get_window(widget));
    g_signal_connect(mirror->im, "commit", G_CALLBACK(OnCommit), mirror);
}

gboolean GtkBackend::OnButton(GtkWidget* widget, GdkEventButton* event, Mirror* mirror) {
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
    SendMessageW(hwnd, message, keys, ClientPoint(event->x, event->y));
    return TRUE;
}

gboolean GtkBackend::OnMotion(GtkWidget*, GdkEventMotion* event, Mirror* mirror) {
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
    SendMessageW(mirror->hwnd, WM_MOUSEMOVE, MouseKeys(event->state), ClientPoint(event->x, event->y));
    return TRUE;
}

gboolean GtkBackend::OnLeave(GtkWidget*, GdkEventCrossing* event, Mirror* mirror) {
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

gboolean GtkBackend::OnScroll(GtkWidget*, GdkEventScroll* event, Mirror* mirror) {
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

gboolean GtkBackend::OnKey(GtkWidget*, GdkEventKey* event, Mirror* mirror) {
    const bool press = event->type == GDK_KEY_PRESS;
    NoteModifiers(event->state);
    const UINT vk = platform_keys::VirtualKeyOfKeyEvent(event);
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

void GtkBackend::OnCommit(GtkIMContext*, const gchar* text, Mirror* mirror) {
    glong count = 0;
    gunichar* chars = g_utf8_to_ucs4_fast(text, -1, &count);
    // One message per character: a wchar_t holds any code point here.
    for (glong i = 0; i < count && mirror->widget; ++i) SendMessageW(mirror->hwnd, WM_CHAR, chars[i], 1);
    g_free(chars);
}

}  // namespace platform_display

namespace platform_keys {

UINT VirtualKeyOfKeyEvent(const GdkEventKey* event) {
    if (UINT vk = VirtualKeyOfKeysym(event->keyval)) return vk;
    // A shifted symbol ("exclam", "colon"): the key is known by what it
    // types unshifted.
    guint plain = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (keymap && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                                      event->group, &plain, nullptr, nullptr, nullptr))
        return VirtualKeyOfKeysym(plain);
    return 0;
}

}  // namespace platform_keys
