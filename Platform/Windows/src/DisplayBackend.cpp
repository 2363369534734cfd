// Choosing the backend, and the headless one: today's futex waits and
// windows that live only in the table.
#include "DisplayBackend.h"
#include "UserState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace platform_display {

namespace {

class HeadlessBackend final : public DisplayBackend {
public:
    void Wait(platform_user::QueueParker& parker, uint32_t seen,
              const platform_user::QueueParker::Clock::time_point* deadline, bool replyExpected) override {
        // Park is reached only when Spin reports false, so a wait that Spin settles never blocks
        // the thread.
        if (parker.Spin(seen, replyExpected, deadline)) return;
        parker.Park(seen, deadline);
    }
    void Wake(platform_user::QueueParker& parker) override { parker.Wake(); }
    void Pump() override {}
    // True hands the message out unchanged; false would make it disappear from the caller's view.
    bool TakeInput(MSG&, uint32_t) override { return true; }
    bool TranslateKey(const MSG&) override { return false; }
    void WindowChanged(HWND) override {}
    void Activate(HWND) override {}
    void CursorChanged(HCURSOR) override {}
    bool Monitor(RECT*, RECT*) override { return false; }
    bool PointerPosition(POINT*) override { return false; }
    void FocusChanged(HWND) override {}
    bool AttachView(HWND, void*) override { return false; }
    void DetachView(HWND) override {}
    // The process's own clipboard: no desktop to share it with.
    bool ReadClipboard(std::wstring* text) override {
        std::lock_guard<std::mutex> guard(clipboardLock_);
        if (!clipboard_) return false;
        *text = *clipboard_;
        return true;
    }
    void WriteClipboard(const std::wstring& text) override {
        std::lock_guard<std::mutex> guard(clipboardLock_);
        // Empty text drops the value, so ReadClipboard then answers false instead of true with an
        // empty string.
        if (text.empty())
            clipboard_.reset();
        else
            clipboard_ = text;
    }

private:
    std::mutex clipboardLock_;
    std::optional<std::wstring> clipboard_;
};

HeadlessBackend& Headless() {
    static HeadlessBackend* backend = new HeadlessBackend;  // outlives late thread exits
    return *backend;
}

std::once_flag g_chosen;
DisplayBackend* g_desktop = nullptr;  // set once, by the UI thread
thread_local DisplayBackend* t_backend = nullptr;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool WantDesktop() {
    const char* headless = std::getenv("JOV_HEADLESS");
    if (headless != nullptr && headless[0] != '\0' && std::strcmp(headless, "0") != 0) return false;
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

}  // namespace

DisplayBackend& ThreadBackend() { return t_backend ? *t_backend : Headless(); }

DisplayBackend& ProcessBackend() { return g_desktop ? *g_desktop : Headless(); }

bool IsUiThread() { return t_backend != nullptr; }

void RequireUiThread(const char* where) {
    if (IsUiThread()) return;
    std::fprintf(stderr, "windows: %s called off the desktop's UI thread\n", where);
    std::abort();
}

void NoteTopLevelWindow() {
    std::call_once(g_chosen, [] {
        // Returning here still uses up the once: later windows do not ask again, even if a display
        // is named by then.
        if (!WantDesktop()) return;
        DisplayBackend* desktop = CreateGtkBackend();
        if (!desktop) return;
        t_backend = desktop;
        // From now on the wakers of this thread's queue wake its event loop.
        platform_user::EnsureQueue()->desktop.store(desktop);
        g_desktop = desktop;
    });
}

}  // namespace platform_display
