// The one seam between the window part and a desktop. The window table,
// queues and procedures stay the same everywhere; a backend only mirrors
// top-level windows on the desktop, feeds its input back as messages and
// lets the UI thread's waits run the desktop's event loop.
//
// Headless (no display, or JOV_HEADLESS=1) every thread uses the headless
// backend: waits park on the queue's futex and windows exist only in the
// table. With a display the first thread that creates a top-level window
// becomes the UI thread and gets the desktop backend; every other thread
// keeps the headless one, so workers never pay for the desktop.
#pragma once

#include "WinUser.h"
#include "QueueParker.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace platform_display {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // ---- the owner thread's waits ----
    // Blocks until the parker's count moves past `seen`, `deadline` (null:
    // none) or something else woke the thread, handling desktop events
    // meanwhile. Called with no lock held.
    virtual void Wait(platform_user::QueueParker& parker, uint32_t seen,
                      const platform_user::QueueParker::Clock::time_point* deadline, bool replyExpected) = 0;
    // Wakes a thread blocked in Wait (after the parker's Signal said it
    // parked).
    virtual void Wake(platform_user::QueueParker& parker) = 0;
    // Handles the desktop events already waiting, without blocking. The
    // desktop's input only goes into the queue (PostInput) there: no window
    // procedure sees it until the thread takes it out of its queue.
    virtual void Pump() = 0;

    // ---- input (the owner thread, no lock held) ----
    // An input message leaves the queue (GetMessageW, PeekMessageW with
    // PM_REMOVE): the key state follows it, and what the desktop does with
    // a press (a drag of the window by its caption) happens here, as Windows
    // asks WM_NCHITTEST while it hands out a click. False: it is not handed
    // out (the desktop took it, or it was a request carried out here).
    virtual bool TakeInput(MSG& msg, uint32_t state) = 0;
    // TranslateMessage of a key message: posts the characters of a key from
    // the desktop (WM_CHAR, through the desktop's input method); false when
    // the message is no key from the desktop.
    virtual bool TranslateKey(const MSG& msg) = 0;

    // ---- windows (any thread, no lock held) ----
    // The window's state in the table changed (shown, moved, retitled,
    // enabled, reshaped...) or it was destroyed: the desktop follows.
    virtual void WindowChanged(HWND hwnd) = 0;
    // Brings the window to the front and gives it the keyboard.
    virtual void Activate(HWND hwnd) = 0;
    // The thread's cursor changed.
    virtual void CursorChanged(HCURSOR cursor) = 0;
    // The screen and the part of it windows may cover; false: unknown.
    virtual bool Monitor(RECT* screen, RECT* work) = 0;
    // Where the desktop's pointer is, in screen coordinates; false: unknown
    // (headless, or asked from a thread that is not the UI thread).
    virtual bool PointerPosition(POINT* point) = 0;
    // The keyboard focus moved to `hwnd` (null: no window has it).
    virtual void FocusChanged(HWND hwnd) = 0;

    // ---- the clipboard (the owner thread) ----
    // The clipboard's text; false when it holds none.
    virtual bool ReadClipboard(std::wstring* text) = 0;
    // Puts text on the clipboard (empty: clears it).
    virtual void WriteClipboard(const std::wstring& text) = 0;

    // ---- views (the UI thread only) ----
    // A widget of another layer drawn inside a child window (NativeView.h):
    // false when this backend shows none, or cannot show it there.
    virtual bool AttachView(HWND hwnd, void* widget) = 0;
    virtual void DetachView(HWND hwnd) = 0;
};

// The backend of the calling thread (the headless one unless it is the UI
// thread of a desktop).
DisplayBackend& ThreadBackend();
// The desktop backend when there is one, else the headless one; used for
// calls about windows, which may come from any thread.
DisplayBackend& ProcessBackend();
// A top-level window is being created on this thread: the first time,
// chooses the process's backend (a desktop when one is to be had) and makes
// this thread the UI thread.
void NoteTopLevelWindow();
// True when the calling thread is the desktop's UI thread.
bool IsUiThread();

// The desktop backend, or null when gtk cannot open a display (defined in
// GtkBackend.cpp).
DisplayBackend* CreateGtkBackend();

// Ends the process, naming `where`, when the calling thread is not the
// desktop's UI thread: what must run there (GTK, the mirrors, the views)
// would otherwise be touched from two threads.
void RequireUiThread(const char* where);

}  // namespace platform_display

#define JOV_REQUIRE_UI_THREAD() ::platform_display::RequireUiThread(__func__)
