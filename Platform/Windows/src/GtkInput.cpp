// Input of the desktop backend: the pointer and the keys of a mirrored
// window go into the UI thread's queue as the messages Windows queues for
// them (PostInput), so they come out of GetMessageW/PeekMessageW after the
// sent and posted messages, through the program's TranslateMessage and
// pre-filters, like keys a program posts. Nothing here runs a window
// procedure while the desktop's events are handled: the events are handled
// in any wait of the UI thread, the messages only when the thread takes
// them out of its queue (TakeInput), where what Windows does at that moment
// happens too (the hit test of a press, the key state).
#include "DesktopKeys.h"
#include "GtkBackend.h"

#include <cmath>

namespace platform_display {

namespace {

using platform_user::PostInput;

// The queued input item that gives a window the focus (never handed out).
constexpr UINT kFocusRequest = WM_SETFOCUS;
// How many key events wait for their TranslateMessage at most; a key message
// that a pre-filter kept from TranslateMessage leaves its event behind.
constexpr size_t kKeyEventLimit = 64;

LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
}

LPARAM ClientPoint(double x, double y) {
    return PointParam(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

POINT ScreenPoint(double x, double y) {
    return POINT{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))};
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

// GetKeyState follows the messages taken out of the queue: the modifiers
// as the desktop had them when the event came.
void NoteModifiers(uint32_t state) {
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

bool IsKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsKeyUp(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

// Pointer button of a button message (1 left, 2 middle, 3 right); 0 for others.
guint ButtonOf(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return 1;
        case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: return 2;
        case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return 3;
        default: return 0;
    }
}

bool IsPress(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
}

bool IsRelease(UINT message) {
    return message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP;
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

void GtkBackend::QueueFocus(HWND hwnd, guint32 time) {
    PostInput(MSG{hwnd, kFocusRequest, 0, 0, time, {0, 0}}, 0);
}

// ---- the desktop's events: into the queue ----

gboolean GtkBackend::OnButton(GtkWidget* widget, GdkEventButton* event, Mirror* mirror) {
    const HWND hwnd = mirror->hwnd;
    const bool press = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS;
    if (!press && event->type == GDK_BUTTON_RELEASE && event->button >= 1 && event->button <= 3)
        Self().released_[event->button] = event->time;
    if (mirror->views) {
        // A view's clicks are its own, from the press to the release.
        const bool anyPress = press || event->type == GDK_3BUTTON_PRESS;
        if (anyPress && Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y)) {
            // Over a view without a GDK window of its own: focus it here.
            if (View* view = Self().ViewAt(mirror, event->x, event->y);
                view && event->window == gtk_widget_get_window(widget))
                QueueFocus(view->hwnd, event->time);
            mirror->viewPress = true;
            NoteModifiers(event->state);
            return FALSE;
        }
        // A press on the procedure's part takes the keys back from a view.
        if (anyPress && Self().FocusedView(mirror) && GetCapture() != hwnd) QueueFocus(hwnd, event->time);
        if (!anyPress && (mirror->viewPress ||
                          Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y))) {
            mirror->viewPress = false;
            return FALSE;
        }
    }
    if (event->type == GDK_3BUTTON_PRESS) return TRUE;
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
    PostInput(MSG{hwnd, message, keys, ClientPoint(event->x, event->y), event->time,
                  ScreenPoint(event->x_root, event->y_root)},
              event->state);
    return TRUE;
}

gboolean GtkBackend::OnMotion(GtkWidget*, GdkEventMotion* event, Mirror* mirror) {
    const POINT at = ScreenPoint(event->x_root, event->y_root);
    if (mirror->views) {
        if (mirror->viewPress || Self().ForView(mirror, reinterpret_cast<GdkEvent*>(event), event->x, event->y)) {
            // Over a view the procedure's part is left behind.
            if (!mirror->overView) {
                mirror->overView = true;
                PostInput(MSG{mirror->hwnd, WM_MOUSELEAVE, 0, 0, event->time, at}, event->state);
            }
            return FALSE;
        }
        mirror->overView = false;
    }
    PostInput(MSG{mirror->hwnd, WM_MOUSEMOVE, MouseKeys(event->state), ClientPoint(event->x, event->y), event->time,
                  at},
              event->state);
    return TRUE;
}

gboolean GtkBackend::OnLeave(GtkWidget*, GdkEventCrossing* event, Mirror* mirror) {
    if (event->mode != GDK_CROSSING_NORMAL) return FALSE;  // grabs are not the pointer leaving
    const MSG leave{mirror->hwnd, WM_MOUSELEAVE, 0, 0, event->time, ScreenPoint(event->x_root, event->y_root)};
    if (event->detail == GDK_NOTIFY_INFERIOR) {
        // Into a child GDK window: a view's, which leaves the procedure's part.
        if (mirror->views && !mirror->overView) {
            mirror->overView = true;
            PostInput(leave, event->state);
        }
        return FALSE;
    }
    PostInput(leave, event->state);
    return FALSE;
}

gboolean GtkBackend::OnScroll(GtkWidget*, GdkEventScroll* event, Mirror* mirror) {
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
    const POINT at = ScreenPoint(event->x_root, event->y_root);
    PostInput(MSG{mirror->hwnd, WM_MOUSEWHEEL, wParam, PointParam(at.x, at.y), event->time, at}, event->state);
    return TRUE;
}

gboolean GtkBackend::OnKey(GtkWidget*, GdkEventKey* event, Mirror* mirror) {
    if (mirror->views && Self().FocusedView(mirror)) {
        // The focused child shows a view: GtkWindow hands the key to it, and
        // the key state follows at once (the key is never queued).
        NoteModifiers(event->state);
        Self().ApplyFocus();
        return FALSE;
    }
    GtkBackend& self = Self();
    const bool press = event->type == GDK_KEY_PRESS;
    const UINT vk = platform_keys::VirtualKeyOfKeyEvent(event);
    // As Windows: with Alt down and Ctrl not, and for F10, a system key.
    const bool ctrl = press ? (event->state & GDK_CONTROL_MASK) || vk == VK_CONTROL
                            : (event->state & GDK_CONTROL_MASK) && vk != VK_CONTROL;
    const bool alt = (event->state & GDK_MOD1_MASK) || (press && vk == VK_MENU);
    const bool system = (alt && !ctrl) || vk == VK_F10;
    const UINT message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    const bool wasDown = vk < self.keysDown_.size() && self.keysDown_[vk];
    if (vk < self.keysDown_.size()) self.keysDown_[vk] = press;
    // Repeat count 1, the key's place (the desktop's key code), the context
    // bit for Alt, the previous state and the transition.
    uint32_t bits = 1u | (static_cast<uint32_t>(event->hardware_keycode & 0xFF) << 16);
    if (alt) bits |= 1u << 29;
    if (!press || wasDown) bits |= 1u << 30;
    if (!press) bits |= 1u << 31;
    self.keyEvents_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    if (self.keyEvents_.size() > kKeyEventLimit) {
        gdk_event_free(self.keyEvents_.front());
        self.keyEvents_.pop_front();
    }
    PostInput(MSG{mirror->hwnd, message, vk, static_cast<LPARAM>(bits), event->time, {0, 0}}, event->state);
    return TRUE;
}

void GtkBackend::OnCommit(GtkIMContext*, const gchar* text, Mirror* mirror) {
    glong count = 0;
    gunichar* chars = g_utf8_to_ucs4_fast(text, -1, &count);
    // One message per character, posted as TranslateMessage posts them: a
    // wchar_t holds any code point here.
    for (glong i = 0; i < count && mirror->widget; ++i) PostMessageW(mirror->hwnd, WM_CHAR, chars[i], 1);
    g_free(chars);
}

// ---- the messages: out of the queue ----

GdkEvent* GtkBackend::TakeKeyEvent(const MSG& msg) {
    const guint16 code = static_cast<guint16>((static_cast<uint32_t>(msg.lParam) >> 16) & 0xFF);
    const GdkEventType type = IsKeyDown(msg.message) ? GDK_KEY_PRESS : GDK_KEY_RELEASE;
    for (auto it = keyEvents_.begin(); it != keyEvents_.end(); ++it) {
        const GdkEventKey& key = (*it)->key;
        if (key.type == type && key.time == msg.time && (key.hardware_keycode & 0xFF) == code) {
            GdkEvent* event = *it;
            keyEvents_.erase(it);
            return event;
        }
    }
    return nullptr;
}

bool GtkBackend::TakeInput(MSG& msg, uint32_t state) {
    JOV_REQUIRE_UI_THREAD();
    if (msg.message == kFocusRequest) {
        if (IsWindow(msg.hwnd)) SetFocus(msg.hwnd);
        return false;
    }
    NoteModifiers(state);
    if (IsKeyDown(msg.message) || IsKeyUp(msg.message)) {
        if (msg.wParam != 0) JovSetKeyState(static_cast<int>(msg.wParam), IsKeyDown(msg.message));
        return true;
    }
    const guint button = ButtonOf(msg.message);
    if (IsRelease(msg.message) && button == dropRelease_) {
        dropRelease_ = 0;
        return false;
    }
    if (!IsPress(msg.message) || GetCapture() == msg.hwnd) return true;
    // Windows asks where a press is as it hands it out; on the caption or a
    // border of an undecorated window the desktop moves or sizes it.
    const LRESULT hit = SendMessageW(msg.hwnd, WM_NCHITTEST, 0, PointParam(msg.pt.x, msg.pt.y));
    Mirror* mirror = Find(msg.hwnd);
    if (!mirror || !mirror->widget) return false;
    const bool caption = hit == HTCAPTION, border = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
    if (button != 1 || (!caption && !border)) return true;
    // Released already (a click, not a drag): nothing to move, nor a click
    // for the procedure, which never sees presses on its caption.
    if (released_[1] != 0 && static_cast<gint32>(released_[1] - msg.time) >= 0) {
        dropRelease_ = 1;
        return false;
    }
    if (caption) {
        gtk_window_begin_move_drag(GTK_WINDOW(mirror->widget), 1, msg.pt.x, msg.pt.y, msg.time);
    } else {
        static const GdkWindowEdge kEdges[] = {
            GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_NORTH,
            GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
            GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
        gtk_window_begin_resize_drag(GTK_WINDOW(mirror->widget), kEdges[hit - HTLEFT], 1, msg.pt.x, msg.pt.y,
                                     msg.time);
    }
    return false;
}

bool GtkBackend::TranslateKey(const MSG& msg) {
    JOV_REQUIRE_UI_THREAD();
    if (!IsKeyDown(msg.message) && !IsKeyUp(msg.message)) return false;
    GdkEvent* event = TakeKeyEvent(msg);
    if (!event) return false;
    Mirror* mirror = Find(msg.hwnd);
    bool taken = false;
    if (mirror && mirror->widget && mirror->im)
        taken = gtk_im_context_filter_keypress(mirror->im, &event->key);  // commits post WM_CHAR (OnCommit)
    if (!taken && IsKeyDown(msg.message) && !(event->key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
        if (wchar_t c = ControlChar(event->key.keyval)) PostMessageW(msg.hwnd, WM_CHAR, c, 1);
    gdk_event_free(event);
    return true;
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
