// Keys released on the client's windows or in their pages, with the
// modifiers that make them a chord, and the keys that move a page back and
// forward in its history as in a web browser (Alt+Left, Alt+Right and a
// keyboard's own back and forward keys), which the windows act on where the
// user bound no shortcut of the settings to the same key.
//
// A chord is the key with the modifiers held when it went down: a person
// (or a keyboard tool) may let the modifier go before the key, and "Alt+Left"
// stays "Alt+Left" however the fingers leave the keys (KeyChords).
//
// A key released in a page reaches the window that shows the page posted
// (message 1148, after the page had it): wParam its Windows key code,
// lParam its native code in the low 16 bits and its chord's modifiers above
// them, since by the time the window handles it the keyboard's state may
// have moved on.
#pragma once

#include "BrowserEngine.h"
#include "windows.h"

namespace Browser {

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    // As the keyboard's state shows them now (a window's own WM_KEYUP).
    static KeyModifiers HeldNow();
    // Those of a key a page reported (the lParam of PageKeyParam).
    static KeyModifiers OfPageKey(LPARAM lParam);
};

// The lParam of message 1148 for a key the page reported, released as part
// of a chord with `held`.
LPARAM PageKeyParam(const CefKeyEvent& event, const KeyModifiers& held);

// The modifiers each key went down with, until it comes up. UI thread only
// (one per window).
class KeyChords {
public:
    void Pressed(WPARAM virtualKey, const KeyModifiers& held);
    // The modifiers `virtualKey` went down with (forgotten now); `heldNow`
    // for a key whose press this window did not see.
    KeyModifiers Released(WPARAM virtualKey, const KeyModifiers& heldNow);

private:
    static constexpr size_t kKeys = 256;
    KeyModifiers m_down[kKeys]{};
    bool m_known[kKeys]{};
};

// The modifiers of a page's key event.
KeyModifiers ModifiersOf(const CefKeyEvent& event);

enum class HistoryMove { None, Back, Forward };

// What releasing `virtualKey` with `held` asks of the page (only Alt may be
// held with the arrows: Ctrl or Shift with them move in the page's text).
HistoryMove HistoryMoveOf(WPARAM virtualKey, const KeyModifiers& held);

}  // namespace Browser
