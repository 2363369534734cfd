// The main window's two title-bar menus. Neither acts by itself: each item
// posts one command to the main window, which carries it out.
//   CTitleMenu (the head picture's menu): 1124 with 0 account, 1 messages,
//     2 orders, 3 exit; the messages item shows the unread count as a badge.
//   CMainWindowMenu (the menu button's menu): 1125 (lParam 0) with 0
//     settings, 1 version check, 2 feedback, 3 web site, 4 about, 6 clear
//     cache, 7 log out (1, 2 and 3 are hidden in the shipped skin).
// Both free themselves when they close.
#pragma once

#include "UIlib.h"
#include "windows.h"

#include <string>

class CFacadeBase;

namespace Browser {

class CTitleMenu : public DuiLib::CMenuWnd {
public:
    static constexpr UINT kCommandMessage = 1124;  // WM_USER + 100
    static constexpr const wchar_t* kSkinFile = L"SkinXml\\GamesMainWindow\\TitleMenu.xml";

    CTitleMenu(HWND owner, std::wstring messageCount, CFacadeBase* host);

    // The badge text for a stored count: the count itself for 1 to 99, "..."
    // above 99; empty (no badge) for 0, a negative count or no number.
    static std::wstring BadgeText(const std::wstring& count);
    // The command of an item; -1 for any other name.
    static int CommandOf(const std::wstring& itemName);

    bool Init(DuiLib::CMenuElementUI* pOwner, DuiLib::STRINGorID xml, POINT point,
              DuiLib::CPaintManagerUI* pMainPaintManager, std::map<DuiLib::CDuiString, bool>* pMenuCheckInfo = nullptr,
              DWORD dwAlignment = DuiLib::eMenuAlignment_Left | DuiLib::eMenuAlignment_Top) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    HWND m_hOwner;
    std::wstring m_strMessageCount;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pBadge = nullptr;
};

class CMainWindowMenu : public DuiLib::CMenuWnd {
public:
    static constexpr UINT kCommandMessage = 1125;  // WM_USER + 101
    static constexpr const wchar_t* kSkinFile = L"SkinXml\\GamesMainWindow\\MainMenu.xml";

    CMainWindowMenu(HWND owner, CFacadeBase* host);

    // The command of an item; -1 for any other name.
    static int CommandOf(const std::wstring& itemName);

    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    HWND m_hOwner;
    CFacadeBase* m_pHost;
};

}  // namespace Browser
