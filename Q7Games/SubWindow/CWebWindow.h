// A web window on the framework's web-browser control (the legacy engine)
// instead of the embedded browser engine. It writes the login cookies for
// the page before it navigates, and opens the page's new-window requests as
// further modal web windows owned by it. Exported by the client program.
//
// A web window created with CreateWebWindow deletes itself when its native
// window is destroyed.
#pragma once

#include "UIlib.h"
#include "windows.h"

#include <string>

class CFacadeBase;

class CWebWindow : public DuiLib::WindowImplBase, public DuiLib::CWebBrowserEventHandler {
public:
    // How many modal web windows may be open at once on a thread, whether
    // nested in each other or opened side by side by one page (each one runs
    // a modal loop on the stack, so a page asking again and again would
    // otherwise stack loops without end); a request beyond it is refused.
    static constexpr int kMaxNestedWindows = 8;

    CWebWindow(CFacadeBase* registry, const std::wstring& title, const std::wstring& url);
    CWebWindow(const CWebWindow& other);
    CWebWindow& operator=(const CWebWindow& other);
    ~CWebWindow() override;

    // Creates the native window owned by `parent`: caption "Web", a visible
    // pop-up dialog frame (0x96C80000), WS_EX_WINDOWEDGE, default place.
    // Null when it cannot be made (the object is then not deleted).
    HWND CreateWebWindow(HWND parent);
    // False for an empty address or without the browser control; otherwise
    // writes the login cookies (operator addresses only) and navigates.
    bool LoadUrl(const std::wstring& url);
    void SetWebTitle(const std::wstring& title);
    // Puts the window inside its parent as a child, hiding the attached control.
    void MergerWindows();
    // Makes the window top-level again, showing the attached control, and
    // posts WM_LBUTTONDOWN to the parent.
    void SeparateWindows();

    // The control shown and hidden by SeparateWindows and MergerWindows
    // (none by default; both tolerate its absence).
    void SetAttachedControl(DuiLib::CControlUI* control) { m_pAttachedControl = control; }
    DuiLib::CWebBrowserUI* GetBrowserControl() const { return m_pWebBrowser; }
    HWND GetParentWindow() const { return m_hParentWnd; }
    const std::wstring& GetTitle() const { return m_strTitle; }
    const std::wstring& GetUrl() const { return m_strUrl; }

    // WindowImplBase
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    DuiLib::CDuiString GetSkinFolder() override;
    LPCTSTR GetResourceID() const override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

    // CWebBrowserEventHandler
    // Opens the requested address in a new modal web window owned by this
    // one, then cancels the request, so that the control does not open the
    // page a second time.
    void NewWindow3(bool& cancel, DWORD dwFlags, LPCTSTR urlContext, LPCTSTR url) override;
    void NavigateComplete2(LPCTSTR url) override;
    // A page that could not be reached (the control's INET_E_* codes) shows
    // the client's own error page, with its retry, in place of the
    // control's; an HTTP status is the site's own answer and stays shown.
    void NavigateError(LPCTSTR url, int statusCode, bool& cancel) override;
    HRESULT ShowContextMenu(DWORD dwID, POINT pt) override;

private:
    CFacadeBase* m_pRegistry;
    DuiLib::CWebBrowserUI* m_pWebBrowser = nullptr;
    HWND m_hParentWnd = nullptr;
    DuiLib::CControlUI* m_pAttachedControl = nullptr;
    std::wstring m_strTitle;
    std::wstring m_strUrl;
    // Set while the native window is being made: a creation that fails
    // destroys the window, and the creator, not OnFinalMessage, then decides
    // what becomes of the object.
    bool m_bCreating = false;
};
