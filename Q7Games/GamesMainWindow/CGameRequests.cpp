// The main window's game-centre requests (see the header).
#include "GamesMainWindow/CGameRequests.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/ClientGameText.h"

#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CUsersFacade.h"
#include "ClientConfigManager.h"
#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CGetHeadPictureThread.h"
#include "GameCenter/CGetUserInfoThread.h"
#include "GameCenter/EventReportThread.h"
#include "GameCenter/GetGameLoginInfoThread.h"
#include "GameCenter/GetPayTokenThread.h"
#include "GameCenter/LogintReportThread.h"
#include "GameCenter/OnlinePointTaskReportThread.h"
#include "JsonCppText.h"
#include "JsonText.h"
#include "LanguageManager.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "CSettings.h"
#include "FileOps.h"

#include "GameCenter/CGetGameDetailThread.h"
#include "GameCenter/CUpdateGameListThread.h"

#include <jsoncpp/json/json.h>

#include <exception>

using namespace DuiLib;

namespace Browser {

namespace {

// Text from the bridge's JSON and the language code are UTF-8, while the payment parameters take
// wide text.
std::wstring Wide(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// Copies the text into a std::wstring, so it stays valid after the object returned by GetText is
// gone.
std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).GetData(); }

// A member that ReadInt cannot read gives 0, so a caller cannot tell it from a real 0.
int IntOf(const Json::Value& object, const char* name) {
    int32_t value = 0;
    return CGameCenterRequest::ReadInt(object, name, value) ? value : 0;
}

// As with IntOf, an unreadable member gives a plain default, here the empty string, and no error.
std::string TextOf(const Json::Value& object, const char* name) {
    std::string value;
    return CGameCenterRequest::ReadText(object, name, value) ? value : std::string();
}

// The installed game's version code, "-1" for a game without a local record.
int LocalVersionCode(int gameId) {
    return Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId).version_code;
}

}  // namespace

CFacadeBase* CGameRequests::Registry() const { return m_window.GetRegistry(); }

// Read from the window at each call, not stored: the handle exists only once the native window has
// been created.
HWND CGameRequests::Hwnd() const { return m_window.GetHWND(); }

// Gives null when the skin has no control of that name, so callers test the result before using
// it.
CControlUI* CGameRequests::FindControl(const wchar_t* name) const { return m_window.m_pm.FindControl(name); }

// ---- requests the window starts ---------------------------------------------------------

void CGameRequests::StartGameLoginInfoRequest(int gameId) {
    (new GetGameLoginInfoThread(Registry(), std::to_wstring(gameId), Hwnd()))->Start(true);
}

// The action is "game_login_init" when a game initialises, kLogin after a reported login and kOpen
// after a successful start. The version is the caller's and may be -1 for a game without a local
// record.
void CGameRequests::SendGameEvent(int gameId, int gameVersion, const char* action) {
    EventReportThread::Send(Registry(), Hwnd(), gameId, gameVersion, action);
}

// Operation 1 is sent after a successful start or pre-registration, and 0 when a taken-down game
// is removed.
void CGameRequests::UpdateUserGameList(int gameId, int operation) {
    (new CUpdateGameListThread(Registry(), std::wstring(), Hwnd(), std::to_wstring(gameId), operation))
        ->Start(true);
}

void CGameRequests::StartOnlineTimeReport(int gameId) {
    (new OnlinePointTaskReportThread(gameId, Registry(), Hwnd()))->Start(true);
}

// ---- game bridge actions ----------------------------------------------------------------

void CGameRequests::OnPayAction(const Json::Value& action) {
    PayTokenParams params;
    params.gameId = IntOf(action, "game_id");
    params.isSub = IntOf(action, "is_sub");
    params.type = IntOf(action, "type");
    params.goodsId = Wide(TextOf(action, "goods_id"));
    params.role = Wide(TextOf(action, "role"));
    params.roleId = Wide(TextOf(action, "roleid"));
    params.extraInfo = Wide(TextOf(action, "extraInfo"));
    // Language and version come from the client itself; the action is not asked for them.
    params.language = Wide(LanguageManager::GetInstance().GetCurrentLanguageJOVCode());
    // Looked up by params.gameId, so this must stay below the line that fills it.
    params.versionCode = Q7GameManager::getInstance().GetGameConfigInfoModelFromGameid(params.gameId).version_code;
    // Its address comes back as 1173 and opens the payment window.
    (new GetPayTokenThread(Registry(), params, Hwnd()))->Start(true);
}

void CGameRequests::OnLoginReportAction(const Json::Value& action) {
    const int loginStatus = IntOf(action, "login_status");
    const int gameId = IntOf(action, "game_id");
    // A login_status other than 0 is a failed login: it is logged and neither of the two reports
    // below is sent.
    if (loginStatus != 0) {
        LOG_ERROR(CLogger::getOutPutMsg("游戏登录结果失败，gameId:{}, loginStatus: {}"), "CGamesManagerWindow", gameId,
                  loginStatus);
        return;
    }
    LOG_DEBUG(CLogger::getOutPutMsg("开始上报游戏登录结果-game_login, gameId:{}, loginStatus: {}"),
              "CGamesManagerWindow", gameId, loginStatus);
    // A successful login is reported twice: as a game event with the installed version, then by
    // the login report, which also carries the server id.
    SendGameEvent(gameId, LocalVersionCode(gameId), EventReportThread::kLogin);
    (new LogintReportThread(Registry(), std::to_string(gameId), TextOf(action, "server_id"), Hwnd()))
        ->Start(true);
}

void CGameRequests::OnRestartGameAction(int gameId) {
    LOG_INFO(CLogger::getOutPutMsg("Game Restart UI更新，启动游戏: {}"), "CGamesManagerWindow", gameId);
    // The game is marked as not running before the new play check is requested. The start itself
    // happens in OnGameLoginInfo, so a restart passes the same checks as a first start.
    Q7GameManager::getInstance().SetGameRunState(gameId, GAME_RUN_STATE_NOT_RUNNING);
    StartGameLoginInfoRequest(gameId);
}

// ---- the play check and the game's start ------------------------------------------------

void CGameRequests::ShowGameNote(const wchar_t* textId) {
    // Without a message box facade nothing is shown, and the caller carries on with its remaining
    // steps.
    if (auto* boxes = FacadeOf<CMessageBoxFacade>(Registry()))
        boxes->CreateMessageBoxWindow(MBT_WARNING, Text(L"id_note"), Text(textId), Hwnd());
}

void CGameRequests::SetGameButton(const wchar_t* textId, bool enabled) {
    if (CControlUI* button = FindControl(_T("game_btn"))) {
        button->SetText(Text(textId).c_str());
        button->SetEnabled(enabled);
    }
}

// Handles the play check's answer as a row of refusals, each returning early: no login data, game
// taken down, account blocked, newer version available. A game that passes them all reaches
// StartGame. The message carries just the game id; the answer is read from the game manager, so it
// has to be stored there first.
void CGameRequests::OnGameLoginInfo(WPARAM wParam) {
    const int gameId = static_cast<int>(wParam);
    LOG_INFO(CLogger::getOutPutMsg("进入游戏{}"), "CGamesManagerWindow", gameId);
    Q7GameManager& games = Q7GameManager::getInstance();
    // Held by value, so every check below sees the same answer.
    const GameLoginQ7InfoModel model = games.GetQ7LoginModelFromGameid(gameId);
    // A record with another id means there is none for this game. Ids of 0 or less are tested
    // separately, since 0 would match a record whose game_id is 0.
    if (gameId <= 0 || model.game_id != gameId) {
        // Allowed, but nothing is known of how to log the game in.
        LOG_WARN(CLogger::getOutPutMsg("no login data for game {}"), "CGamesManagerWindow", gameId);
        ShowGameNote(L"id_game_play_check_failed_tips");
        // The button stays enabled, so that the user can try again.
        SetGameButton(L"id_start_game", true);
        return;
    }
    // Only the web API's explicit word removes a game.
    if (model.gameStatus == 3) {
        LOG_INFO(CLogger::getOutPutMsg("游戏已下架，无法进入"), "CGamesManagerWindow");
        ShowGameNote(L"id_game_taken_down_tips_will_remove");
        // Whatever the answer: the game, its item and its download go, as
        // after a failed download, and the pane no longer offers it.
        m_window.m_clientGames.RemoveGameItemAndDownload(gameId);
        games.UninstallGame(gameId);
        m_window.m_clientGames.ResetPaneAfterRemoval(gameId, true);
        UpdateUserGameList(gameId, 0);
        return;
    }
    // A blocked account concerns the user, not the game: the game stays installed and the button
    // usable.
    if (model.userStatus == 1) {
        LOG_INFO(CLogger::getOutPutMsg("已封号，无法进入"), "CGamesManagerWindow");
        ShowGameNote(L"id_account_block_tips");
        SetGameButton(L"id_start_game", true);
        return;
    }
    const AllGameConfigInfoModel local = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId);
    // With 12 from the server and 10 installed the game must be updated; with 10 and 10 it may
    // start. A game without a local record counts as -1, so a server version of 0 or more also
    // ends here.
    if (model.versionCode > local.version_code) {
        LOG_INFO(CLogger::getOutPutMsg("有新版号，需要升级处理，无法进入"), "CGamesManagerWindow");
        ShowGameNote(L"id_new_version_upgrade_tips");
        if (auto* facade = FacadeOf<CGamesMainFacade>(Registry())) {
            // The facade's records take over the new version, so later readers of the list see it.
            // The lambda captures locals by reference and is valid only while this handler runs.
            facade->EditGameDetailList([&](std::vector<GameDetailParams>& details) {
                for (GameDetailParams& detail : details) {
                    // The record holds its id as text, hence the numeric comparison. There is no
                    // break: each record with this id is updated.
                    if (!CGameCenterRequest::SameNumericId(detail.gameId, std::to_string(gameId))) continue;
                    detail.versionCode = model.versionCode;
                    detail.version = model.version;
                    // An answer without an address keeps the one already recorded.
                    if (!model.url.empty()) detail.url = model.url;
                }
            });
        }
        SetGameButton(L"id_update", true);
        if (CControlUI* label = FindControl(_T("detail_version_label"))) label->SetText(ClientGameText::Shown(model.version).c_str());
        return;
    }

    GameRunConfig config;
    config.platform = "Q7";
    config.game_id = gameId;
    std::string userId;
    if (auto* users = FacadeOf<CUsersFacade>(Registry()))
        userId = CCharacterConversion::GetUtf8FromeUnicode(users->GetUserUId());
    // std::stoi throws on empty text, on text without a leading number and on values beyond int,
    // so the digits test comes first. Nine digits fit: 999999999 is below 2147483647. A text that
    // fails the test gives 0.
    config.user_id = CGameCenterRequest::IsPlainDigits(userId, 9) ? std::stoi(userId) : 0;
    config.language = LanguageManager::GetInstance().GetCurrentLanguageJOVCode();
    Q7ServerManager& bridge = Q7ServerManager::GetInstance();
    config.port = bridge.GetPort();
    // Made before StartGame because the id travels in the config, next to the bridge's port. It is
    // tied to the user id's text, not to the number in config.user_id.
    config.action_id = bridge.GenerateActionIdAndInsert(std::to_string(gameId), userId);
    switch (games.StartGame(config)) {
        case GAME_START_SUCCESS: {
            ClientConfigManager& client = ClientConfigManager::GetInstance();
            // Saved after a successful start, so a failed one leaves the previously recorded game
            // in place.
            client.SaveConfig(L"LastGameType", L"Client");
            client.SaveConfig(L"LastGameId", std::to_wstring(gameId));
            // Reports the installed version, which may be higher than the server's.
            SendGameEvent(gameId, local.version_code, EventReportThread::kOpen);
            UpdateUserGameList(gameId, 1);
            // Disabled while the game runs, so the button cannot ask for a second start.
            SetGameButton(L"id_running", false);
            if (CControlUI* close = FindControl(_T("close_current_game_btn"))) close->SetVisible(true);
            break;
        }
        case GAME_START_EXE_NOT_EXIST:
            ShowGameNote(L"id_game_deleted_tips");
            if (auto* facade = FacadeOf<CGamesMainFacade>(Registry())) {
                facade->EditGameDetailList([&](std::vector<GameDetailParams>& details) {
                    // Here just the version code is refreshed; the version text and the address
                    // stay as they were.
                    for (GameDetailParams& detail : details)
                        if (CGameCenterRequest::SameNumericId(detail.gameId, std::to_string(gameId)))
                            detail.versionCode = model.versionCode;
                });
            }
            // The program file is missing, so the button offers an installation, not another
            // start.
            SetGameButton(L"id_install", true);
            break;
        // Every other result of StartGame is treated as a failure that may be retried.
        default:
            ShowGameNote(L"id_start_game_failed_tips");
            SetGameButton(L"id_start_game", true);
            break;
    }
}

void CGameRequests::OnGameLoginInfoFailed(WPARAM wParam) {
    // The version check posts 1137 with no game: it has no effect here.
    if (wParam == 0) return;
    LOG_WARN(CLogger::getOutPutMsg("play check of game {} failed"), "CGamesManagerWindow", static_cast<int64_t>(wParam));
    // A failed or refused check is never taken for "taken down": the game
    // stays installed and in the user's list, and may be tried again.
    ShowGameNote(L"id_game_play_check_failed_tips");
    SetGameButton(L"id_start_game", true);
}

// ---- pre-registration -------------------------------------------------------------------

void CGameRequests::OnPreRegistration(WPARAM gameId, const std::string* text) {
    Json::Value root;
    // Anything but a JSON object ends here, because jsoncpp's isMember raises an error on other
    // types such as arrays.
    if (!text || !JsonCppText::Parse(text->data(), text->data() + text->size(), root) || !root.isObject()) return;
    // Just the JSON boolean true means success: 1 or "true" takes the failure path below.
    const bool state = root.isMember("state") && root["state"].isBool() && root["state"].asBool();
    if (state) {
        LOG_INFO(CLogger::getOutPutMsg("pre-registration of game {} done"), "CGamesManagerWindow",
                 static_cast<int64_t>(gameId));
        // For a missing "data" the index operator adds a null member, which the isObject test
        // below turns into 0 points.
        const Json::Value& data = root["data"];
        // A "point" of 50 gives 50, while the text "50" or no "point" gives 0. The success message
        // follows in each case.
        const int points = data.isObject() && data.isMember("point") && data["point"].isInt() ? data["point"].asInt() : 0;
        OnPreRegistered(static_cast<int>(gameId), points);
        return;
    }
    if (auto* boxes = FacadeOf<CMessageBoxFacade>(Registry())) {
        CResourceManager& texts = CResourceManager::GetInstance();
        boxes->CreateMessageBoxWindow(MBT_ERROR, texts.GetText(_T("id_note")).GetData(),
                                      texts.GetText(_T("id_pre_registration_failed_tips")).GetData(), Hwnd());
    }
    // Enabled again, so that the user can repeat the pre-registration.
    if (CControlUI* button = FindControl(_T("game_btn"))) button->SetEnabled(true);
}

void CGameRequests::OnPreRegistered(int gameId, int points) {
    UpdateUserGameList(gameId, 1);
    // The game's details first, so that the message can name it.
    HWND hwnd = Hwnd();
    // The reply may arrive after the window is gone. The weak pointer tells this without touching
    // the window, so it must be tested before m_windowDestroyed is read.
    std::weak_ptr<char> alive = m_window.m_alive;
    CGamesManagerWindow* window = &m_window;
    auto* request = new CGetGameDetailThread(Registry(), hwnd, std::to_wstring(gameId));
    // Set before Start, so that the request cannot finish without its callback.
    request->SetFinishCallback([window, alive, gameId, points] {
        if (!alive.expired() && !window->m_windowDestroyed) window->ShowPreRegisterSuccess(gameId, points);
    });
    request->Start(true);
}

std::wstring CGameRequests::PreRegisterSuccessText(const std::wstring& gameName, int points) {
    // The points take the place of "%s" in the last line; the text is never
    // used as a format (a translation cannot make it read anything else).
    std::wstring awarded = Text(L"id_pre_reg_success_4");
    // With 50 points, "You get %s points" becomes "You get 50 points". Just the first placeholder
    // is replaced, and a text without one is left unchanged.
    if (const size_t at = awarded.find(L"%s"); at != std::wstring::npos)
        awarded.replace(at, 2, std::to_wstring(points));
    // The limit of 511 characters applies to this last line after the points are inserted, not to
    // the whole message.
    if (awarded.size() > 511) awarded.resize(511);
    // The message is DuiLib markup: the game's name stands on its own line in font 1 and red, and
    // both settings are closed before the following text.
    return Text(L"id_pre_reg_success_1") + L"<n><f 1><c #FF0000>" + gameName + L"</c></f><n><n>" +
           Text(L"id_pre_reg_success_3") + L"<n><n>" + awarded;
}

// Runs once the details request has finished. If the list has no record of the game, the name
// stays empty and the message still opens.
void CGameRequests::ShowPreRegisterSuccess(int gameId, int points) {
    std::wstring name;
    if (auto* facade = FacadeOf<CGamesMainFacade>(Registry())) {
        for (const GameDetailParams& detail : facade->GetGameDetailList()) {
            if (CGameCenterRequest::SameNumericId(detail.gameId, std::to_string(gameId))) {
                name = ClientGameText::Shown(detail.gameName);
                break;
            }
        }
    }
    if (CControlUI* button = FindControl(_T("game_btn"))) {
        // Pre-registration is done, so the button now just shows that state and cannot send it
        // again.
        button->SetEnabled(false);
        button->SetText(Text(L"id_pre_registered").c_str());
    }
    // The rich box is used because the text carries markup.
    if (auto* boxes = FacadeOf<CMessageBoxFacade>(Registry()))
        boxes->CreateRichMessageBoxWindow(RMBT_INFORMATION, Text(L"id_pre_reg_title"), PreRegisterSuccessText(name, points),
                                          Hwnd());
}

// ---- account information ----------------------------------------------------------------
// The title bar's greeting, head picture and level controls are optional:
// the delivered skin has none, so only what the rest of the client reads
// (the games facade's record, the login cookies, the level and VIP name the
// game bridge's "user_info" answer carries, the picture file) changes.

void CGameRequests::RequestUserInfo() {
    auto* login = FacadeOf<CLoginFacade>(Registry());
    // The request needs the login's authorisation data, so without a login facade none is sent.
    if (!login) return;
    (new CGetUserInfoThread(Registry(), CGameCenterRequest::GameCentreAddress("user", "getInfo"), login->GetAuth(),
                            Hwnd()))
        ->Start(true);
}


}  // namespace Browser
