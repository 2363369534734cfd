/*
 * Works out which modifiers belong to a released key and whether that chord moves a page through
 * its history. The modifiers come from the keyboard, from a page's key event, or from the bits
 * PageKeyParam packed, which OfPageKey unpacks with the same constants. KeyChords carries them
 * from press to release, and HistoryMoveOf judges the result without keeping any state.
 */
#include "BrowserManager/ReleasedKeys.h"

#include "WinUser.h"

namespace Browser {

namespace {

// A keyboard's browser keys (VK_BROWSER_BACK, VK_BROWSER_FORWARD).
constexpr WPARAM kBrowserBackKey = 0xA6;
constexpr WPARAM kBrowserForwardKey = 0xA7;

constexpr LPARAM kNativeCode = 0xFFFF;
constexpr LPARAM kCtrlBit = LPARAM{1} << 16;
constexpr LPARAM kShiftBit = LPARAM{1} << 17;
constexpr LPARAM kAltBit = LPARAM{1} << 18;

// The high bit says the key is down; the low bit is only the toggle state.
bool Down(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

KeyModifiers KeyModifiers::HeldNow() { return {Down(VK_CONTROL), Down(VK_SHIFT), Down(VK_MENU)}; }

KeyModifiers KeyModifiers::OfPageKey(LPARAM lParam) {
    return {(lParam & kCtrlBit) != 0, (lParam & kShiftBit) != 0, (lParam & kAltBit) != 0};
}

KeyModifiers ModifiersOf(const CefKeyEvent& event) {
    return {(event.modifiers & EVENTFLAG_CONTROL_DOWN) != 0, (event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0,
            (event.modifiers & EVENTFLAG_ALT_DOWN) != 0};
}

LPARAM PageKeyParam(const CefKeyEvent& event, const KeyModifiers& held) {
    // The mask keeps a wide native code out of the modifier bits: 0x14B with Alt gives 0x4014B.
    LPARAM param = static_cast<LPARAM>(event.native_key_code) & kNativeCode;
    if (held.ctrl) param |= kCtrlBit;
    if (held.shift) param |= kShiftBit;
    if (held.alt) param |= kAltBit;
    return param;
}

void KeyChords::Pressed(WPARAM virtualKey, const KeyModifiers& held) {
    const size_t key = virtualKey & 0xFFFF;
    if (key >= kKeys) return;
    // A repeated press overwrites the earlier modifiers.
    m_down[key] = held;
    m_known[key] = true;
}

KeyModifiers KeyChords::Released(WPARAM virtualKey, const KeyModifiers& heldNow) {
    const size_t key = virtualKey & 0xFFFF;
    if (key >= kKeys || !m_known[key]) return heldNow;
    m_known[key] = false;
    return m_down[key];
}

HistoryMove HistoryMoveOf(WPARAM virtualKey, const KeyModifiers& held) {
    const WPARAM key = virtualKey & 0xFFFF;
    if (key == kBrowserBackKey) return HistoryMove::Back;
    if (key == kBrowserForwardKey) return HistoryMove::Forward;
    if (key != VK_LEFT && key != VK_RIGHT) return HistoryMove::None;
    if (!held.alt || held.ctrl || held.shift) return HistoryMove::None;
    return key == VK_LEFT ? HistoryMove::Back : HistoryMove::Forward;
}

}  // namespace Browser
