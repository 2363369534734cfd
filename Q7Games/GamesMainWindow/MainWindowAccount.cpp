// The main window's account commands: the close flow (hide to the tray or
// exit), exit, log out and restart, and what the account requests report
// back to the title bar (greeting, head picture, level, message badge).
//
// The title bar's account controls are optional ("titlepicbtn" the head
// picture, "greetingarea" with "greetinglabel", "userlevel", "messagecount"):
// the shipped skin has none, and a handler only skips the update of a
// control that is missing.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "App/CProcessApp.h"
#include "CCharacterConversion.h"
#include "CEventReportThread.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CUpdateFacade.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CGetHeadPictureThread.h"
#include "GamesMainWindow/CExitMessageBox.h"
#include "GamesMainWindow/CWebTabBar.h"
#include "Q7GameManager.h"
#include "ShellAPI.h"
#include "WinBase.h"
#include "WinUser.h"
#include "tagUserSetting.h"

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
constexpr const wchar_t* kClientProgram = L"JOVClient.exe";
// The name the start-up takes to be the single client.
constexpr const wchar_t* kInstanceMutexName = CProcessApp::kInstanceMutexName;

std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).GetData(); }

}  // namespace

// ---- closing, exit and restart ----------------------------------------------------------

void CGamesManagerWindow::ShowExitPrompt() {
    auto* users = FacadeOf<CUsersFacade>(GetRegistry());
    if (!users) return;
    const std::wstring userId = users->GetUserUId();
    tagUserSetting setting;
    if (!users->GetUserSetting(userId.c_str(), &setting)) {
        // No settings to go by: the window closes, without an exit report.
        ExitClient(ExitRequest());
        return;
    }
    if (setting.ExitDisplay != 1) {
        CExitMessageBox prompt(GetRegistry());
        if (prompt.ShowPrompt(GetHWND()) != 1) return;  // cancelled: nothing changes
        // The prompt stored the user's choice.
        if (!users->GetUserSetting(userId.c_str(), &setting)) return;
    }
    if (setting.CloseStyle == 1) {
        ExitRequest request;
        request.userId = userId;
        request.userName = setting.UserName;
        ExitClient(request);
        return;
    }
    // Hidden: the client stays in the tray.
    ::ShowWindow(GetHWND(), SW_HIDE);
}

void CGamesManagerWindow::ExitClient(const ExitRequest& request) {
    Q7GameManager::getInstance().TerminateAllRunningGameProcessWhenExitClient();
    std::wstring userId;
    bool report = false;
    if (request.useLoginId) {
        if (auto* login = FacadeOf<CLoginFacade>(GetRegistry())) {
            userId = login->GetUId();
            report = true;
        }
    } else if (!request.userId.empty() && !request.userName.empty()) {
        userId = request.userId;
        report = true;
    }
    if (report) (new CEventReportThread(L"exit", userId))->Start(true);
    if (request.logOut) {
        RestartClient(false);
        return;
    }
    Close(1);
}

bool CGamesManagerWindow::RestartClient(bool keepLogin) {
    CFacadeBase* registry = GetRegistry();
    if (!keepLogin) {
        auto* users = FacadeOf<CUsersFacade>(registry);
        auto* login = FacadeOf<CLoginFacade>(registry);
        // The next start must not log in by the stored token.
        if (users && login) users->SetUserSetting(login->GetUId().c_str(), L"LoginToken", L"");
    }
    const wchar_t* arguments = keepLogin ? L"-R Restart" : L"-R Restart -CanNotAutoLogin";
    // The new client must not take itself for a second one.
    auto* games = FacadeOf<CGamesMainFacade>(registry);
    if (games && games->GetInstanceMutex()) {
        ::CloseHandle(games->GetInstanceMutex());
        games->SetInstanceMutex(nullptr);
    }
    std::wstring folder = FileOps::GetCurrentDir();
    // Without the program folder a bare name would start whatever the
    // working folder or the search path holds: that counts as not started.
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
    const std::wstring program = folder + kClientProgram;
    HINSTANCE started = folder.empty()
                            ? nullptr
                            : ::ShellExecuteW(nullptr, L"open", program.c_str(), arguments, nullptr, SW_SHOW);
    if (reinterpret_cast<INT_PTR>(started) <= 32) {
        LOG_ERROR(CLogger::getOutPutMsg("the client could not be restarted: {} did not start"), kTag,
                  CCharacterConversion::GetUtf8FromeUnicode(program));
        // This client goes on: it is the single one again.
        if (games) games->SetInstanceMutex(::CreateMutexW(nullptr, FALSE, kInstanceMutexName));
        RestoreWindow();
        if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry))
            boxes->CreateMessageBoxWindow(MBT_ERROR, Text(L"id_note"), Text(L"id_restart_failed"), GetHWND());
        return false;
    }
    LOG_INFO(CLogger::getOutPutMsg("the client restarts ({})"), kTag, keepLogin ? "logged in" : "logged out");
    Q7GameManager::getInstance().TerminateAllRunningGameProcessWhenExitClient();
    Close(1);
    return true;
}

// ---- what the account requests report ---------------------------------------------------

void CGamesManagerWindow::OnUserInfoReady() {
    auto* games = FacadeOf<CGamesMainFacade>(GetRegistry());
    if (!games) return;
    const UserInfoRecord info = games->GetUserInfo();
    if (!info.name.empty()) {
        const std::wstring greeting = Text(L"id_hi") + L", " + info.name;
        if (CControlUI* area = m_pm.FindControl(_T("greetingarea")))
            area->SetFixedWidth(8 * static_cast<int>(CCharacterConversion::GetAnsiFromeUnicode(greeting).size()));
        if (CControlUI* label = m_pm.FindControl(_T("greetinglabel"))) label->SetText(greeting.c_str());
    }
    if (!info.userImg.empty()) (new CGetHeadPictureThread(GetRegistry(), info.userImg, GetHWND()))->Start(true);
}

void CGamesManagerWindow::OnHeadPictureReady() {
    // Empty for an account id that is not plain: it never becomes a path.
    const std::wstring path = CGetHeadPictureThread::PicturePath(GetRegistry());
    if (path.empty() || !FileOps::FileExist(path.c_str())) return;
    if (CControlUI* picture = m_pm.FindControl(_T("titlepicbtn"))) {
        picture->SetBkImage(path.c_str());
        picture->Invalidate();
    }
}

void CGamesManagerWindow::OnLevelReady() {
    auto* login = FacadeOf<CLoginFacade>(GetRegistry());
    if (!login) return;
    const CResponseParams reply = login->GetHttpResponse();
    if (!reply.success && reply.code != 200) return;
    int level = 0;
    if (CResponseParams::GetDataValue(reply.data, "level", level)) {
        const std::wstring text = L"Lvl. " + std::to_wstring(level);
        if (CControlUI* label = m_pm.FindControl(_T("userlevel"))) {
            label->SetFixedWidth(7 * static_cast<int>(text.size()));
            label->SetText(text.c_str());
        }
    }
    std::wstring vipName;
    CResponseParams::GetDataValue(reply.data, "vip_name", vipName);
    login->SetLevelInfo(level, CCharacterConversion::GetUtf8FromeUnicode(vipName));
}

std::wstring CGamesManagerWindow::BadgeText(int count) {
    if (count < 1) return {};
    return count > 98 ? std::wstring(L"...") : std::to_wstring(count);
}

void CGamesManagerWindow::SetBadgeCount(int count) {
    const std::wstring text = BadgeText(count);
    if (text.empty()) return;
    if (CControlUI* badge = m_pm.FindControl(_T("messagecount"))) {
        badge->SetText(text.c_str());
        badge->SetVisible(true);
    }
}

void CGamesManagerWindow::ShowUserGuide(int step) {
    auto* boxes = FacadeOf<CMessageBoxFacade>(GetRegistry());
    if (!boxes) return;
    switch (step) {
        case 100:
            boxes->CreateUserGuideWindow(POINT{75, 40}, 2, GetHWND());
            break;
        case 101:
            boxes->CreateUserGuideWindow(POINT{10, 90}, 4, GetHWND());
            break;
        case 102: {
            RECT client{};
            ::GetClientRect(GetHWND(), &client);
            boxes->CreateUserGuideWindow(POINT{client.right - 20, client.top + 50}, 8, GetHWND());
            break;
        }
        default:
            break;
    }
}

void CGamesManagerWindow::OnSwitchAccount(const wchar_t* gameAddress, const wchar_t* userName) {
    auto* login = FacadeOf<CLoginFacade>(GetRegistry());
    if (!login) return;
    const CResponseParams reply = login->GetHttpResponse();
    if (!reply.success && reply.code == 0) return;  // no reply held
    ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    const std::wstring address = gameAddress ? gameAddress : L"";
    const std::wstring user = userName ? userName : L"";
    if (_RESULTDATA* account = login->FindAccountData(user.c_str()))
        OpenWebTab(address, user, account->cookies, address);
}

void CGamesManagerWindow::OnPrivilegeMenu(WPARAM which) {
    std::wstring root = CSettings::GetW(L"PlatformSite");
    while (!root.empty() && root.back() == L'/') root.pop_back();
    std::wstring address;
    if (which == 0) address = root + L"/user/?ac=privilegeRecord";
    if (which == 1) address = root + L"/user/?ac=userPacks";
    OpenTabbedPage(address);
}

void CGamesManagerWindow::OnUpdateRequest() {
    // The update prompt reads the reply the check stored in the facade.
    if (auto* update = FacadeOf<CUpdateFacade>(GetRegistry())) update->StartUpdateWindow(GetHWND());
}

void CGamesManagerWindow::SetOptionVisible(WPARAM which, LPARAM show) {
    // The skin names the two options; a skin without them makes this a no-op.
    const wchar_t* name = which == 1 ? L"option1" : which == 2 ? L"option2" : nullptr;
    if (!name) return;
    if (CControlUI* option = m_pm.FindControl(name)) option->SetVisible(show == 1);
}

void CGamesManagerWindow::OpenSmallNumberLogin() {
    std::wstring address;
    if (auto* strip = GetWebTabBar())
        if (WebTabInfo* tab = CWebTabBar::RecordOf(strip->GetCurrentTab())) address = tab->address;
    if (auto* login = FacadeOf<CLoginFacade>(GetRegistry())) login->CreateSmallNumberLoginWindow(address.c_str(), GetHWND());
}

}  // namespace Browser
