// System cursors and the current cursor of each thread. Headless: a cursor is
// only its handle; what matters to callers is which one is current.
#include "WinBase.h"
#include "WinUser.h"
#include "DisplayBackend.h"

#include <atomic>
#include <cstdint>

namespace {

// The system cursors, by resource id; each has one shared handle.
constexpr uintptr_t kCursorIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                    32644, 32645, 32646, 32648, 32649, 32650, 32651};
constexpr uintptr_t kHandleBase = 0x00C00000;

HCURSOR HandleOf(uintptr_t id) { return reinterpret_cast<HCURSOR>(kHandleBase + id * 4); }

bool IsSystemCursorId(uintptr_t id) {
    for (uintptr_t known : kCursorIds)
        if (known == id) return true;
    return false;
}

bool IsCursor(HCURSOR cursor) {
    auto value = reinterpret_cast<uintptr_t>(cursor);
    if (value < kHandleBase || (value - kHandleBase) % 4 != 0) return false;
    return IsSystemCursorId((value - kHandleBase) / 4);
}

thread_local HCURSOR t_current = nullptr;

std::atomic<long long> g_cursorPos{0};  // x in the high half, y in the low half

}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
    auto id = reinterpret_cast<uintptr_t>(cursorName);
    // Cursor resources of modules are not supported: only the system's, by id.
    if (instance != nullptr || id >= 0x10000 || !IsSystemCursorId(id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return HandleOf(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (cursor != nullptr && !IsCursor(cursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    HCURSOR previous = t_current;
    t_current = cursor;
    if (previous != cursor && platform_display::IsUiThread())
        platform_display::ThreadBackend().CursorChanged(cursor);
    return previous;
}

HCURSOR GetCursor() { return t_current; }

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // On a desktop the UI thread reads the real pointer.
    if (platform_display::ProcessBackend().PointerPosition(point)) return TRUE;
    const long long packed = g_cursorPos.load();
    point->x = static_cast<LONG>(static_cast<int32_t>(packed >> 32));
    point->y = static_cast<LONG>(static_cast<int32_t>(packed & 0xFFFFFFFF));
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_cursorPos.store((static_cast<long long>(x) << 32) | static_cast<uint32_t>(y));
    return TRUE;
}
