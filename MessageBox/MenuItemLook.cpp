/*
 * Gives menu items their lit or plain look from one table keyed by item name. Apply asks IconImage
 * for the image text, then sets the icon and the label colour of the item.
 */
#include "MenuItemLook.h"

#include <UIlib.h>

namespace MenuItemLook {

namespace {

// The last three fields are rectangles written as "left,top,right,bottom": where the icon is
// drawn, then the part of the file used for each state.
struct Frames {
    const wchar_t* item;
    const wchar_t* file;
    const wchar_t* dest;
    const wchar_t* normal;
    const wchar_t* hot;
};

// Item name, icon under "Resource/GamesMainWindow/", dest, normal and hot sources.
const Frames kFrames[] = {
    {L"systemsetting", L"systemsetting.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"checkupdate", L"update.png", L"0,0,12,14", L"0,0,12,14", L"12,0,24,14"},
    {L"feedback", L"feedback.png", L"0,0,13,14", L"0,0,13,14", L"14,0,26,14"},
    {L"visitwebsite", L"visitwebsite.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"aboutq7", L"aboutq7.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"mainexit", L"titlemenuexit.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"clearcache", L"cleanache.png", L"0,0,15,14", L"0,0,15,14", L"15,0,30,14"},
    {L"logout", L"titlemenuexit.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"titlemenuaccount", L"titlemenuaccount.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"titlemenumessage", L"titlemenumessage.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"titlemenuorder", L"titlemenuorder.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
    {L"titlemenuexit", L"titlemenuexit.png", L"0,0,14,14", L"0,0,14,14", L"14,0,28,14"},
};

}  // namespace

// For "checkupdate" and hot, the result is file='Resource/GamesMainWindow/update.png'
// dest='0,0,12,14' source='12,0,24,14'; the normal frame differs only in source='0,0,12,14'.
std::wstring IconImage(const std::wstring& itemName, bool hot) {
    for (const Frames& f : kFrames) {
        if (itemName != f.item) continue;
        return std::wstring(L"file='Resource/GamesMainWindow/") + f.file + L"' dest='" + f.dest + L"' source='" +
               (hot ? f.hot : f.normal) + L"'";
    }
    return std::wstring();
}

void Apply(DuiLib::CControlUI* item, bool hot) {
    // The cast gives null for a null item as well as for one that is no container, so the test
    // below covers both before item is used.
    auto* container = dynamic_cast<DuiLib::CContainerUI*>(item);
    if (container == nullptr) return;
    const std::wstring image = IconImage(item->GetName().GetData(), hot);
    // A name missing from the table keeps its present icon, yet its label is still recoloured
    // below.
    if (DuiLib::CControlUI* icon = container->FindSubControl(_T("menuico")); icon && !image.empty())
        icon->SetBkImage(image.c_str());
    if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(container->FindSubControl(_T("menulb"))))
        label->SetTextColor(hot ? kHotTextColor : kNormalTextColor);
}

}  // namespace MenuItemLook
