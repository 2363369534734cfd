// A control that hosts a native window: the window follows the control's
// position and visibility. The control does not own the window.
#pragma once

#include "CControlUI.h"

namespace DuiLib {

class DUILIB_API CWindowUI : public CControlUI {
public:
    explicit CWindowUI(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    HWND GetHWND() const { return m_hWnd; }
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach() { HWND h = m_hWnd; m_hWnd = nullptr; return h; }
    // Moves the hosted window onto the rectangle (no z-order change, no activation).
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // Show normally or hide the hosted window with the control.
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;

protected:
    HWND m_hWnd = nullptr;
};

}  // namespace DuiLib
