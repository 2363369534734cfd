// The main window's title menu, main menu and tray icon, and the commands
// their items post (1124, 1125) and the icon's mouse events (1126).
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "CFacadeBase.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "CSystemOperate.h"
#include "CUpdateFacade.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "GamesMainWindow/CMainMenus.h"
#include "Q7GameManager.h"
#include "WinUser.h"

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
constexpr UINT kTrayIconId = 100;
constexpr const wchar_t* kClearCacheProgram = L"JOVClearCache.exe";

}  // namespace

void CGamesManagerWindow::ShowTitleMenu() {
    CControlUI* count = m_pm.FindControl(_T("messagecount"));
    const std::wstring shown = count ? count->GetText().GetData() : std::wstring();
    POINT point{20, 70};
    ::ClientToScreen(GetHWND(), &point);
    auto* menu = new CTitleMenu(GetHWND(), shown, GetRegistry());
    // A menu that cannot be built frees itself.
    menu->Init(nullptr, CTitleMenu::kSkinFile, point, &m_pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
}

void CGamesManagerWindow::ShowMainMenu() {
    POINT point{0, 0};
    if (CControlUI* button = m_pm.FindControl(_T("mainmenubtn"))) {
        const RECT& place = button->GetPos();
        point = POINT{place.right, place.bottom + 3};
    } else {
        // A skin without the button: under the title bar's right end.
        RECT client{};
        ::GetClientRect(GetHWND(), &client);
        point = POINT{client.right, 53};
    }
    ::ClientToScreen(GetHWND(), &point);
    auto* menu = new CMainWindowMenu(GetHWND(), GetRegistry());
    menu->Init(nullptr, CMainWindowMenu::kSkinFile, point, &m_pm, nullptr, eMenuAlignment_Right | eMenuAlignment_Top);
}

void CGamesManagerWindow::OnTrayIconMessage(WPARAM iconId, LPARAM mouseMessage) {
    if (mouseMessage == WM_RBUTTONUP && iconId == kTrayIconId) {
        ::SetForegroundWindow(GetHWND());
        POINT cursor{};
        ::GetCursorPos(&cursor);
        if (auto* boxes = FacadeOf<CMessageBoxFacade>(GetRegistry())) boxes->CreateTrayMenu(GetHWND(), &m_pm, cursor);
        return;
    }
    // Whatever the icon.
    if (mouseMessage == WM_LBUTTONDBLCLK) RestoreWindow();
}

void CGamesManagerWindow::OnTitleMenuItem(WPARAM item) {
    switch (item) {
        case 1:
            // The unread count starts over once the messages are looked at.
            if (CControlUI* count = m_pm.FindControl(_T("messagecount"))) {
                count->SetText(_T("0"));
                count->SetVisible(false);
            }
            [[fallthrough]];
        case 0:
        case 2:
        case 3:
            // The account pages and the log-out come with the account commands.
            LOG_INFO(CLogger::getOutPutMsg("title menu item {}"), kTag, static_cast<int>(item));
            break;
        default:
            break;
    }
}

void CGamesManagerWindow::OnMainMenuItem(WPARAM item, LPARAM fromTray) {
    CFacadeBase* registry = GetRegistry();
    LOG_INFO(CLogger::getOutPutMsg("menu item {} (tray: {})"), kTag, static_cast<int>(item), fromTray != 0);
    switch (item) {
        case 0:
            if (auto* users = FacadeOf<CUsersFacade>(registry)) {
                RestoreWindow();
                users->CreateSettingWindow(GetHWND());
            }
            break;
        case 1:
            RestoreWindow();
            if (auto* update = FacadeOf<CUpdateFacade>(registry)) update->StartVersionNumThread(2, GetHWND());
            break;
        case 4:
            if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) {
                RestoreWindow();
                boxes->CreateAboutQ7gamesWindow(GetHWND());
            }
            break;
        case 5:
            RestoreWindow();
            ExitClient();
            break;
        case 6:
            if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) {
                if (boxes->CreateClearAcheWindow(GetHWND()) != MBR_OK) break;
                const std::wstring program = FileOps::GetCurrentDir() + kClearCacheProgram;
                CSystemOperate::RunExecute(nullptr, program.c_str(), L"Q7gamesClient");
                ::PostMessageW(GetHWND(), WM_CLOSE, 0, 0);
            }
            break;
        case 2:  // feedback
        case 3:  // the web site
        case 7:  // log out
            // These come with the account commands.
            break;
        default:
            break;
    }
}

void CGamesManagerWindow::ExitClient() {
    // The exit report comes with the account commands.
    Q7GameManager::getInstance().TerminateAllRunningGameProcessWhenExitClient();
    Close(1);
}

}  // namespace Browser
