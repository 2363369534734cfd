// Global hot keys on an X display: each combination is grabbed on the root
// window, once for every state of the lock modifiers (Caps Lock, Num Lock) so
// that a lit lock does not hide the press. The grabs live on a connection of
// their own, read by a thread of their own: presses arrive whether or not the
// UI thread is waiting, and another client's grab of the same key answers
// the grab request with BadAccess, which is how X says the key is taken.
#include "DesktopKeys.h"
#include "DesktopSession.h"
#include "HotKeysDesktop.h"
#include "PlatformNoticeRaise.h"
#include "WinUser.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform_hotkeys {
namespace {

// Opens the display once and hands out a single X11Keys object. Its constructor reads the keyboard
// tables and then starts the reader thread; from then on the registry calls Grab and Release while
// Read passes key presses to Pressed. Both sides share m_grabs under m_lock, whereas the keyboard
// tables need no lock because they are not written after the thread starts.
constexpr uint16_t kMatchedX = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr uint8_t kBadAccess = 10;

uint16_t XModifiers(UINT modifiers) {
    uint16_t mask = 0;
    if (modifiers & MOD_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_CONTROL) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_ALT) mask |= XCB_MOD_MASK_1;
    if (modifiers & MOD_WIN) mask |= XCB_MOD_MASK_4;
    return mask;
}

struct Grab {
    UINT modifiers;
    UINT virtualKey;
    xcb_keycode_t keycode;
    uint16_t xModifiers;
};

class X11Keys final : public DesktopKeys {
public:
    X11Keys(xcb_connection_t* connection, xcb_window_t root, PressHandler onPress)
        : m_connection(connection), m_root(root), m_onPress(onPress), m_wake(::eventfd(0, EFD_CLOEXEC)) {
        ReadKeyboard();
        m_reader = std::thread([this] { Read(); });
        // Lives as long as the process: presses may come until the end.
        m_reader.detach();
    }

    bool Grab(UINT modifiers, UINT virtualKey) override {
        const xcb_keycode_t keycode = KeycodeOf(platform_keys::KeysymOfVirtualKey(virtualKey));
        // Nothing is added to m_grabs, so a later Release finds no entry and does nothing. Every
        // key ends up here if the keyboard mapping could not be read.
        if (keycode == 0) return true;
        const uint16_t xModifiers = XModifiers(modifiers);
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<uint16_t> granted;
        bool taken = false;
        for (uint16_t locks : LockStates()) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, xModifiers | locks, keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The check waits for the server's answer to this one request. Only BadAccess counts
            // as taken; another error just leaves this lock state out of granted.
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                taken = taken || error->error_code == kBadAccess;
                std::free(error);
                if (taken) break;
            } else {
                granted.push_back(locks);
            }
        }
        if (taken) {
            // Undoes a partial claim: if the plain state was granted and the Caps Lock state
            // refused, the plain grab would otherwise stay with this process although the call
            // reports failure.
            for (uint16_t locks : granted) xcb_ungrab_key(m_connection, keycode, m_root, xModifiers | locks);
            xcb_flush(m_connection);
            return false;
        }
        m_grabs.push_back({modifiers, virtualKey, keycode, xModifiers});
        Wake();  // the checks above may have queued events the reader has not seen
        return true;
    }

    void Release(UINT modifiers, UINT virtualKey) override {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            if (it->modifiers != modifiers || it->virtualKey != virtualKey) continue;
            for (uint16_t locks : LockStates()) xcb_ungrab_key(m_connection, it->keycode, m_root, it->xModifiers | locks);
            xcb_flush(m_connection);
            m_grabs.erase(it);
            return;
        }
    }

private:
    // X matches a grab's modifiers exactly, so each lock combination needs its own grab. With Num
    // Lock on Mod2 the masks are 0, 2, 16 and 18.
    std::vector<uint16_t> LockStates() const {
        return {0, XCB_MOD_MASK_LOCK, m_numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_numLock)};
    }

    void ReadKeyboard() {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        if (auto* map = xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr)) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            m_perKeycode = map->keysyms_per_keycode;
            m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
            std::free(map);
        }
        // Num Lock is whichever modifier holds the Num_Lock key (Mod2 almost always).
        const xcb_keycode_t numLockKey = KeycodeOf(XK_Num_Lock);
        if (auto* mods = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
            // The reply holds eight rows, one per modifier in mask-bit order, so a match in row 4
            // gives 1 << 4 = 16, which is Mod2.
            for (int mod = 0; mod < 8 && numLockKey != 0; ++mod)
                for (int i = 0; i < mods->keycodes_per_modifier; ++i)
                    if (codes[mod * mods->keycodes_per_modifier + i] == numLockKey) m_numLock = 1u << mod;
            std::free(mods);
        }
        if (m_numLock == 0) m_numLock = XCB_MOD_MASK_2;
    }

    // The first key whose unshifted or shifted symbol is `keysym`.
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) const {
        if (keysym == 0 || m_perKeycode == 0) return 0;
        // The symbols lie in one flat array, m_perKeycode to a key, the first two being the
        // unshifted and shifted ones. With 7 per key and a lowest keycode of 8, index 15 is column
        // 1 of the key at offset 2, so the result is keycode 10.
        for (size_t i = 0; i < m_keysyms.size(); ++i)
            if (i % m_perKeycode < 2 && m_keysyms[i] == keysym) return static_cast<xcb_keycode_t>(m_minKeycode + i / m_perKeycode);
        return 0;
    }

    void Wake() {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    void Read() {
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            // The queue is drained before sleeping, since poll sees only the socket and not events
            // xcb has already read into memory.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) Pressed(*reinterpret_cast<xcb_key_press_event_t*>(event));
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection)) {
                jov::platform::RaiseNotice("hot keys: the connection to the X display was lost");
                return;
            }
            ::poll(fds, 2, -1);
            // Reading resets the counter; left unread, it would make poll return at once every
            // time. A Wake that lands between the drain and the poll leaves the descriptor
            // readable, so it is not lost.
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
        }
    }

    void Pressed(const xcb_key_press_event_t& press) {
        UINT modifiers = 0;
        UINT virtualKey = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const platform_hotkeys::Grab& grab : m_grabs) {
                // The mask drops the lock bits: Control with Num Lock on Mod2 arrives as 4 | 16 =
                // 20 and is compared as 4.
                if (grab.keycode == press.detail && grab.xModifiers == (press.state & kMatchedX)) {
                    modifiers = grab.modifiers;
                    virtualKey = grab.virtualKey;
                    break;
                }
            }
        }
        // Called without m_lock, because the handler takes the registry lock, which RegisterHotKey
        // holds while it calls Grab; taking the two in opposite orders could deadlock. Zero stands
        // for no match, as the registry refuses virtual key 0.
        if (virtualKey != 0) m_onPress(modifiers, virtualKey);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    PressHandler m_onPress;
    int m_wake;
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<platform_hotkeys::Grab> m_grabs;
    xcb_keycode_t m_minKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
    uint16_t m_numLock = 0;
};

DesktopKeys* Open(PressHandler onPress) {
    if (!platform_display::DisplayNamed()) return nullptr;
    if (!platform_display::X11Session()) {
        jov::platform::RaiseNotice("hot keys: a Wayland session lets no program grab keys globally; "
                                   "hot keys are registered but not global");
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, so the error is queried separately and the
    // failed connection still has to be disconnected.
    if (const int error = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        jov::platform::RaiseNotice("hot keys: the X display could not be opened (xcb error " + std::to_string(error) +
                                   "); hot keys are not global");
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that the display name selects: for :0.1 screenNumber is 1, so one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    return new X11Keys(connection, screens.data->root, onPress);
}

}  // namespace

// Only the first call's handler is used, and the result is kept, so a null from Open is not
// retried.
DesktopKeys* TheDesktopKeys(PressHandler onPress) {
    // Never destroyed: its reader thread may deliver a press late in the exit.
    static DesktopKeys* keys = Open(onPress);
    return keys;
}

}  // namespace platform_hotkeys
