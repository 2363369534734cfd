/*
 * Gives two DuiLib controls, a clickable horizontal layout and a list row, a skin-chosen cursor
 * and a background colour that follows the mouse. SetAttribute stores cursor and hover colour
 * through one shared helper, DoEvent turns mouse events into state flags, and CurrentBkColor picks
 * a colour from those flags at paint time. PaintBkColor leaves the background to the base class
 * only while that colour is 0. The layout also sends its own click and button notifications, while
 * the list row passes button events on to its base class.
 */
#include "GamesMainWindow/CClickHorizontalLayoutUI.h"
#include "GamesMainWindow/CListContainerElementExUI.h"

#include "NoCase.h"
#include "WinUser.h"

#include <cwchar>
#include <string>

using namespace DuiLib;

namespace {

struct NamedCursor {
    const wchar_t* name;
    int id;
};

// The ids are the Windows numbers of the system cursors, so ShowControlCursor can load them
// without a module handle. None of them is 0, which leaves 0 free to mean an unknown name.
constexpr NamedCursor kCursors[] = {
    {L"arrow", 32512},   {L"ibeam", 32513},    {L"wait", 32514},     {L"cross", 32515},  {L"uparrow", 32516},
    {L"size", 32640},    {L"icon", 32641},     {L"sizenwse", 32642}, {L"sizenesw", 32643}, {L"sizewe", 32644},
    {L"sizens", 32645},  {L"sizeall", 32646},  {L"no", 32648},       {L"hand", 32649},
};
constexpr int kArrow = 32512;

// A null attribute name matches nothing, so the callers need no check of their own.
bool Is(LPCTSTR a, const wchar_t* b) { return a && jov::text::EqualsNoCase(a, b); }

// The two attributes both controls take before their base class sees them.
void TakeCommonAttribute(CControlUI& control, LPCTSTR name, LPCTSTR value, DWORD& hotColor) {
    if (Is(name, L"cursor")) {
        // A name outside the table leaves the cursor as it was.
        if (const int id = CursorFromSkinName(value)) control.SetCursor(id);
    } else if (Is(name, L"hotbkcolor")) {
        // Writes straight into the calling control's member. A value that reads as 0 switches the
        // hover colour off, because ColorNow takes 0 for unset.
        hotColor = ColorFromSkinText(value);
    }
}

void ShowControlCursor(const CControlUI& control) {
    // A control without a cursor of its own holds 0 and gets the arrow.
    const int id = control.GetCursor() != 0 ? control.GetCursor() : kArrow;
    ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id))));
}

// Pushed wins over hot, but a colour of 0 counts as unset and falls through: pushed and hot
// together, with a pushed colour of 0 and a hot colour of 0xFFEEEEEE, give the adjusted hot
// colour. A result of 0 from the last line tells PaintBkColor to use the normal background.
DWORD ColorNow(bool pushed, DWORD pushedColor, bool hot, DWORD hotColor, const CControlUI& control) {
    if (pushed && pushedColor != 0) return control.GetAdjustColor(pushedColor);
    if (hot && hotColor != 0) return control.GetAdjustColor(hotColor);
    return 0;
}

}  // namespace

int CursorFromSkinName(LPCTSTR name) {
    if (!name) return 0;
    for (const NamedCursor& cursor : kCursors)
        if (jov::text::EqualsNoCase(name, cursor.name)) return cursor.id;
    return 0;
}

// Reads hexadecimal digits with or without the "#": "#FF102030" gives 0xFF102030, while "#102030"
// gives 0x00102030, since no alpha is filled in. Text that does not start with a hex number gives
// 0, the same as no colour.
DWORD ColorFromSkinText(LPCTSTR text) {
    if (!text) return 0;
    if (*text == L'#') ++text;
    return static_cast<DWORD>(std::wcstoul(text, nullptr, 16));
}

// ---- CClickHorizontalLayoutUI ----------------------------------------------------------

IMPLEMENT_DUICONTROL(CClickHorizontalLayoutUI)
LPCTSTR CClickHorizontalLayoutUI::GetClass() const { return kClassName; }

void CClickHorizontalLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    TakeCommonAttribute(*this, pstrName, pstrValue, m_hotBkColor);
    CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CClickHorizontalLayoutUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_MOUSEMOVE:
            ShowControlCursor(*this);
            return;
        case UIEVENT_SETCURSOR:
            // The base class would put its own cursor back.
            return;
        case UIEVENT_BUTTONDOWN:
            if (IsEnabled()) {
                m_pushed = true;
                SendNotifyEvent(_T("leftbuttondown"));
            }
            break;
        case UIEVENT_BUTTONUP:
            // Sent also when disabled, as the skins' handlers expect.
            m_pushed = false;
            SendNotifyEvent(DUI_MSGTYPE_CLICK);
            SendNotifyEvent(_T("leftbuttonup"));
            break;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_hot = true;
                Invalidate();
            }
            break;
        case UIEVENT_MOUSELEAVE:
            if (IsEnabled()) {
                m_hot = false;
                Invalidate();
            }
            break;
        default:
            break;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

DWORD CClickHorizontalLayoutUI::CurrentBkColor() const {
    return ColorNow(m_pushed, m_pushedBkColor, m_hot, m_hotBkColor, *this);
}

void CClickHorizontalLayoutUI::PaintBkColor(HDC hDC) {
    // Headless there is nothing to fill; a drawing backend fills the
    // control's rectangle with CurrentBkColor() when it is not 0.
    if (CurrentBkColor() == 0) CHorizontalLayoutUI::PaintBkColor(hDC);
}

// ---- CListContainerElementExUI ---------------------------------------------------------

IMPLEMENT_DUICONTROL(CListContainerElementExUI)
CListContainerElementExUI::CListContainerElementExUI() { SetRichEvent(true); }
LPCTSTR CListContainerElementExUI::GetClass() const { return kClassName; }

void CListContainerElementExUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    TakeCommonAttribute(*this, pstrName, pstrValue, m_hotBkColor);
    CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

// Unlike the layout above, the row tracks the mouse even while disabled. Move and cursor events
// end here; the rest still reach the base class after the flag is set.
void CListContainerElementExUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_MOUSEMOVE:
            ShowControlCursor(*this);
            return;
        case UIEVENT_SETCURSOR:
            return;
        case UIEVENT_MOUSEENTER:
            m_hot = true;
            break;
        case UIEVENT_MOUSELEAVE:
            m_hot = false;
            break;
        default:
            break;
    }
    CListContainerElementUI::DoEvent(event);
}

DWORD CListContainerElementExUI::CurrentBkColor() const {
    return ColorNow(m_pushed, m_pushedBkColor, m_hot, m_hotBkColor, *this);
}

void CListContainerElementExUI::PaintBkColor(HDC hDC) {
    if (CurrentBkColor() == 0) CListContainerElementUI::PaintBkColor(hDC);
}
