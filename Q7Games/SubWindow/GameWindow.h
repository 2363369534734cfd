// The sub-window a web game runs in. Beyond the base it shows the page title
// with the account's login id, mutes and unmutes the game and remembers the
// choice per game in the user setting "MutedGameIds", switches to a
// borderless full screen with a small exit bar, reacts to the user's hot
// keys, can clear the browser cache (handing over to the cache cleaner and
// closing the client), reopens its game under an alternate account, and
// removes its game from the alternate account's open games when it closes.
// Links the game opens in a new window go to the tabbed window with this
// window's login.
#pragma once

#include "SubWindow/CSubExitFullScreenWindow.h"
#include "SubWindow/SubWindow.h"

#include <memory>
#include <set>
#include <string>

namespace Browser {

class GameWindow : public SubWindow {
public:
    // The game manager's side.
    class GameWindowDelegate {
    public:
        // Opens (or brings forward) the game window of `url` for the
        // alternate account `userName`.
        virtual void OpenGameWithAccount(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                         const std::wstring& userName, const std::wstring& cookieText) = 0;

    protected:
        virtual ~GameWindowDelegate() = default;
    };

    // Sent by the alternate-account window: wParam the game address,
    // lParam the user name (wide texts the sender owns).
    static constexpr UINT WM_OPEN_GAME_WITH_ACCOUNT = 1151;  // WM_USER + 127
    // Opens the alternate-account window for this game.
    static constexpr UINT WM_SHOW_ACCOUNTS = 1157;  // WM_USER + 133
    // Toggles full screen.
    static constexpr UINT WM_TOGGLE_FULL_SCREEN = 1158;  // WM_USER + 134
    // The user setting of the muted games' ids, joined with ",".
    static constexpr const wchar_t* kMutedGameIdsSetting = L"MutedGameIds";

    explicit GameWindow(CFacadeBase* registry);
    ~GameWindow() override;

    // Set by the manager before Init.
    void SetGameWindowDelegate(GameWindowDelegate* delegate) { m_pGameWindowDelegate = delegate; }

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;

    // Finds the controls, reads the game id from the start address, opens
    // the browser.
    void CreateBrowser() override;
    void OnControlClick(DuiLib::TNotifyUI& msg) override;
    // Removes the game from the alternate account's open games, then closes.
    void CloseWindow() override;
    void KeyOperate(const std::wstring& name) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Applies the stored mute state, then the base behaviour.
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;

    // Mutes or unmutes the browser and shows the matching sound button;
    // nothing without a browser.
    void SetAudioMuted(bool muted);
    // SetAudioMuted, then adds the game id to (or removes it from) the
    // user's "MutedGameIds".
    void SetMutedAndSave(bool muted);
    void ToggleFullScreen();
    // Asks for confirmation; when confirmed, starts the cache cleaner and
    // closes the client.
    void ClearCache();

    // The value of query parameter `name` of `url` (empty when absent).
    static std::wstring GetUrlParam(const std::wstring& url, const std::wstring& name);
    // The ids of a "MutedGameIds" text: split at ",", spaces removed, empty
    // ids dropped.
    static std::set<std::wstring> ParseMutedGameIds(const std::wstring& text);

    const std::wstring& GetGameId() const { return m_strGameId; }
    bool IsMuted() const { return m_bMuted; }
    CSubExitFullScreenWindow* GetExitBar() const { return m_pExitBar.get(); }

private:
    // Shows the exit bar over the top of the screen (made on first need).
    void ShowExitBar();
    // The current user's muted ids; false without a users facade or user.
    bool ReadMutedGameIds(std::set<std::wstring>& ids);

    GameWindowDelegate* m_pGameWindowDelegate = nullptr;
    std::unique_ptr<CSubExitFullScreenWindow> m_pExitBar;
    DuiLib::CControlUI* m_pFullScreenHead = nullptr;
    DuiLib::CControlUI* m_pTitleLabel = nullptr;
    DuiLib::CControlUI* m_pRefreshButton = nullptr;
    DuiLib::CControlUI* m_pMuteButton = nullptr;
    DuiLib::CControlUI* m_pUnmuteButton = nullptr;
    DuiLib::CControlUI* m_pFullScreenButton = nullptr;
    DuiLib::CControlUI* m_pExitFullScreenButton = nullptr;
    bool m_bMuted = false;
    std::wstring m_strGameId;
};

}  // namespace Browser
