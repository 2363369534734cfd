// Common types of the window framework: text types, notification and event
// records, find flags, menu alignment and window styles. Window messages,
// virtual keys, dialog results and text layout flags come from the Windows
// API subset (<windows.h>).
#pragma once

#include <windows.h>

#include <map>

#ifndef DUILIB_API
#define DUILIB_API __attribute__((visibility("default")))
#endif

typedef wchar_t TCHAR;
typedef wchar_t* LPTSTR;
typedef const wchar_t* LPCTSTR;
#ifndef _T
#define _T(x) L##x
#endif

// Device contexts (HDC) come from the Windows subset: WinGdiCairo.h.

namespace DuiLib {

class CControlUI;

// Where a skin comes from (CPaintManagerUI::SetResourceType).
enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,         // plain files under the resource path
    UILIB_ZIP = 2,          // a zip file under the resource path
    UILIB_RESOURCE = 3,     // XML held as a resource of the resource module
    UILIB_ZIPRESOURCE = 4,  // a zip held as a resource (its bytes given to SetResourceZip)
};

// Control events (TEventUI::Type) delivered to CControlUI::DoEvent.
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT__LAST,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Wheel steps (TEventUI::wParam of UIEVENT_SCROLLWHEEL).
#ifndef SB_LINEUP
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#endif

// Flags of CControlUI::FindControl.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_TOP_FIRST 0x00000008
#define UIFIND_ME_FIRST 0x80000000

// Menu alignment (CMenuWnd::Init): which corner of the menu the point is.
enum MenuAlignment {
    eMenuAlignment_Left = 1 << 1,
    eMenuAlignment_Top = 1 << 2,
    eMenuAlignment_Right = 1 << 3,
    eMenuAlignment_Bottom = 1 << 4,
};

// Window styles commonly given to CWindowWnd::Create.
#define UI_WNDSTYLE_CONTAINER (0)
#define UI_WNDSTYLE_FRAME (WS_VISIBLE | WS_OVERLAPPEDWINDOW)
#define UI_WNDSTYLE_CHILD (WS_VISIBLE | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)
#define UI_WNDSTYLE_DIALOG (WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)
#define UI_WNDSTYLE_EX_FRAME (0x00000100L)
#define UI_WNDSTYLE_EX_DIALOG (WS_EX_TOOLWINDOW | 0x00000001L)
#define UI_CLASSSTYLE_FRAME (0x0001 | 0x0002)
#define UI_CLASSSTYLE_DIALOG (0x0001 | 0x0002 | 0x0008 | 0x0800)

// A resource given either as a file name or as a numeric resource id.
class STRINGorID {
public:
    STRINGorID(LPCTSTR name) : m_lpstr(name) {}
    STRINGorID(UINT id) : m_lpstr(reinterpret_cast<LPCTSTR>(static_cast<ULONG_PTR>(id))) {}
    bool IsId() const { return reinterpret_cast<ULONG_PTR>(m_lpstr) < 0x10000; }
    LPCTSTR m_lpstr;
};

}  // namespace DuiLib

// Notification types (TNotifyUI::sType).
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_ITEMSELECT (_T("itemselect"))
#define DUI_MSGTYPE_ITEMCLICK (_T("itemclick"))
#define DUI_MSGTYPE_ITEMACTIVATE (_T("itemactivate"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_MOUSEENTER (_T("mouseenter"))
#define DUI_MSGTYPE_MOUSELEAVE (_T("mouseleave"))
#define DUI_MSGTYPE_MENU (_T("menu"))
#define DUI_MSGTYPE_TIMER (_T("timer"))
#define DUI_MSGTYPE_DROPDOWN (_T("dropdown"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))
#define DUI_MSGTYPE_HEADERCLICK (_T("headerclick"))
#define DUI_MSGTYPE_LINK (_T("link"))
