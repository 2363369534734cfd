// The about box: the client's version and a link to the account site's home
// page (address 5 of the resource facade). Modal over the main window; the
// message box facade keeps at most one open.
#pragma once

#include "MessageBoxExport.h"

#include <UIlib.h>

#include <string>

class CFacadeBase;

class MESSAGEBOX_API CAboutQ7gamesWindow : public DuiLib::WindowImplBase {
public:
    explicit CAboutQ7gamesWindow(CFacadeBase* host);
    ~CAboutQ7gamesWindow() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    // Return presses the default button, Escape the cancel or close button.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    // The home page the link opens: address 5 of the resource facade, or the
    // fixed home page without one.
    std::wstring HomePage();

private:
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pVersion = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
    DuiLib::CControlUI* m_pLink = nullptr;
};
