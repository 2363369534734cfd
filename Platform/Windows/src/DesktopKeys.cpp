// The table behind DesktopKeys.h.
#include "DesktopKeys.h"

#include "WinUser.h"

#include <X11/keysym.h>

#include <iterator>

namespace platform_keys {

namespace {

struct Key {
    uint32_t keysym;
    UINT vk;
};

// Letters, digits, the keypad's digits and the function keys are ranges
// (below); everything else is here. Where several symbols give one virtual
// key, the first is the one the key is pressed with.
constexpr Key kKeys[] = {
    {XK_Return, VK_RETURN},       {XK_KP_Enter, VK_RETURN},      {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},    {XK_Escape, VK_ESCAPE},        {XK_BackSpace, VK_BACK},
    {XK_Delete, VK_DELETE},       {XK_KP_Delete, VK_DELETE},     {XK_Insert, VK_INSERT},
    {XK_KP_Insert, VK_INSERT},    {XK_Home, VK_HOME},            {XK_KP_Home, VK_HOME},
    {XK_End, VK_END},             {XK_KP_End, VK_END},           {XK_Prior, VK_PRIOR},
    {XK_KP_Prior, VK_PRIOR},      {XK_Next, VK_NEXT},            {XK_KP_Next, VK_NEXT},
    {XK_Left, VK_LEFT},           {XK_KP_Left, VK_LEFT},         {XK_Right, VK_RIGHT},
    {XK_KP_Right, VK_RIGHT},      {XK_Up, VK_UP},                {XK_KP_Up, VK_UP},
    {XK_Down, VK_DOWN},           {XK_KP_Down, VK_DOWN},         {XK_space, VK_SPACE},
    {XK_KP_Space, VK_SPACE},      {XK_Clear, VK_CLEAR},          {XK_KP_Begin, VK_CLEAR},
    {XK_Shift_L, VK_SHIFT},       {XK_Shift_R, VK_SHIFT},        {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},   {XK_Alt_L, VK_MENU},           {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},         {XK_Meta_R, VK_MENU},          {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},        {XK_Menu, VK_APPS},            {XK_Caps_Lock, VK_CAPITAL},
    {XK_Num_Lock, VK_NUMLOCK},    {XK_Scroll_Lock, VK_SCROLL},   {XK_Pause, VK_PAUSE},
    {XK_Print, VK_SNAPSHOT},      {XK_Help, VK_HELP},            {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},          {XK_KP_Separator, VK_SEPARATOR}, {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},  {XK_KP_Divide, VK_DIVIDE},
    // Punctuation, by the symbol its key types unshifted on a US keyboard;
    // the key beside the left Shift of ISO keyboards is VK_OEM_102.
    {XK_semicolon, VK_OEM_1},     {XK_equal, VK_OEM_PLUS},       {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},     {XK_period, VK_OEM_PERIOD},    {XK_slash, VK_OEM_2},
    {XK_grave, VK_OEM_3},         {XK_bracketleft, VK_OEM_4},    {XK_backslash, VK_OEM_5},
    {XK_bracketright, VK_OEM_6},  {XK_apostrophe, VK_OEM_7},     {XK_less, VK_OEM_102},
};

struct Range {
    uint32_t first, last;
    UINT vk;
};

constexpr Range kRanges[] = {
    {XK_a, XK_z, 'A'}, {XK_A, XK_Z, 'A'}, {XK_0, XK_9, '0'}, {XK_KP_0, XK_KP_9, VK_NUMPAD0}, {XK_F1, XK_F24, VK_F1},
};

}  // namespace

UINT VirtualKeyOfKeysym(uint32_t keysym) {
    for (const Range& r : kRanges)
        if (keysym >= r.first && keysym <= r.last) return r.vk + static_cast<UINT>(keysym - r.first);
    for (const Key& k : kKeys)
        if (k.keysym == keysym) return k.vk;
    return 0;
}

uint32_t KeysymOfVirtualKey(UINT virtualKey) {
    for (const Range& r : kRanges) {
        if (r.first == XK_A) continue;  // the unshifted letter is the key's
        if (virtualKey >= r.vk && virtualKey <= r.vk + (r.last - r.first)) return r.first + (virtualKey - r.vk);
    }
    for (const Key& k : kKeys)
        if (k.vk == virtualKey) return k.keysym;
    return 0;
}

}  // namespace platform_keys
