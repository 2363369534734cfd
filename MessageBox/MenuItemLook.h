// The one look of the client's popup menus (tray menu, title menu, main
// menu): each item holds an icon container "menuico" whose image has the
// normal frame at the left and the hot frame beside it, and a label
// "menulb". The pointer on an item lights both; leaving it greys them again.
#pragma once

#include "MessageBoxExport.h"

#include <string>

namespace DuiLib {
class CControlUI;
}

namespace MenuItemLook {

constexpr unsigned long kHotTextColor = 0xFFFFFFFF;
constexpr unsigned long kNormalTextColor = 0xFFCFCFCF;

// The "bkimage" text of the item `itemName` in its hot or normal frame;
// empty for an item without an icon of its own.
MESSAGEBOX_API std::wstring IconImage(const std::wstring& itemName, bool hot);
// Sets the icon and label of `item` (a menu element) to the hot or normal
// look. Nothing for a null item; a missing icon or label is left alone.
MESSAGEBOX_API void Apply(DuiLib::CControlUI* item, bool hot);

}  // namespace MenuItemLook
