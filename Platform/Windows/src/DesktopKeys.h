// The one table between the desktop's keys and Windows virtual-key codes.
//
// Key symbols are X keysyms, which are also GDK's key values. A key that
// types a shifted character (Shift+1 gives "exclam") is known by the symbol
// its key types without modifiers, as Windows names keys by their place and
// not by the character, so punctuation keys get their VK_OEM_* codes.
#pragma once

#include "WinDef.h"

#include <cstdint>

typedef struct _GdkEventKey GdkEventKey;

namespace platform_keys {

// The virtual key of a key symbol; 0 when it has none.
UINT VirtualKeyOfKeysym(uint32_t keysym);
// The key symbol a virtual key is pressed with (the unshifted one, the main
// block's before the keypad's); 0 when there is none.
uint32_t KeysymOfVirtualKey(UINT virtualKey);
// The virtual key of a key event of the desktop, through the keyboard map
// when its symbol is a shifted one (the UI thread's; GTK must be running).
UINT VirtualKeyOfKeyEvent(const GdkEventKey* event);

}  // namespace platform_keys
