// Base of every control of a skin. Keeps the parsed attributes (name, texts,
// state, geometry, colours, images, font) so that a drawing backend can be
// added later, reports user actions as notifications through its paint
// manager, and resolves "id_" texts through the text resource manager.
#pragma once

#include "CDuiString.h"
#include "CEventSource.h"
#include "TNotifyUI.h"

#include <map>

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;

typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

class DUILIB_API CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR pstrName);
    virtual LPCTSTR GetClass() const;
    // The control as the named interface ("Control", "Button", ...), or null.
    virtual LPVOID GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const;

    // What a user's click does: false when the control is hidden or disabled.
    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const;

    // Text. A text that is a text id ("id_...") shows the value of the current
    // language; the id is kept and resolved again when the language changes.
    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR pstrText);
    CDuiString GetTextId() const { return m_sTextId; }
    virtual CDuiString GetToolTip() const;
    virtual void SetToolTip(LPCTSTR pstrText);
    CDuiString GetToolTipId() const { return m_sToolTipId; }
    // Resolves the text ids of this control (and its children) again.
    virtual void ReloadText();

    // Colours and images (ARGB; images as the skin's image description).
    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD dwBackColor);
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD dwColor) { m_dwBorderColor = dwColor; }
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int nSize) { m_nBorderSize = nSize; }
    CDuiString GetBkImage() const { return m_sBkImage; }
    void SetBkImage(LPCTSTR pStrImage);
    CDuiString GetForeImage() const { return m_sForeImage; }
    void SetForeImage(LPCTSTR pStrImage) { m_sForeImage = pStrImage; }

    // Geometry.
    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE szXY);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const { return m_cxyMin.cx; }
    virtual void SetMinWidth(int cx) { m_cxyMin.cx = cx; }
    virtual int GetMaxWidth() const { return m_cxyMax.cx; }
    virtual void SetMaxWidth(int cx) { m_cxyMax.cx = cx; }
    virtual int GetMinHeight() const { return m_cxyMin.cy; }
    virtual void SetMinHeight(int cy) { m_cxyMin.cy = cy; }
    virtual int GetMaxHeight() const { return m_cxyMax.cy; }
    virtual void SetMaxHeight(int cy) { m_cxyMax.cy = cy; }
    virtual bool IsFloat() const { return m_bFloat; }
    virtual void SetFloat(bool bFloat = true) { m_bFloat = bFloat; }
    // The size the control asks of its layout (fixed sizes; 0 = take a share).
    virtual SIZE EstimateSize(SIZE szAvailable);

    // State.
    virtual bool IsVisible() const;  // own flag and that of every parent
    virtual bool IsOwnVisible() const { return m_bVisible; }
    virtual void SetVisible(bool bVisible = true);
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const { return m_bMouseEnabled; }
    virtual void SetMouseEnabled(bool bEnable = true) { m_bMouseEnabled = bEnable; }
    virtual bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
    virtual void SetKeyboardEnabled(bool bEnable = true) { m_bKeyboardEnabled = bEnable; }
    virtual bool IsFocused() const;
    virtual void SetFocus();
    // Sets the focus flag only (the paint manager keeps which control has it).
    void SetFocusedFlag(bool bFocused) { m_bFocused = bFocused; }
    virtual bool IsContextMenuUsed() const { return m_bMenuUsed; }
    virtual void SetContextMenuUsed(bool bMenuUsed) { m_bMenuUsed = bMenuUsed; }

    // Rich events: a control that asks for every pointer event (kept for
    // controls that track hover and press themselves).
    bool IsRichEvent() const { return m_bRichEvent; }
    void SetRichEvent(bool bEnable) { m_bRichEvent = bEnable; }

    // Pointer states the drawing shows: hot while the pointer is over the
    // control, pushed while a button press that began on it is held.
    bool IsHot() const { return m_bHot; }
    void SetHot(bool bHot) { m_bHot = bHot; }
    bool IsPushed() const { return m_bPushed; }
    void SetPushed(bool bPushed) { m_bPushed = bPushed; }

    // Drawing: DoPaint draws the control's part inside rcPaint through the
    // hooks below (background colour, background image, the image of its
    // state, text, border), then its children. A device context with no
    // cairo context behind it (no display) draws nothing.
    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);
    // The colour after the window's colour adjustment (none here).
    DWORD GetAdjustColor(DWORD dwColor) const { return dwColor; }

    // Caller data.
    virtual CDuiString GetUserData() const { return m_sUserData; }
    virtual void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
    virtual UINT_PTR GetTag() const { return m_pTag; }
    virtual void SetTag(UINT_PTR pTag) { m_pTag = pTag; }
    int GetFont() const { return m_iFont; }
    void SetFont(int index) { m_iFont = index; }
    // Cursor id (IDC_* number; 0 = default arrow).
    int GetCursor() const { return m_nCursor; }
    void SetCursor(int nCursor) { m_nCursor = nCursor; }

    // Attributes as written in the skin ("name", "value"). Known ones change
    // the control's state; every one is kept and readable with GetAttribute.
    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    CDuiString GetAttribute(LPCTSTR pstrName) const;
    bool HasAttribute(LPCTSTR pstrName) const;
    // A list of the form name="value" name2="value2".
    CControlUI* ApplyAttributeList(LPCTSTR pstrList);
    void AddCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);
    CDuiString GetCustomAttribute(LPCTSTR pstrName) const;

    // Handlers attached by window code. OnNotify gets every notification this
    // control sends (a TNotifyUI*) before the window's notifiers; OnEvent gets
    // every event (a TEventUI*) before the control handles it. A false answer
    // stops the notification or event there.
    CEventSource OnNotify;
    CEventSource OnEvent;

    // Events and life.
    void Event(TEventUI& event) {
        if (OnEvent(&event)) DoEvent(event);
    }
    virtual void DoEvent(TEventUI& event);
    virtual void Init();
    virtual void DoInit() {}
    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);
    // Repaint requests: the control's rectangle (its parent's for a change
    // of layout) is invalidated in the window.
    virtual void NeedUpdate();
    virtual void NeedParentUpdate();
    virtual void Invalidate();
    bool IsUpdateNeeded() const { return false; }
    // Timers of this control: each tick is a "timer" notification (wParam: id).
    bool SetTimer(UINT nTimerID, UINT nElapse);
    void KillTimer(UINT nTimerID);

    // Parses "#AARRGGBB", "0xAARRGGBB" or "AARRGGBB" (a missing alpha is opaque).
    static DWORD ParseColor(LPCTSTR pstrValue);
    // Parses "l,t,r,b" (missing values are 0).
    static RECT ParseRect(LPCTSTR pstrValue);
    static bool ParseBool(LPCTSTR pstrValue);

protected:
    // Text ids resolved through the current language (the text if not an id).
    static CDuiString ResolveText(CPaintManagerUI* pManager, const CDuiString& sId);
    static bool IsTextId(LPCTSTR pstrText);
    void SendNotifyEvent(LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    CDuiString m_sName;
    CDuiString m_sText;       // shown text
    CDuiString m_sTextId;     // text id when the text came from one
    CDuiString m_sToolTip;
    CDuiString m_sToolTipId;
    CDuiString m_sUserData;
    UINT_PTR m_pTag = 0;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bMenuUsed = false;
    bool m_bInited = false;
    bool m_bRichEvent = false;
    bool m_bHot = false;
    bool m_bPushed = false;
    RECT m_rcItem{};
    RECT m_rcPadding{};
    SIZE m_cXY{};
    SIZE m_cxyFixed{};
    SIZE m_cxyMin{};
    SIZE m_cxyMax{9999, 9999};
    DWORD m_dwBackColor = 0;
    DWORD m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    CDuiString m_sBkImage;
    CDuiString m_sForeImage;
    int m_iFont = -1;
    int m_nCursor = 0;
    std::map<std::wstring, std::wstring> m_attributes;
    std::map<std::wstring, std::wstring> m_customAttributes;
};

}  // namespace DuiLib
