// A layout control that stands in for a native child window (the window of
// an embedded browser): wherever the layout puts the control, the window is
// moved; when the control is shown or hidden, directly or because a parent
// (a tab page) is, the window is shown or hidden with it. The control does
// not own the window: destroying the control leaves the window alone.
//
// Skins create it with the element name "WindowUI"; every window that uses
// it makes it in its control-creation callback.
#pragma once

#include "UIlib.h"
#include "windows.h"

class CWindowUI : public DuiLib::CControlUI {
public:
    static constexpr const wchar_t* kClassName = L"WindowUI";

    // `hosted` may be null: a control that hosts nothing.
    explicit CWindowUI(HWND hosted = nullptr);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    HWND GetHostedWindow() const { return m_hWnd; }
    void SetHostedWindow(HWND hosted) { m_hWnd = hosted; }

    // The control's own positioning, then the hosted window is moved onto
    // the rectangle (widths and heights never below 0) without changing its
    // z-order or activating it.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // The control's own operation, then the hosted window is shown normally
    // or hidden.
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;

private:
    void ShowHosted(bool show);

    HWND m_hWnd;
};
