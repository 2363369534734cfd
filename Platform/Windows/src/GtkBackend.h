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
// GTK is used from the UI thread alone (JOV_REQUIRE_UI_THREAD says so where
// it matters). Calls about windows that come from other threads are handed
// to it as idle sources of its main context. The work is split by concern:
// GtkBackend.cpp (waits, painting hooks, the cursor and the monitor),
// GtkWindows.cpp (mirroring windows), GtkInput.cpp (pointer and keys) and
// GtkViews.cpp (views).
#pragma once

#include "DisplayBackend.h"
#include "UserState.h"

#include <gtk/gtk.h>

#include <bitset>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform_display {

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

class GtkBackend final : public DisplayBackend {
public:
    GtkBackend();

    // ---- waits (GtkBackend.cpp) ----
    void Wait(platform_user::QueueParker& parker, uint32_t seen,
              const platform_user::QueueParker::Clock::time_point* deadline, bool replyExpected) override;
    void Wake(platform_user::QueueParker& parker) override;
    void Pump() override;

    // ---- input (GtkInput.cpp) ----
    bool TakeInput(MSG& msg, uint32_t state) override;
    bool TranslateKey(const MSG& msg) override;

    // ---- the desktop (GtkBackend.cpp) ----
    void CursorChanged(HCURSOR cursor) override;
    bool Monitor(RECT* screen, RECT* work) override;
    bool PointerPosition(POINT* point) override;

    // The desktop's CLIPBOARD selection; reading waits for its owner (our
    // own process included) inside a wait of the UI thread.
    bool ReadClipboard(std::wstring* text) override;
    void WriteClipboard(const std::wstring& text) override;

    // ---- windows (GtkWindows.cpp) ----
    void WindowChanged(HWND hwnd) override;
    void Activate(HWND hwnd) override;
    void FocusChanged(HWND hwnd) override;

    // ---- views (GtkViews.cpp) ----
    bool AttachView(HWND hwnd, void* widget) override;
    void DetachView(HWND hwnd) override;

private:
    std::unordered_map<HWND, Mirror*> mirrors_;              // the UI thread's alone
    std::unordered_map<HWND, std::unique_ptr<View>> views_;  // the UI thread's alone
    bool wayland_ = false;
    bool placementLogged_ = false;
    gulong pressHook_ = 0;
    std::mutex monitorMutex_;
    RECT screen_{}, work_{};
    // Input (the UI thread's alone). The key events whose messages wait in
    // the queue, for TranslateMessage (newest last, a bounded few).
    std::deque<GdkEvent*> keyEvents_;
    // When each pointer button (1-3) was last released, in the desktop's
    // time; a press taken out of the queue after it is no longer held.
    guint32 released_[4] = {};
    // The release of a press the desktop took (a caption drag) is not handed
    // out either: the button whose release to drop, 0 none.
    guint dropRelease_ = 0;
    // Keys held down, by virtual key, for the repeat bit of key messages.
    std::bitset<256> keysDown_;

    static GtkBackend& Self() { return static_cast<GtkBackend&>(ThreadBackend()); }

    // GtkBackend.cpp
    void ReadMonitor();
    // Runs `work` on the UI thread: now when called there, else from its
    // main context (never by whichever thread happens to acquire it).
    void OnUi(std::function<void()> work);
    void InstallPaintHooks();
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, Mirror* mirror);

    // GtkWindows.cpp
    static Snapshot Read(HWND hwnd);
    Mirror* Find(HWND hwnd);
    // The top-level window a window is drawn in, and its offset there.
    Mirror* Host(HWND hwnd, int* dx, int* dy);
    void Forget(HWND hwnd);
    void Sync(HWND hwnd);
    void SyncMirror(HWND hwnd);
    void ApplyRegion(Mirror* mirror, HRGN region);
    Mirror* Create(HWND hwnd, const Snapshot& snap);
    static void ApplySizeHints(Mirror* mirror);
    static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, Mirror* mirror);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, Mirror* mirror);
    static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, Mirror* mirror);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, Mirror* mirror);
    // Through parents only: GetParent also gives a popup's owner, and a menu
    // owned by a window that loses the focus keeps its own.
    static bool Within(HWND hwnd, HWND root);
    // True when `hwnd` lies in a visible popup that `owner` owns (a menu or a
    // box it opened).
    static bool InOwnedPopup(HWND hwnd, HWND owner);
    // Without a window manager (GtkWindows.cpp): what it would do itself.
    static bool Managed();
    void KeepOwnedAbove(Mirror* owner);
    void RedrawUnder(const Mirror& gone);
    bool PlaceUnmanaged(Mirror* mirror, const Snapshot& snap);
    void PassFocusOn(const Mirror& gone);

    // GtkInput.cpp
    void ConnectInput(Mirror* mirror);
    // Queues a request that the window get the focus (a press on a view, or
    // on the window's own part after a view had the keys): carried out as it
    // leaves the queue, like the click itself.
    static void QueueFocus(HWND hwnd, guint32 time);
    // The queued event of a key message, taken out of keyEvents_; null when
    // the message did not come from the desktop's keyboard.
    GdkEvent* TakeKeyEvent(const MSG& msg);
    static gboolean OnButton(GtkWidget* widget, GdkEventButton* event, Mirror* mirror);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, Mirror* mirror);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, Mirror* mirror);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, Mirror* mirror);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, Mirror* mirror);
    static void OnCommit(GtkIMContext*, const gchar* text, Mirror* mirror);

    // GtkViews.cpp
    // A child window of a top-level window this thread shows on the desktop.
    static bool IsDesktopChild(HWND hwnd);
    View* FindView(HWND hwnd);
    // The view whose widget holds `widget`.
    View* ViewHolding(GtkWidget* widget);
    // The view of the window with the focus, when it is shown in `mirror`.
    View* FocusedView(Mirror* mirror);
    // The view drawn at a point of the window (its own coordinates).
    View* ViewAt(Mirror* mirror, double x, double y);
    // True when a pointer event of the window belongs to a view: it came
    // through a view's own GDK window, or lies over one that has none. The
    // procedure keeps what it captured.
    bool ForView(Mirror* mirror, GdkEvent* event, double x, double y);
    // The window's container of views, made the first time one is shown in it.
    GtkWidget* ViewBox(Mirror* mirror);
    // Puts the view where its child window is, shown as the child is.
    void Place(View& view);
    void PlaceViews();
    static void Unhost(View& view);
    void Drop(HWND hwnd);
    // The desktop's focus follows the window focus: the view of the focused
    // child window has it, and no other view does, so the procedures get the
    // keys of every other window as before.
    void ApplyFocus();
    static gboolean OnAnyPress(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);
    static void OnSetFocus(GtkWindow* window, GtkWidget* focus, Mirror* mirror);
};

}  // namespace platform_display
