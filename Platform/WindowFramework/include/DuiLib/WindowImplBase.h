// A window built from a skin file: on WM_CREATE the skin is built into the
// window's paint manager (failure makes the creation fail), InitWindow runs
// and "windowinit" is reported. Control notifications arrive at Notify;
// the default handling of a "click" minimises, maximises, restores or closes
// for the controls "minbtn", "maxbtn", "restorebtn" and "closebtn".
#pragma once

#include "CPaintManagerUI.h"
#include "CWindowWnd.h"
#include "IDialogBuilderCallback.h"
#include "IQueryControlText.h"

namespace DuiLib {

class DUILIB_API WindowImplBase : public CWindowWnd,
                                  public INotifyUI,
                                  public IMessageFilterUI,
                                  public IDialogBuilderCallback,
                                  public IQueryControlText {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override = default;

    CPaintManagerUI* GetPaintManager() { return &m_pm; }
    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    virtual void OnClick(TNotifyUI& msg);

    virtual CDuiString GetSkinFolder() { return CDuiString(); }
    virtual CDuiString GetSkinFile() = 0;
    LPCTSTR GetWindowClassName() const override = 0;
    virtual LPCTSTR GetResourceID() const { return _T(""); }
    // UILIB_RESOURCE: GetSkinFile names a resource (number or name) of type
    // "xml" in the resource module instead of a file.
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    // A resource type ("XML"): when not empty, GetSkinFile names a resource
    // (number or name) of that type in the resource module.
    virtual LPCTSTR GetSkinType() { return _T(""); }
    virtual CDuiString GetZIPFileName() const { return CDuiString(); }
    // A key-down first goes here: true consumes it. Escape is consumed,
    // everything else (Return included) goes on to the controls.
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
    CControlUI* CreateControl(LPCTSTR pstrClass) override { return nullptr; }
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override { return nullptr; }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Sets the window's region when the skin has round corners.
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The skin's "sizebox" edges (HTLEFT..HTBOTTOMRIGHT, when resizable and
    // not maximised), its "caption" (HTCAPTION, except over a control that
    // takes the pointer), else HTCLIENT.
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Limits from the skin's "mininfo" and "maxinfo"; maximised, the work area.
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDblClk(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LONG GetStyle();
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Shows "maxbtn" or "restorebtn" as the zoomed state says.
    void UpdateCaptionButtons();

protected:
    LRESULT HandleWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

    CPaintManagerUI m_pm;
};

}  // namespace DuiLib
