// The client's main window: a skin window ("JOVGames") that hosts the
// platform's main browser, registers with the game bridge, and receives
// every custom window message of the client (HandleCustomMessage, the one
// table of them). Created once per process after the login by the root
// window manager (through CMainWindow::Create), which holds it by a counted
// reference; everything but Init runs on the browser engine's UI thread.
//
// Life: Init -> native window created and set up (InitWindow) -> maximised
// (timer 1186) -> running -> close pending (first WM_CLOSE: the main
// browser goes blank, the window hides, timer 1188) -> destroyed (second
// WM_CLOSE) -> WM_DESTROY posts the quit message -> OnFinalMessage cancels
// the downloads, joins the worker pools, deletes the downloaders and tells
// the owner once the browser is gone too.
//
// Texts posted to this window (1165, 1174, 1176, 1180, 1184, 1190) are
// heap strings that this window frees on every path, also when it is
// already closing or gone before they are read. Texts sent with
// SendMessage (1151, 1168, 1173) stay the sender's.
#pragma once

#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CMainWindow.h"
#include "BrowserManager/ReleasedKeys.h"
#include "GamesMainWindow/CGameRequests.h"
#include "GamesMainWindow/CWebTabBar.h"
#include "GamesMainWindow/ClientGameView.h"
#include "UIlib.h"
#include "windows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct GameDetailParams;

namespace Browser {

class CGamesManagerWindow : public CMainWindow, public DuiLib::WindowImplBase, public BrowserWindow::Delegate {
public:
    static constexpr const wchar_t* kWindowClassName = L"JOVCMainWindow";
    static constexpr const wchar_t* kTitle = L"JOVGames";
    // The main browser's identifier as the first close, 1193 and the view name it.
    static constexpr int kMainBrowserId = 2;
    static constexpr const wchar_t* kSkinFile = L"SkinXml\\GamesMainWindow\\GamesManagerWindow.xml";
    // WS_OVERLAPPEDWINDOW | WS_VISIBLE and WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES.
    static constexpr DWORD kStyle = 0x10CF0000;
    static constexpr DWORD kExStyle = 0x110;

    // Timers of the window; each handler kills its timer after one run.
    enum Timer : UINT_PTR {
        kTimerShowGameTab = 1182,
        kTimerMaximise = 1186,
        kTimerRefitDetail = 1187,
        kTimerSecondClose = 1188,
        kTimerOpenExeGame = 1189,
    };
    static constexpr UINT kMaximiseDelayMs = 350;
    static constexpr UINT kRefitDelayMs = 50;
    static constexpr UINT kSecondCloseDelayMs = 1000;

    // Messages of the table (WM_USER + n).
    enum Message : UINT {
        kMenuClick = WM_USER + 3,  // 1027: the framework's menu command record
        kTitleMenu = 1124,
        kMainMenu = 1125,
        kTrayIcon = 1126,
        kRelogin = 1127,
        kHeadPicture = 1132,
        kTabClosed = 1133,
        kBadgeCount = 1134,
        kUpdateReply = 1135,
        kUserInfo = 1136,
        kUpdateFailed = 1137,  // also a failed play check, with its game id in wParam
        kUserGuide = 1138,
        kLevel = 1141,
        kPrivilegeMenu = 1142,
        kOptionVisible = 1145,
        kLogOut = 1147,
        kBrowserKey = 1148,
        kUserInfoUpdate = 1149,
        kSwitchAccount = 1151,
        kCaptureScreen = 1154,
        kShowTabBar = 1156,
        kSmallNumberLogin = 1157,
        kToggleFullScreen = 1158,
        kGameListFinish = 1165,
        kGameLoginInfo = 1166,
        kGameAction = 1168,
        kGameDetail = 1171,
        kGameTitleRefresh = 1172,
        kPaymentAddress = 1173,
        kPreRegistration = 1174,
        kDownloadResource = 1176,
        kDownloadFailed = 1177,
        kUnzipFailed = 1178,
        kPlatformStore = 1180,
        kOnlinePointTask = 1181,
        kUninstallButton = 1183,
        kClientPage = 1184,
        kUpdateCookie = 1185,
        kOpenExeGame = 1189,
        kGameView = 1190,
        kLoadStart = 1192,
        kPaymentClosed = 1193,
        kNewLogin = 1194,
        kUpdateDownloaded = 1526,
    };

    explicit CGamesManagerWindow(CFacadeBase* registry);
    ~CGamesManagerWindow() override;

    // Makes CMainWindow::Create build this class.
    static void Register();

    // CMainWindow
    void Init(CMainWindow::Delegate* delegate, bool withControls, bool withOsr, const CefRect& bounds,
              const CefBrowserSettings& settings, const std::wstring& url) override;
    void CreateBrowserWindow(const std::wstring& url) override;

    // The main browser on the start page: the account site's root with
    // "/client/index.action?token=", the login token, "&request_locale="
    // and the language code. Nothing without the login or browser facade.
    void LoadStartPage();
    // The start address for a token and a language code.
    static std::wstring StartPageAddress(const std::wstring& token, const std::wstring& languageCode);
    // The tab strip's fixed width for a client width: whole tabs of 147
    // pixels after a first one of 97, never below 0.
    static int TabStripWidth(int clientWidth);

    // WindowImplBase
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    // BrowserWindow::Delegate
    void OnLinkDragged(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
    void OnBrowserWindowDestroyed() override;
    void OnSetAddress(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    void OnSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) override;
    void OnSetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    void OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                           bool canGoForward) override;
    void OnNewTab(CefRefPtr<CefBrowser> browser, const CefString& url) override;
    // Posts 1148 of a released key to this window (ReleasedKeys.h), so that
    // the hot keys act after the browser's own handling.
    void OnBrowserKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;

    // The exit road of the title bar's close button, the system close, Esc
    // and 1147: by the user's "ExitDisplay" and "CloseStyle" (or the exit
    // prompt's answer) the window hides to the tray or the client exits.
    void ShowExitPrompt();
    // What an exit asks for: the user id from the login (else the given one,
    // reported only with a user name too), and a restart logged out instead
    // of the close.
    struct ExitRequest {
        bool useLoginId = false;
        bool logOut = false;
        std::wstring userId;
        std::wstring userName;
    };
    // Ends the running games, sends the "exit" report and closes the window
    // (or restarts logged out).
    void ExitClient(const ExitRequest& request);
    // Starts a new client ("-R Restart", plus "-CanNotAutoLogin" and the
    // stored login token cleared when `keepLogin` is false) and, once it
    // started, ends the running games and closes this one. A new client that
    // cannot be started leaves this one open and says so; false then.
    bool RestartClient(bool keepLogin);
    // The badge text of a count: "" (no badge) below 1, "..." above 98.
    static std::wstring BadgeText(int count);
    void SetBadgeCount(int count);
    // The guide bubble of step 100, 101 or 102.
    void ShowUserGuide(int step);
    // Opens the feedback window, or brings the open one forward
    // (MainWindowFeedback.cpp).
    void ShowFeedbackWindow();
    // Restores a minimised window, else shows it; then brings it to the front.
    void RestoreWindow();

    // ---- tabs (MainWindowTabs.cpp) ----
    // Opens or selects the tab of the strip for `url` and `account`; nothing
    // without a strip or a main browser window.
    void OpenWebTab(const std::wstring& url, const std::wstring& account, const std::wstring& title,
                    const std::wstring& display);
    // The step of OpenWebTab that finds or builds the tab.
    void AddWebTab(const std::wstring& url, const std::wstring& account, const std::wstring& title,
                   const std::wstring& display, const std::wstring& kind, int browserId);
    // Loads `url` into the browser of the selected tab, or the main browser.
    void LoadUrlInCurrentTab(const std::wstring& url);
    // Opens the drop list of the tabs that do not fit the strip.
    void ShowTabDropList();
    // Where a page's request for a new tab goes: a game window for a game
    // page of the platform site (any of its three editions, without regard
    // to case), a tabbed sub-window for anything else.
    enum class NewTabTarget { GameWindow, TabbedWindow };
    static NewTabTarget NewTabTargetOf(const std::wstring& url);
    CWebTabBar* GetWebTabBar() const { return dynamic_cast<CWebTabBar*>(m_pTabBar); }

    // ---- menus and tray (MainWindowMenus.cpp) ----
    // The head picture's menu at client point (20, 70) with the title bar's
    // message count, and the menu button's menu under "mainmenubtn".
    void ShowTitleMenu();
    void ShowMainMenu();

    // ---- hot keys and full screen (MainWindowHotKeys.cpp) ----
    // The system hot key of the screen-capture key.
    static constexpr int kScreenShotHotKeyId = 1524;
    // A released key (WM_KEYUP, WM_SYSKEYUP) with the modifiers it went down
    // with: OnReleasedKey.
    void OnKeyUp(WPARAM virtualKey, LPARAM keyData);
    // The action the user bound to the key; a key bound to nothing that moves
    // in a page's history (ReleasedKeys.h) moves the page shown back or
    // forward. 1148 comes here with the modifiers of the page's key event.
    void OnReleasedKey(WPARAM virtualKey, const KeyModifiers& held);
    // "BossKey", "SoundKey", "FullScreenKey", "RefreshKey"; others do nothing.
    // The page actions act on the selected tab of the strip, or on the main
    // browser where the window has no strip (the shipped skin).
    void OnHotKey(const std::wstring& action);
    // The embedded browser of the page shown: the selected tab's, the main
    // browser without a strip or a selected tab; null for an external tab.
    CefRefPtr<CefBrowser> CurrentPageBrowser();
    // Back or forward in the page shown (the navigation bar's buttons, the
    // history keys); an external tab's window is asked with 1144.
    void NavigateSelectedTab(bool back);
    // The client page again, in the main browser over the window's whole page
    // area (the title bar's logo).
    void GoHome();
    void ToggleFullScreen();
    bool IsFullScreen() const { return m_fullScreen; }
    // 1156: 0 gives the tool bar 35 pixels, 1 gives it 5.
    void ShowTabBar(WPARAM mode);
    // The user's ScreenShotKey as system hot key kScreenShotHotKeyId; false
    // when nothing was registered (no setting, no key, held by another).
    bool RegisterScreenShotHotKey();
    // Starts "JOVCCatchScreen" of the program folder with {"USERNAME":...};
    // false (logged) when it does not start.
    bool CaptureScreen();

    // ---- page requests (MainWindowPages.cpp) ----
    // The store page for a request's "gameId" and "serverId"; empty when the
    // request is refused (not an object, a game id that is not a number, a
    // server id that is not plain).
    static std::wstring StoreAddressFor(const std::string& request);
    void SyncBrowserCookie();

    // ---- the updater hand-over at start (MainWindowUpdaterHandOver.cpp) ----
    // Puts a new updater left in "JOVUpdateTemp" of `programFolder` in place
    // of the installed one; true when one was put in place.
    static bool HandOverNewUpdater(const std::wstring& programFolder);
    void CheckUpdateVersion();

    // Runs `task` on the UI thread if this window is still alive then.
    void PostUiTask(std::function<void(CGamesManagerWindow&)> task);

    void Notify(DuiLib::TNotifyUI& msg) override;

    // ---- the client-game view (CClientGameView) does the work of these
    CClientGameView& ClientGames() { return m_clientGames; }
    static std::wstring FormatByteSize(int64_t bytes) { return CClientGameView::FormatByteSize(bytes); }
    DuiLib::CControlUI* CreateGameItem(int gameId, const std::wstring& name, const std::wstring& iconPath) {
        return m_clientGames.CreateGameItem(gameId, name, iconPath);
    }
    bool OnGameItemEvent(void* param) { return m_clientGames.OnGameItemEvent(param); }
    void RefreshGameDetail(DuiLib::CControlUI* item) { m_clientGames.RefreshGameDetail(item); }
    void ShowClientGameMenu(int gameId) { m_clientGames.ShowClientGameMenu(gameId); }
    void ReloadLeftListUI() { m_clientGames.ReloadLeftListUI(); }
    void RequestGetGameDetail(const std::wstring& ids, bool reload) { m_clientGames.RequestGetGameDetail(ids, reload); }
    void openDesktopMyGamePage(const std::wstring& gameId) { m_clientGames.openDesktopMyGamePage(gameId); }
    void jumpToExeGameDetail(int gameId, bool startAfter) { m_clientGames.jumpToExeGameDetail(gameId, startAfter); }
    void openExeGame(int gameId) { m_clientGames.openExeGame(gameId); }
    void checkExeGameExist(const std::wstring& gameId, std::function<void(std::shared_ptr<GameDetailParams>)> done) {
        m_clientGames.checkExeGameExist(gameId, std::move(done));
    }
    std::shared_ptr<GameDetailParams> FindExeGameDetail(const std::wstring& gameId) {
        return m_clientGames.FindExeGameDetail(gameId);
    }
    void AlignGameBackground() { m_clientGames.AlignGameBackground(); }

    // Null before CreateBrowserWindow and after its last browser closed.
    BrowserWindow* GetBrowserWindow() const { return m_browserWindow.get(); }
    // The main browser (0: none yet).
    int GetBrowserId() const { return m_browserId; }
    bool IsClosePending() const { return m_closePending; }

private:
    void CreateNativeWindow();
    // A message whose text this window owns; the text is freed when the
    // handler returns, whatever it did.
    static bool CarriesOwnedText(UINT message);
    void FreeOwnedText(UINT message, LPARAM lParam);
    // Takes the owned texts still queued for the window before it goes.
    void DrainOwnedTexts();
    void OnGameAction(const char* action, const char* data);
    void OnGameListFinish(const std::string* text);
    void OnPaymentAddress(const char* address);
    void OnDownloadResource(const std::string* text);
    void OnGameView(const std::string* text);
    void OnPaymentClosed();
    // 1124, 1125 and 1126 (MainWindowMenus.cpp).
    void OnTitleMenuItem(WPARAM item);
    void OnMainMenuItem(WPARAM item, LPARAM fromTray);
    void OnTrayIconMessage(WPARAM iconId, LPARAM mouseMessage);
    // 1151: a game of an alternate account in a tab of its own.
    void OnSwitchAccount(const wchar_t* gameAddress, const wchar_t* userName);
    // 1142: the perks (0) or the purse (1) page in a tabbed sub-window.
    void OnPrivilegeMenu(WPARAM which);
    // 1135: the version check started from the menu has its reply.
    void OnUpdateRequest();
    // 1145: shows (lParam 1) or hides the title bar's option 1 or 2.
    void SetOptionVisible(WPARAM which, LPARAM show);
    // 1157: the alternate-account window for the selected tab's address.
    void OpenSmallNumberLogin();

    // ---- clicks (MainWindowClicks.cpp) ----
    void NotifyClick(DuiLib::TNotifyUI& msg);
    // Timer 1182: the client-game tab with its my-games pane.
    void SelectMyGames();
    // The platform site's client-login page over https with `suffix`; the
    // login's "auth" joins it only on the operator's hosts. Empty without a
    // login or a platform host.
    std::wstring ClientLoginAddress(const std::string& suffix);
    void OpenClientLoginPage(const std::string& suffix);
    void OpenPrivilegeIconWindow(DuiLib::CControlUI* levelControl);
    void OpenTabbedPage(const std::wstring& address);
    void LoadPageOfButton(const wchar_t* setting, int record, const wchar_t* textId);
    void ShowAllGames();
    void TellOwnerWhenBothGone();

    // The main browser over the client area below the title bar, or over the
    // client-game view's page area while that view shows.
    void PlaceMainBrowser();
    void OnSupportAction();
    // The game-centre requests (CGameRequests) do the work of these.
    void UpdateUserGameList(int gameId, int operation) { m_gameRequests.UpdateUserGameList(gameId, operation); }
    void ShowPreRegisterSuccess(int gameId, int points) { m_gameRequests.ShowPreRegisterSuccess(gameId, points); }
    // The account information (MainWindowAccount.cpp).
    void RequestUserInfo() { m_gameRequests.RequestUserInfo(); }
    void OnUserInfoReady();
    void OnHeadPictureReady();
    void OnLevelReady();
    // 1180, 1184, 1185 (MainWindowPages.cpp).
    void MessageLoadPlatformStore(const std::string* request);
    void MessageOpenClientPage(const std::string* request);
    void MessageUpdateBrowserCookie();

    // Read the pane's controls and the window's life, and reach each other
    // through the window.
    friend class CGameRequests;
    friend class CClientGameView;
    CGameRequests m_gameRequests{*this};
    CClientGameView m_clientGames{*this};

    // Flags of the life cycle.
    bool m_createdAfterBrowser = false;
    bool m_windowDestroyed = false;
    bool m_browserDestroyed = false;
    bool m_closePending = false;

    CefBrowserSettings m_browserSettings;
    std::wstring m_startUrl;
    // The modifiers of the keys down on the window and in the main page.
    KeyChords m_keyChords;
    KeyChords m_pageKeyChords;
    // Shared so that a later owner (the tab strip) can hold it too; the
    // destructor detaches its client handler, so no engine call reaches this
    // object once it is gone, whoever still holds the browser window.
    std::shared_ptr<BrowserWindow> m_browserWindow;
    int m_browserId = 0;
    // The latest browser the main browser window made (tabs included).
    int m_lastBrowserId = 0;
    bool m_awaitingOwnBrowser = false;

    DuiLib::CControlUI* m_pWindowHead = nullptr;
    DuiLib::CControlUI* m_pBrowserUi = nullptr;
    DuiLib::CControlUI* m_pTabBar = nullptr;
    DuiLib::CControlUI* m_pTabDropButtons = nullptr;

    // Copied from the login facade when the start page loads.
    std::wstring m_loginCookie;
    std::wstring m_loginId;
    std::wstring m_cookieAddress;
    WINDOWPLACEMENT m_placement{};
    bool m_fullScreen = false;
    bool m_screenShotKeyRegistered = false;

    // Expires with this object: tasks check it instead of holding a
    // reference (one taken during the destructor would delete twice).
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

}  // namespace Browser
