// Keyboard state of a machine without a keyboard: what tests pressed.
#include "WinUser.h"

#include <array>
#include <mutex>

namespace {

struct KeyTable {
    std::mutex lock;
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
};

KeyTable& Keys() {
    // Never destroyed: a detached thread may still ask late in the exit.
    static KeyTable* table = new KeyTable;
    return *table;
}

bool Known(int key) { return key >= 1 && key <= 254; }

// The generic shift/control/alt key is down while either side is.
bool DownLocked(KeyTable& keys, int key) {
    auto either = [&](int generic, int left, int right) {
        return key == generic && (keys.down[static_cast<size_t>(left)] || keys.down[static_cast<size_t>(right)]);
    };
    return keys.down[static_cast<size_t>(key)] || either(VK_SHIFT, VK_LSHIFT, VK_RSHIFT) ||
           either(VK_CONTROL, VK_LCONTROL, VK_RCONTROL) || either(VK_MENU, VK_LMENU, VK_RMENU);
}

}  // namespace

SHORT GetKeyState(int virtKey) {
    if (!Known(virtKey)) return 0;
    KeyTable& keys = Keys();
    std::lock_guard<std::mutex> guard(keys.lock);
    unsigned short state = 0;
    if (DownLocked(keys, virtKey)) state |= 0x8000u;
    if (keys.toggled[static_cast<size_t>(virtKey)]) state |= 0x0001u;
    return static_cast<SHORT>(state);
}

SHORT GetAsyncKeyState(int virtKey) {
    if (!Known(virtKey)) return 0;
    KeyTable& keys = Keys();
    std::lock_guard<std::mutex> guard(keys.lock);
    return static_cast<SHORT>(DownLocked(keys, virtKey) ? 0x8000u : 0u);
}

void JovSetKeyState(int virtKey, bool down) {
    if (!Known(virtKey)) return;
    KeyTable& keys = Keys();
    std::lock_guard<std::mutex> guard(keys.lock);
    auto index = static_cast<size_t>(virtKey);
    if (down && !keys.down[index]) keys.toggled[index] = !keys.toggled[index];
    keys.down[index] = down;
}
