// The controls of one native window: their tree, names, option groups,
// focus, timers and notifications; and, process-wide, where skins come from
// (a folder, a zip file, or zip bytes held in memory).
//
// A paint manager and its controls belong to the thread of its window; every
// notification is delivered on that thread.
#pragma once

#include "CControlUI.h"
#include "IMessageFilterUI.h"
#include "INotifyUI.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace DuiLib {

struct TFontInfo {
    CDuiString sFontName;
    int iSize = 0;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
};

class DUILIB_API CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // ---- process set-up -------------------------------------------------
    static HINSTANCE GetInstance();
    static void SetInstance(HINSTANCE hInst);
    // The folder of the executable, with a trailing separator.
    static CDuiString GetInstancePath();
    static CDuiString GetCurrentPath();
    static HINSTANCE GetResourceDll();
    static void SetResourceDll(HINSTANCE hInst);
    static CDuiString GetResourcePath();
    static void SetResourcePath(LPCTSTR pStrPath);
    static int GetResourceType();
    static void SetResourceType(int nType);
    // Zip bytes (copied): the skin archive. False (and the previous archive
    // is dropped) when the bytes are not a readable zip. Passwords are not
    // supported: a non-empty one fails.
    static bool SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password = nullptr);
    // A zip file, relative to the resource path unless absolute.
    static bool SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false, LPCTSTR password = nullptr);
    static CDuiString GetResourceZip();
    static bool IsCachedResourceZip();
    // Reads a skin resource (a "\" or "/" separated relative name) from the
    // archive when one is set, else from the resource path. Names compare
    // without regard to case inside the archive.
    static bool LoadResourceFile(LPCTSTR pstrName, std::string& content, LPCTSTR pstrFolder = nullptr);
    // Runs the thread's message loop until WM_QUIT.
    static void MessageLoop();
    static bool TranslateMessage(const MSG* pMsg);
    // Drops the skin archive and the process-wide state (texts stay loaded).
    static void Term();

    // ---- one window ------------------------------------------------------
    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    CDuiString GetName() const { return m_sName; }
    // Makes pControl the root (the previous root is destroyed).
    bool AttachDialog(CControlUI* pControl);
    CControlUI* GetRoot() const { return m_pRoot; }
    // Registers the names (and option groups) of a subtree added to this window.
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    // Forgets a control that is being removed (names, groups, focus, timers).
    void ReapObjects(CControlUI* pControl);
    void RenameControl(CControlUI* pControl, const CDuiString& oldName);
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
    std::vector<CControlUI*> FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass);
    // The window is gone: timers, queued notifications and the registration
    // go; the control tree too when bDestroyRoot (else it stays readable
    // until the paint manager itself goes).
    void TermWindow(bool bDestroyRoot);

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    CControlUI* GetFocus() const { return m_pFocus; }
    // Moves the focus ("killfocus" to the old, "setfocus" to the new control).
    void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
    // The control under the pointer: mouse-leave to the old, mouse-enter to the new.
    CControlUI* GetHover() const { return m_pHover; }
    void SetHover(CControlUI* pControl);
    // The deepest visible, pointer-enabled control at a client point (the
    // last drawn first, floating controls before the others), or null.
    CControlUI* FindControl(POINT pt) const;
    // The control a pointer press at pt acts on: the deepest control or the
    // nearest parent of it that takes the pointer (a plain label inside a
    // list item gives the item). Null when that control is disabled.
    CControlUI* FindPointerTarget(POINT pt) const;
    // The control a left press is held on (pushed, pointer captured), or null.
    CControlUI* GetPressed() const { return m_pEventClick; }
    // Moves the focus to the next (or previous) control in tab order: the
    // visible, enabled, keyboard-enabled tab stops in skin order, wrapping.
    bool SetNextTabControl(bool bForward = true);

    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Delivers at once, or (bAsync) after the current message, on this thread.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);

    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Pointer messages (WM_MOUSEMOVE, WM_MOUSELEAVE, button presses and
    // releases, WM_MOUSEWHEEL, WM_CAPTURECHANGED), keys, characters and timers
    // go to the controls; true when handled. Tab and Shift+Tab move the focus.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // ---- window attributes of the skin ("Window" element) -----------------
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    CDuiString GetWindowAttribute(LPCTSTR pstrName) const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT GetSizeBox() const { return m_rcSizeBox; }
    void SetSizeBox(RECT rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(RECT rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
    void AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    const TFontInfo* GetFontInfo(int id) const;
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    CDuiString GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    // The control tree's layout changed (a control shown, hidden, added or
    // resized itself): it is laid out again before the next paint.
    void NeedUpdate();
    // Invalidates the whole window.
    void Invalidate();

    // Frees a record the framework handed out with a message (the MenuCmd of
    // WM_MENUCLICK). False, and nothing done, for any other pointer or one
    // already freed, so a record can never be freed twice.
    static bool DeletePtr(void* ptr);

    // Resolves every text id of this window again (language switch).
    void ReloadText();
    // The paint manager of a window of this process, or null.
    static CPaintManagerUI* FromWindow(HWND hWnd);

    // ---- drawing ------------------------------------------------------------
    // Invalidates part of the window (client coordinates).
    void Invalidate(const RECT& rcItem);
    // Draws the control tree's part inside rcPaint into any device context
    // (a window's, an image's for previews and tests).
    void Render(HDC hDC, const RECT& rcPaint);
    // WM_PAINT: draws the window's invalid part; false when there is no
    // window to paint.
    bool PaintWindow();

private:
    void DeliverNotify(TNotifyUI& Msg);
    void RegisterNames(CControlUI* pControl);
    bool HandlePointer(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void CancelPress();

    HWND m_hWndPaint = nullptr;
    CDuiString m_sName;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pHover = nullptr;
    unsigned m_pointerLeaves = 0;  // WM_MOUSELEAVE seen so far
    CControlUI* m_pEventClick = nullptr;
    bool m_bUpdateNeeded = false;
    int m_nWheelRest = 0;  // wheel delta short of a notch, kept for the next turn
    std::multimap<std::wstring, CControlUI*> m_names;
    std::map<std::wstring, std::vector<CControlUI*>> m_optionGroups;
    struct TimerInfo {
        CControlUI* pSender;
        UINT nLocalID;
        UINT_PTR uWinTimer;
    };
    std::vector<TimerInfo> m_timers;
    UINT_PTR m_uNextTimerID = 0x1000;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preFilters;
    std::vector<IMessageFilterUI*> m_filters;
    std::deque<TNotifyUI> m_asyncNotify;
    std::map<std::wstring, std::wstring> m_windowAttributes;
    std::map<int, TFontInfo> m_fonts;
    std::map<std::wstring, std::wstring> m_defaultAttributes;
    SIZE m_szInitWindowSize{};
    RECT m_rcSizeBox{};
    RECT m_rcCaption{};
    SIZE m_szMinWindow{};
    SIZE m_szMaxWindow{};
    SIZE m_szRoundCorner{};
    int m_nNotifyDepth = 0;
};

}  // namespace DuiLib
