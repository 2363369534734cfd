// The exit-full-screen bar: a 100 x 30 pop-up with the one button
// "exitfullbtn" floating over a full-screen window (its owner). A click
// sends 1158 (toggle full screen) to the owner and then hides the bar;
// losing the keyboard focus hides it too. It keeps no state and does not
// delete itself when its window is destroyed: its creator owns it.
#pragma once

#include "MessageBoxExport.h"

#include <UIlib.h>

class CFacadeBase;

class MESSAGEBOX_API CExitFullScreenWindow : public DuiLib::WindowImplBase {
public:
    static constexpr UINT kToggleFullScreenMessage = 1158;  // WM_USER + 134

    explicit CExitFullScreenWindow(CFacadeBase* host = nullptr);
    ~CExitFullScreenWindow() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    CFacadeBase* m_pHost;
};
