// GDI+ start-up bookkeeping: live tokens of a library that draws nothing.
#include "gdiplus.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

struct Startups {
    std::mutex lock;
    std::set<ULONG_PTR> live;
    // Starts at 1, so a zero token never matches an early start-up.
    ULONG_PTR next = 1;
};

Startups& State() {
    // Allocated once and not deleted, so calls made during static destruction still find a valid
    // mutex and set.
    static auto* state = new Startups;
    return *state;
}

Gdiplus::Status WINAPI Hook(ULONG_PTR* token) {
    if (token == nullptr) return Gdiplus::InvalidParameter;
    // Counted apart from start-up tokens, so a hook token may equal a live start-up token.
    static std::atomic<ULONG_PTR> hookTokens{0};
    *token = ++hookTokens;
    return Gdiplus::Ok;
}

void WINAPI Unhook(ULONG_PTR) {}

}  // namespace

namespace Gdiplus {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (token == nullptr || input == nullptr) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    // Without a background thread the caller needs the hook pair, which is returned through
    // output.
    if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
    if (output != nullptr) {
        output->NotificationHook = Hook;
        output->NotificationUnhook = Unhook;
    }
    Startups& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    *token = state.next++;
    state.live.insert(*token);
    return Ok;
}

void WINAPI GdiplusShutdown(ULONG_PTR token) {
    Startups& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Erasing an unknown or already closed token changes nothing: after start-ups 1 and 2, closing
    // 1 twice leaves a count of 1.
    state.live.erase(token);
}

}  // namespace Gdiplus

int JovGdiplusStartupCount() {
    Startups& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<int>(state.live.size());
}
