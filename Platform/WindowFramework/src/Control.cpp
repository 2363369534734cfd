// CControlUI: attributes, state, texts and events common to every control.
#include "Internal.h"

#include <cwctype>

namespace DuiLib {

CControlUI::CControlUI() = default;

// By the time this runs the derived destructors have finished, so the manager gets a pointer to
// what is now a plain CControlUI; virtual calls on it no longer reach derived code. A control
// without a manager has nobody to tell.
CControlUI::~CControlUI() {
    if (m_pManager) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }

void CControlUI::SetName(LPCTSTR pstrName) {
    // The manager is told only after m_sName has changed, so it gets the control with its new name
    // and the old one beside it. Setting the same name again tells it nothing.
    CDuiString old = m_sName;
    m_sName = pstrName;
    if (m_pManager && old != m_sName) m_pManager->RenameControl(this, old);
}

LPCTSTR CControlUI::GetClass() const { return _T("ControlUI"); }

// The answer is untyped, so a caller must cast it to exactly the type that the matching branch
// returned. Derived classes test their own names first and end here, where an unknown name gives
// null.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    if (detail::EqualsNoCase(pstrName, _T("Control"))) return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Both pointers are in place before Init runs. Without a parent Init is skipped even if bInit is
// set, and the control waits for a later call that supplies one.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    if (bInit && m_pParent) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

// Case and leading spaces matter: "id_ok" is looked up as a resource, while "ID_ok" and " id_ok"
// are literal text, as is null.
bool CControlUI::IsTextId(LPCTSTR pstrText) { return pstrText && wcsncmp(pstrText, L"id_", 3) == 0; }

CDuiString CControlUI::ResolveText(CPaintManagerUI*, const CDuiString& sId) {
    return CResourceManager::GetInstance().GetText(sId);
}

CDuiString CControlUI::GetText() const { return m_sText; }

void CControlUI::SetText(LPCTSTR pstrText) {
    // The id is kept beside the resolved text so that ReloadText can look it up again. Literal
    // text clears the id, or the next reload would overwrite it with the old resource string.
    if (IsTextId(pstrText)) {
        m_sTextId = pstrText;
        m_sText = ResolveText(m_pManager, m_sTextId);
    } else {
        m_sTextId.Empty();
        m_sText = pstrText;
    }
    Invalidate();
}

CDuiString CControlUI::GetToolTip() const { return m_sToolTip; }

void CControlUI::SetToolTip(LPCTSTR pstrText) {
    if (IsTextId(pstrText)) {
        m_sToolTipId = pstrText;
        m_sToolTip = ResolveText(m_pManager, m_sToolTipId);
    } else {
        m_sToolTipId.Empty();
        m_sToolTip = pstrText;
    }
}

// Looks up only what was set by id, so literal texts survive. The members are assigned directly,
// without SetText or Invalidate, so no notification or redraw comes from here.
void CControlUI::ReloadText() {
    if (!m_sTextId.IsEmpty()) m_sText = ResolveText(m_pManager, m_sTextId);
    if (!m_sToolTipId.IsEmpty()) m_sToolTip = ResolveText(m_pManager, m_sToolTipId);
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
    m_dwBackColor = dwBackColor;
    Invalidate();
}
void CControlUI::SetBkImage(LPCTSTR pStrImage) {
    m_sBkImage = pStrImage;
    Invalidate();
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (rc.left == m_rcItem.left && rc.top == m_rcItem.top && rc.right == m_rcItem.right && rc.bottom == m_rcItem.bottom)
        return;
    // Both where the control was and where it is now need drawing.
    if (bNeedInvalidate) Invalidate();
    m_rcItem = rc;
    if (bNeedInvalidate) Invalidate();
}
int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rcPadding) { m_rcPadding = rcPadding; }
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) { m_cXY = szXY; }
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
// Negative sizes become 0 here and in SetFixedHeight: -5 is stored as 0.
void CControlUI::SetFixedWidth(int cx) { m_cxyFixed.cx = cx < 0 ? 0 : cx; }
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) { m_cxyFixed.cy = cy < 0 ? 0 : cy; }
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

// Two independent flags must agree, so hiding a control through SetInternVisible is not undone by
// SetVisible(true), nor the other way round.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    m_bVisible = bVisible;
    // A hidden control must not keep the keyboard. The focus is given up through the manager;
    // m_bFocused itself changes in DoEvent.
    if (!bVisible && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
    NeedParentUpdate();
}

// Gives up the focus as SetVisible does, but has no early return and asks for no parent update, so
// a caller that needs a new layout must request it.
void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    if (!bVisible && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }

void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    if (!bEnable && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
    Invalidate();
}

bool CControlUI::IsFocused() const { return m_bFocused; }

// Only passes the request on. m_bFocused turns true when UIEVENT_SETFOCUS reaches DoEvent, so
// without a manager nothing happens.
void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

// Accepts hex digits with an optional "#" or "0x" in front and reads up to the first character
// that is not a hex digit. Null or text without digits gives 0.
DWORD CControlUI::ParseColor(LPCTSTR pstrValue) {
    if (!pstrValue) return 0;
    while (*pstrValue && std::iswspace(*pstrValue)) ++pstrValue;
    if (*pstrValue == L'#') ++pstrValue;
    if (pstrValue[0] == L'0' && (pstrValue[1] == L'x' || pstrValue[1] == L'X')) pstrValue += 2;
    size_t digits = 0;
    while (std::iswxdigit(pstrValue[digits])) ++digits;
    DWORD v = static_cast<DWORD>(wcstoul(std::wstring(pstrValue, digits).c_str(), nullptr, 16));
    // "#FF8000" has 6 digits, so 0x00FF8000 becomes 0xFFFF8000; "#80FF8000" has 8 and keeps its
    // alpha of 80. The test for digits > 0 keeps empty text at 0 instead of turning it into opaque
    // black.
    if (digits > 0 && digits <= 6) v |= 0xFF000000u;  // no alpha given: opaque
    return v;
}

// Numbers may be separated by commas, spaces or both. Missing ones stay 0, so "10,20" gives {10,
// 20, 0, 0}, and whatever follows the fourth is ignored.
RECT CControlUI::ParseRect(LPCTSTR pstrValue) {
    RECT rc{};
    if (!pstrValue) return rc;
    LONG* parts[4] = {&rc.left, &rc.top, &rc.right, &rc.bottom};
    const wchar_t* p = pstrValue;
    for (int i = 0; i < 4 && *p; ++i) {
        wchar_t* end = nullptr;
        *parts[i] = static_cast<LONG>(wcstol(p, &end, 10));
        // wcstol leaves `end` at `p` when it finds no number. What was read so far is kept:
        // "5,x,7" gives {5, 0, 0, 0}.
        if (end == p) break;
        p = end;
        while (*p == L',' || std::iswspace(*p)) ++p;
    }
    return rc;
}

bool CControlUI::ParseBool(LPCTSTR pstrValue) {
    return pstrValue && (detail::EqualsNoCase(pstrValue, L"true") || wcscmp(pstrValue, L"1") == 0);
}

namespace {
// An unknown name gives -1, which the id > 0 test in SetAttribute drops, so a misspelt cursor
// leaves the present one in place.
int CursorId(LPCTSTR value) {
    static const std::pair<const wchar_t*, int> table[] = {
        {L"arrow", 32512}, {L"ibeam", 32513}, {L"wait", 32514}, {L"cross", 32515}, {L"uparrow", 32516},
        {L"size", 32640}, {L"icon", 32641}, {L"sizenwse", 32642}, {L"sizenesw", 32643}, {L"sizewe", 32644},
        {L"sizens", 32645}, {L"sizeall", 32646}, {L"no", 32648}, {L"hand", 32649}};
    for (auto& [name, id] : table)
        if (detail::EqualsNoCase(value, name)) return id;
    return -1;
}
}  // namespace

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (!pstrName) return;
    if (!pstrValue) pstrValue = L"";
    // Recorded under the lower-case name before it is interpreted, so GetAttribute also returns
    // names that no branch below knows, and returns the text as given rather than the parsed
    // value.
    m_attributes[detail::ToLowerAscii(pstrName)] = pstrValue;
    std::wstring n = detail::ToLowerAscii(pstrName);
    if (n == L"pos") {
        // The four numbers are edges, not a size: "10,20,110,50" gives the position (10, 20),
        // width 100 and height 30. With just "10,20" both differences are negative, and a fixed
        // size set earlier is kept.
        RECT rc = ParseRect(pstrValue);
        SetFixedXY({rc.left, rc.top});
        if (rc.right - rc.left > 0) SetFixedWidth(rc.right - rc.left);
        if (rc.bottom - rc.top > 0) SetFixedHeight(rc.bottom - rc.top);
    } else if (n == L"padding") {
        SetPadding(ParseRect(pstrValue));
    } else if (n == L"bkcolor" || n == L"bkcolor1") {
        SetBkColor(ParseColor(pstrValue));
    } else if (n == L"bordercolor") {
        SetBorderColor(ParseColor(pstrValue));
    } else if (n == L"bordersize") {
        SetBorderSize(detail::ToInt(pstrValue));
    } else if (n == L"bkimage") {
        SetBkImage(pstrValue);
    } else if (n == L"foreimage") {
        SetForeImage(pstrValue);
    } else if (n == L"width") {
        SetFixedWidth(detail::ToInt(pstrValue));
    } else if (n == L"height") {
        SetFixedHeight(detail::ToInt(pstrValue));
    } else if (n == L"minwidth") {
        SetMinWidth(detail::ToInt(pstrValue));
    } else if (n == L"maxwidth") {
        SetMaxWidth(detail::ToInt(pstrValue));
    } else if (n == L"minheight") {
        SetMinHeight(detail::ToInt(pstrValue));
    } else if (n == L"maxheight") {
        SetMaxHeight(detail::ToInt(pstrValue));
    } else if (n == L"name") {
        SetName(pstrValue);
    } else if (n == L"text") {
        SetText(pstrValue);
    } else if (n == L"tooltip") {
        SetToolTip(pstrValue);
    } else if (n == L"userdata") {
        SetUserData(pstrValue);
    } else if (n == L"enabled") {
        SetEnabled(ParseBool(pstrValue));
    } else if (n == L"mouse") {
        SetMouseEnabled(ParseBool(pstrValue));
    } else if (n == L"keyboard") {
        SetKeyboardEnabled(ParseBool(pstrValue));
    } else if (n == L"visible") {
        SetVisible(ParseBool(pstrValue));
    } else if (n == L"float") {
        SetFloat(ParseBool(pstrValue));
    } else if (n == L"menu") {
        SetContextMenuUsed(ParseBool(pstrValue));
    } else if (n == L"font") {
        SetFont(detail::ToInt(pstrValue));
    } else if (n == L"cursor") {
        int id = CursorId(pstrValue);
        if (id > 0) SetCursor(id);
    }
}

CDuiString CControlUI::GetAttribute(LPCTSTR pstrName) const {
    auto it = m_attributes.find(detail::ToLowerAscii(pstrName ? pstrName : L""));
    return it == m_attributes.end() ? CDuiString() : CDuiString(it->second);
}

bool CControlUI::HasAttribute(LPCTSTR pstrName) const {
    return m_attributes.count(detail::ToLowerAscii(pstrName ? pstrName : L"")) != 0;
}

// Applies the pairs in the order written, each through SetAttribute. Parsing stops at the first
// malformed pair, and the pairs before it stay applied.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    // name="value" pairs; values may be quoted with " or '.
    const wchar_t* p = pstrList ? pstrList : L"";
    for (;;) {
        while (*p && std::iswspace(*p)) ++p;
        if (!*p) break;
        std::wstring name;
        while (*p && *p != L'=' && !std::iswspace(*p)) name += *p++;
        while (*p && std::iswspace(*p)) ++p;
        if (*p != L'=') break;
        ++p;
        while (*p && std::iswspace(*p)) ++p;
        wchar_t quote = *p;
        if (quote != L'"' && quote != L'\'') break;
        ++p;
        std::wstring value;
        while (*p && *p != quote) value += *p++;
        // The value must close with the same quote that opened it, so the other kind may appear
        // inside. An unclosed value is dropped, not applied up to the end of the list.
        if (*p != quote) break;
        ++p;
        SetAttribute(name.c_str(), value.c_str());
    }
    return this;
}

// Custom attributes have a map of their own, which SetAttribute and GetAttribute do not touch.
// Names are stored as written, not in lower case, and a null value is stored as empty text.
void CControlUI::AddCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr) {
    if (pstrName) m_customAttributes[pstrName] = pstrAttr ? pstrAttr : L"";
}

CDuiString CControlUI::GetCustomAttribute(LPCTSTR pstrName) const {
    auto it = m_customAttributes.find(pstrName ? pstrName : L"");
    return it == m_customAttributes.end() ? CDuiString() : CDuiString(it->second);
}

void CControlUI::SendNotifyEvent(LPCTSTR type, WPARAM wParam, LPARAM lParam) {
    if (m_pManager) m_pManager->SendNotify(this, type, wParam, lParam);
}

void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            break;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            break;
        case UIEVENT_TIMER:
            SendNotifyEvent(DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            break;
        case UIEVENT_SETCURSOR:
            // The skin's cursor, else the arrow.
            ::SetCursor(::LoadCursorW(nullptr, m_nCursor ? MAKEINTRESOURCEW(m_nCursor) : IDC_ARROW));
            break;
        case UIEVENT_CONTEXTMENU:
            if (IsContextMenuUsed()) SendNotifyEvent(DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            break;
        case UIEVENT_MOUSEENTER:
            // A disabled control does not become hot, yet the notification below is still sent.
            // CButtonUI returns before this point to hold back both.
            if (IsEnabled() && !m_bHot) {
                m_bHot = true;
                Invalidate();
            }
            SendNotifyEvent(DUI_MSGTYPE_MOUSEENTER);
            break;
        case UIEVENT_MOUSELEAVE:
            // Tests m_bHot and not IsEnabled, because a control disabled while hot must still lose
            // its highlight when the pointer leaves.
            if (m_bHot) {
                m_bHot = false;
                Invalidate();
            }
            SendNotifyEvent(DUI_MSGTYPE_MOUSELEAVE);
            break;
        default:
            break;
    }
}

void CControlUI::Init() {
    // Once: a subtree is initialised again each time it is added higher up.
    if (m_bInited) return;
    m_bInited = true;
    DoInit();
}

// The flags rule the control out before Proc is asked; after that Proc alone decides what is
// returned.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    return Proc(this, pData);
}

// A timer needs the manager, so before SetManager this returns false and nothing starts.
bool CControlUI::SetTimer(UINT nTimerID, UINT nElapse) {
    return m_pManager && m_pManager->SetTimer(this, nTimerID, nElapse);
}

void CControlUI::KillTimer(UINT nTimerID) {
    if (m_pManager) m_pManager->KillTimer(this, nTimerID);
}

}  // namespace DuiLib
