// The main window's game-centre requests about one game: the play check and
// the game's start (1166, 1137), the pre-registration reply (1174), the game
// bridge's actions that start requests (event reports, payment, login report,
// restart, the online-time task) and the account information request.
// Owned by the main window and living as long as it; UI thread only.
#pragma once

#include "windows.h"

#include <string>

class CFacadeBase;

namespace Json {
class Value;
}

namespace DuiLib {
class CControlUI;
}

namespace Browser {

class CGamesManagerWindow;

class CGameRequests {
public:
    explicit CGameRequests(CGamesManagerWindow& window) : m_window(window) {}

    void StartGameLoginInfoRequest(int gameId);
    void SendGameEvent(int gameId, int gameVersion, const char* action);
    void UpdateUserGameList(int gameId, int operation);
    void StartOnlineTimeReport(int gameId);
    void OnPayAction(const Json::Value& action);
    void OnLoginReportAction(const Json::Value& action);
    void OnRestartGameAction(int gameId);
    void OnGameLoginInfo(WPARAM gameId);
    void OnGameLoginInfoFailed(WPARAM gameId);
    // 1174: the pre-registration reply (the window frees the text).
    void OnPreRegistration(WPARAM gameId, const std::string* reply);
    void ShowPreRegisterSuccess(int gameId, int points);
    void ShowGameNote(const wchar_t* textId);
    void SetGameButton(const wchar_t* textId, bool enabled);
    void RequestUserInfo();

    // The pre-registration success message for a game and its points.
    static std::wstring PreRegisterSuccessText(const std::wstring& gameName, int points);

private:
    CFacadeBase* Registry() const;
    HWND Hwnd() const;
    DuiLib::CControlUI* FindControl(const wchar_t* name) const;
    void OnPreRegistered(int gameId, int points);

    CGamesManagerWindow& m_window;
};

}  // namespace Browser
