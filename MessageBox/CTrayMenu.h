// The tray icon's context menu. It does nothing by itself: each item posts
// 1125 (lParam 1) with the item's command index to the owner window, which
// carries the command out. "mainexit" (5) and "clearcache" (6) also close
// the menu right after posting. The menu frees itself when it closes.
#pragma once

#include "MessageBoxExport.h"

#include <UIlib.h>

class CFacadeBase;

class MESSAGEBOX_API CTrayMenu : public DuiLib::CMenuWnd {
public:
    static constexpr UINT kCommandMessage = 1125;  // WM_USER + 101
    static constexpr const wchar_t* kSkinFile = L"SkinXml\\VYLMessageBox\\TrayMenu.xml";

    CTrayMenu(HWND owner, CFacadeBase* host);

    // The command index of an item name: "systemsetting" 0, "checkupdate" 1,
    // "feedback" 2, "visitwebsite" 3, "aboutq7" 4, "mainexit" 5,
    // "clearcache" 6; -1 for any other name.
    static int CommandOf(const std::wstring& itemName);

    bool Init(DuiLib::CMenuElementUI* pOwner, DuiLib::STRINGorID xml, POINT point,
              DuiLib::CPaintManagerUI* pMainPaintManager, std::map<DuiLib::CDuiString, bool>* pMenuCheckInfo = nullptr,
              DWORD dwAlignment = DuiLib::eMenuAlignment_Left | DuiLib::eMenuAlignment_Top) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    HWND m_hOwner;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pSetting = nullptr;
    DuiLib::CControlUI* m_pUpdate = nullptr;
    DuiLib::CControlUI* m_pAbout = nullptr;
    DuiLib::CControlUI* m_pExit = nullptr;
};
