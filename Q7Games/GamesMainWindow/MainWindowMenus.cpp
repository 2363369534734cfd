// The main window's title menu, main menu and tray icon, and the commands
// their items post (1124, 1125) and the icon's mouse events (1126).
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CHttpEncoder.h"
#include "CLoginFacade.h"
#include "CSettings.h"
#include "ShellAPI.h"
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
    // Under the head picture, which opens it, its left edge under the
    // picture's; a skin without the picture keeps the menu at the left.
    POINT point{20, 70};
    if (CControlUI* picture = m_pm.FindControl(_T("titlepicbtn")); picture && picture->IsVisible()) {
        const RECT& place = picture->GetPos();
        point = POINT{place.left, place.bottom + 3};
    }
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
    if (!FacadeOf<CLoginFacade>(GetRegistry())) return;
    switch (item) {
        case 0:
            OpenTabbedPage(CSettings::GetW(L"AccountPage"));
            break;
        case 1:
            // The unread count starts over once the messages are looked at.
            if (CControlUI* count = m_pm.FindControl(_T("messagecount"))) {
                count->SetText(_T("0"));
                count->SetVisible(false);
            }
            OpenTabbedPage(CSettings::GetW(L"MessagesPage"));
            break;
        case 2:
            OpenTabbedPage(CSettings::GetW(L"OrdersPage"));
            break;
        case 3: {
            // The title menu's exit logs out.
            ExitRequest request;
            request.useLoginId = true;
            request.logOut = true;
            ExitClient(request);
            break;
        }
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
        case 2:
            RestoreWindow();
            ShowFeedbackWindow();
            break;
        case 3:
            if (FacadeOf<CLoginFacade>(registry)) {
                const std::string corporate = CCharacterConversion::GetUtf8FromeUnicode(CSettings::GetW(L"CorporateSite"));
                const std::wstring address =
                    ClientLoginAddress("&to_url=" + Ryeol::CHttpEncoderA::Encode(corporate.c_str(), true));
                // The address carries the auth text: it is not logged.
                if (!address.empty()) ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            }
            break;
        case 4:
            if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) {
                RestoreWindow();
                boxes->CreateAboutQ7gamesWindow(GetHWND());
            }
            break;
        case 5: {
            RestoreWindow();
            ExitRequest request;
            request.useLoginId = true;
            ExitClient(request);
            break;
        }
        case 6:
            if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) {
                if (boxes->CreateClearAcheWindow(GetHWND()) != MBR_OK) break;
                std::wstring folder = FileOps::GetCurrentDir();
                if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
                const std::wstring program = folder + kClearCacheProgram;
                // A bare name (no program folder) would be looked up in the
                // working folder and the search path: not started.
                if (folder.empty() || !CSystemOperate::RunExecute(nullptr, program.c_str(), L"Q7gamesClient")) {
                    // Closing now would lose the client and clear nothing:
                    // the client stays, and the user is told.
                    LOG_WARN(CLogger::getOutPutMsg("the cache cleaner {} could not be started"), kTag,
                             CCharacterConversion::GetUtf8FromeUnicode(program));
                    CResourceManager& texts = CResourceManager::GetInstance();
                    boxes->CreateMessageBoxWindow(MBT_ERROR, texts.GetText(_T("id_note")).GetData(),
                                                  texts.GetText(_T("id_clear_cache_failed")).GetData(), GetHWND());
                    break;
                }
                // The cleaner needs the client gone to clear the browser's files.
                ::PostMessageW(GetHWND(), WM_CLOSE, 0, 0);
            }
            break;
        case 7: {
            ExitRequest request;
            request.useLoginId = true;
            request.logOut = true;
            ExitClient(request);
            break;
        }
        default:
            break;
    }
}

}  // namespace Browser
