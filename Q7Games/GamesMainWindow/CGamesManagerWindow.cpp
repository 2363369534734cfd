#include "GamesMainWindow/CGamesManagerWindow.h"

#include "BrowserManager/BindingHandler.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "BrowserManager/SubWindowOpener.h"
#include "CCharacterConversion.h"
#include "CCoreAudioVolume.h"
#include "CFacadeBase.h"
#include "CHttpEncoder.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CMessageLoopWin.h"
#include "CSettings.h"
#include "CUpdateFacade.h"
#include "CUserOperateLogFacade.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CGetGameDetailThread.h"
#include "GamesMainWindow/MainWindowText.h"
#include "JsonCppText.h"
#include "JsonText.h"
#include "LanguageManager.h"
#include "NoCase.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "ShellAPI.h"
#include "SubWindow/CWindowUI.h"
#include "SubWindow/GameWindowManager.h"
#include "ThreadPriority.h"
#include "WinUser.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <exception>
#include <vector>

using namespace DuiLib;

namespace Browser {

namespace {

constexpr int kFirstTabWidth = 97;
constexpr int kTabWidth = 147;
constexpr int kTabStripMargin = 317;
constexpr int kMainBrowserIdForScripts = 1;

const char kPaymentClosedScript[] =
    "if (typeof jovclient !== 'undefined' && typeof jovclient.onPaymentWindowClose === 'function') "
    "jovclient.onPaymentWindowClose();";

std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }
std::wstring Wide(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseObject(const std::string& text, Json::Value& root) {
    return !text.empty() && JsonCppText::Parse(text.data(), text.data() + text.size(), root) && root.isObject();
}

// The member's text as the game bridge reads it, "" when it has none.
std::string StringMember(const Json::Value& object, const char* name) {
    std::string out;
    return PacketJson::MemberText(object, name, out) ? out : std::string();
}

int IntMember(const Json::Value& object, const char* name) {
    if (!object.isObject() || !object.isMember(name)) return 0;
    const Json::Value& value = object[name];
    if (value.isInt()) return value.asInt();
    if (value.isString()) {
        try {
            return std::stoi(value.asString());
        } catch (const std::exception&) {
        }
    }
    return 0;
}


}  // namespace

CGamesManagerWindow::CGamesManagerWindow(CFacadeBase* registry)
    : CMainWindow(registry) {}

CGamesManagerWindow::~CGamesManagerWindow() {
    // Detached first: destroying the native window closes the browsers,
    // whose notifications must no longer reach this object.
    if (m_browserWindow) {
        if (CefRefPtr<ClientHandler> handler = m_browserWindow->GetClientHandler()) handler->DetachDelegate();
    }
    m_browserWindow.reset();
    HWND hwnd = GetHWND();
    if (hwnd != nullptr && ::IsWindow(hwnd)) {
        // Released while its window is still open: the window goes now, and
        // OnFinalMessage must not call out to an owner that is letting go.
        delegate = nullptr;
        ::DestroyWindow(hwnd);
    }
    // Nothing a pool runs may outlive the object.
    m_clientGames.EndDownloads();
}

void CGamesManagerWindow::Register() {
    CMainWindow::SetFactory([](CFacadeBase* registry) -> CMainWindow* { return new CGamesManagerWindow(registry); });
}

// ---- creation ---------------------------------------------------------------------------

void CGamesManagerWindow::Init(CMainWindow::Delegate* d, bool, bool, const CefRect& bounds,
                               const CefBrowserSettings& settings, const std::wstring& url) {
    delegate = d;
    m_createdAfterBrowser = true;
    m_browserSettings = settings;
    left = bounds.x;
    top = bounds.y;
    right = bounds.x + bounds.width;
    bottom = bounds.y + bounds.height;
    m_startUrl = url;

    // The browser window, the facade and the window belong to the UI thread.
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<CGamesManagerWindow> self(this);
        CefPostTask(TID_UI, [self] {
            self->CreateBrowserWindow(self->m_startUrl);
            self->initialized = true;
            self->CreateNativeWindow();
        });
        return;
    }
    CreateBrowserWindow(url);
    initialized = true;
    CreateNativeWindow();
}

void CGamesManagerWindow::CreateBrowserWindow(const std::wstring& url) {
    // A second call keeps the browser window that may already hold browsers.
    if (!m_browserWindow) m_browserWindow = std::make_shared<BrowserWindow>(this, url);
    if (auto* facade = FacadeOf<CBrowserFacade>(GetRegistry())) facade->SetMainBrowserWindow(m_browserWindow.get());
}

void CGamesManagerWindow::CreateNativeWindow() {
    if (CWindowWnd::Create(nullptr, kTitle, kStyle, kExStyle) == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("cannot create the main window: error {}"), "CGamesManagerWindow",
                  ::GetLastError());
        return;
    }
    CenterWindow();
    ShowWindow(true, true);
}

LPCTSTR CGamesManagerWindow::GetWindowClassName() const { return kWindowClassName; }

CDuiString CGamesManagerWindow::GetSkinFile() { return kSkinFile; }

CControlUI* CGamesManagerWindow::CreateControl(LPCTSTR pstrClass) {
    // Class names compare without regard to case, as the framework's do.
    if (jov::text::EqualsNoCase(pstrClass, CWindowUI::kClassName)) return new CWindowUI();
    // The tab strip: no delivered skin declares it.
    if (jov::text::EqualsNoCase(pstrClass, CWebTabBar::kClassName)) return new CWebTabBar(GetRegistry(), &m_pm);
    if (jov::text::EqualsNoCase(pstrClass, CWebTab::kClassName)) return new CWebTab();
    return nullptr;
}

void CGamesManagerWindow::InitWindow() {
    HWND hwnd = GetHWND();
    m_pWindowHead = m_pm.FindControl(_T("windowhead"));
    m_pBrowserUi = m_pm.FindControl(_T("browserui"));
    m_pTabBar = m_pm.FindControl(_T("webtabbar"));
    m_pTabDropButtons = m_pm.FindControl(_T("tabdropbtns"));
    m_clientGames.AttachClientGameView();
    if (MainContext* context = MainContext::Get()) context->mainWindow = hwnd;

    CFacadeBase* registry = GetRegistry();
    if (auto* boxes = FacadeOf<CMessageBoxFacade>(registry)) boxes->SetNotifyIcon(hwnd, kTitle);
    Q7ServerManager::GetInstance().SetUiContext(hwnd, registry);
    // A running game waits on this thread for every answer of the bridge,
    // and a game keeps the machine busy: woken, this thread runs at once.
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);

    try {
        LoadStartPage();
        m_placement.length = sizeof(m_placement);
        ::GetWindowPlacement(hwnd, &m_placement);
        RegisterScreenShotHotKey();
        CheckUpdateVersion();
        CCoreAudioVolume::Initlialize(1);
    } catch (const std::exception& e) {
        if (auto* log = FacadeOf<CLogHelper>(registry))
            log->Error(L"Catch Error", L"CGamesManagerWindow::Init %s", Wide(e.what()));
    }

    ::SetTimer(hwnd, kTimerMaximise, kMaximiseDelayMs, nullptr);
    RestoreWindow();

    // A game named on the command line ("-ToExeGame": a game's desktop
    // shortcut, the local launch service) opens once the window is up, as
    // the start view of the game list would open it.
    if (MainContext* context = MainContext::Get()) {
        if (std::shared_ptr<int32_t> pending = context->GetToExeGameId()) {
            LOG_INFO(CLogger::getOutPutMsg("Open game, gameId={}"), "CGamesManagerWindow", *pending);
            ::SetTimer(hwnd, kTimerOpenExeGame, 300, nullptr);
        }
    }

    // The games of this machine (installed, or a download left off) have
    // their items from the start, each with its true state: the list is
    // built from the local records as a client-game list would build it. A
    // machine without any has nothing to list.
    const std::vector<AllGameConfigInfoModel> local = Q7GameManager::getInstance().GetAllGameConfigArray();
    const bool anyLocal = std::any_of(local.begin(), local.end(), [](const AllGameConfigInfoModel& game) {
        return game.game_id >= 1;
    });
    if (auto* games = FacadeOf<CGamesMainFacade>(registry); games && anyLocal)
        m_clientGames.ListLocalGames(games->GetGameDetailList());
}

std::wstring CGamesManagerWindow::StartPageAddress(const std::wstring& token, const std::wstring& languageCode) {
    std::wstring root = CSettings::GetW(L"WebSiteBase");
    // The root is kept with a trailing "/"; the path brings its own.
    while (!root.empty() && root.back() == L'/') root.pop_back();
    // Both values go encoded: a token holding "&" or "#" cannot add to or cut
    // the query.
    auto encoded = [](const std::wstring& value) {
        return CCharacterConversion::GetUnicodeFromeUtf8(Ryeol::CHttpEncoderW::Encode(value.c_str(), true));
    };
    return root + L"/client/index.action?token=" + encoded(token) + L"&request_locale=" + encoded(languageCode);
}

void CGamesManagerWindow::LoadStartPage() {
    CFacadeBase* registry = GetRegistry();
    auto* login = FacadeOf<CLoginFacade>(registry);
    if (!login) return;
    m_loginCookie = login->GetUserLoginCookie();
    m_loginId = login->GetLoginId();
    m_cookieAddress = CSettings::GetW(L"WebSiteBase");

    auto* browsers = FacadeOf<CBrowserFacade>(registry);
    if (!browsers) return;
    const std::wstring language = Wide(LanguageManager::GetInstance().GetCurrentLanguageJOVCode());
    const std::wstring address = StartPageAddress(login->GetToken(), language);
    CefRefPtr<CefRequestContext> requestContext = delegate ? delegate->GetRequestContext() : nullptr;
    // The next browser of the browser window is the main one; the facade
    // may add others to it later, and they are not.
    m_awaitingOwnBrowser = true;
    browsers->SetLoginId(m_loginId);
    browsers->SetLoginCookie(m_loginCookie);
    browsers->CreateBrowser(GetHWND(), address, m_browserSettings, requestContext, m_loginCookie);
    // The address carries the token: it is never logged.
    LOG_INFO(CLogger::getOutPutMsg("start page requested in language {}"), "CGamesManagerWindow", Utf8(language));
}

void CGamesManagerWindow::RestoreWindow() {
    HWND hwnd = GetHWND();
    if (!hwnd) return;
    if (::IsIconic(hwnd))
        ::ShowWindow(hwnd, SW_RESTORE);
    else
        ::ShowWindow(hwnd, SW_SHOW);
    ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- messages ---------------------------------------------------------------------------

LRESULT CGamesManagerWindow::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

LRESULT CGamesManagerWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    switch (uMsg) {
        case WM_SETFOCUS:
            // Another window may have changed what the facade holds.
            SyncBrowserCookie();
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            m_keyChords.Pressed(wParam, KeyModifiers::HeldNow());
            if (wParam == VK_ESCAPE) ShowExitPrompt();
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            OnKeyUp(wParam, lParam);
            break;
        case WM_HOTKEY:
            if (static_cast<int>(wParam) == kScreenShotHotKeyId) CaptureScreen();
            break;
        case WM_SIZE:
            PlaceMainBrowser();
            break;
        default:
            break;
    }
    return result;
}

void CGamesManagerWindow::PlaceMainBrowser() {
    if (!m_browserWindow || m_browserId == 0 || !GetHWND()) return;
    HWND browser = m_browserWindow->GetWindowHandle(m_browserId);
    if (!browser) return;
    RECT client{};
    ::GetClientRect(GetHWND(), &client);
    CefRect rect = CBrowserFacade::BrowserRect(client.right - client.left, client.bottom - client.top);
    // While the client-game view shows, the browser is its page area: a
    // window over the whole client area would hide the view.
    CControlUI* view = m_pm.FindControl(_T("client_game_view"));
    CControlUI* page = m_pm.FindControl(_T("client_game_page"));
    if (view && page && view->IsVisible() && m_pm.GetRoot()) {
        m_pm.GetRoot()->SetPos(client, false);   // the view's places as of now
        const RECT area = page->GetPos();
        if (area.right > area.left && area.bottom > area.top)
            rect = CefRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    }
    ::SetWindowPos(browser, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CGamesManagerWindow::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    if (m_closePending) {
        LOG_INFO(CLogger::getOutPutMsg("主窗口关闭回调，已准备好关闭"), "CGamesManagerWindow");
        bHandled = FALSE;  // the framework destroys the window
        return 0;
    }
    LOG_INFO(CLogger::getOutPutMsg("主窗口关闭回调，桌面版页面加载无视频地址，隐藏主窗口并延迟1s关闭"),
             "CGamesManagerWindow");
    if (auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry())) {
        if (BrowserWindow* window = browsers->GetMainBrowserWindow()) {
            // No page of the main browser keeps playing while the window waits.
            const int id = m_browserId != 0 ? m_browserId : kMainBrowserId;
            if (CefRefPtr<CefBrowser> browser = window->GetBrowserById(id)) browser->StopLoad();
            browsers->LoadUrl(L"about:blank", id);
        }
    }
    ::ShowWindow(GetHWND(), SW_HIDE);
    m_closePending = true;
    ::SetTimer(GetHWND(), kTimerSecondClose, kSecondCloseDelayMs, nullptr);
    bHandled = TRUE;
    return 0;
}

int CGamesManagerWindow::TabStripWidth(int clientWidth) {
    const int width = (clientWidth - kTabStripMargin) / kTabWidth * kTabWidth + kFirstTabWidth;
    return width < 0 ? 0 : width;
}

LRESULT CGamesManagerWindow::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    if (m_pTabBar) {
        const int width = TabStripWidth(static_cast<int>(LOWORD(lParam)));
        m_pTabBar->SetFixedWidth(width);
        if (m_pTabDropButtons) {
            auto* strip = dynamic_cast<CContainerUI*>(m_pTabBar);
            const int tabs = strip ? strip->GetCount() : 0;
            m_pTabDropButtons->SetVisible(WebTabLayout::HiddenTabs(width, tabs) > 0);
        }
    }
    AlignGameBackground();
    // The framework still lays the controls out for the new size.
    bHandled = FALSE;
    return 0;
}

LRESULT CGamesManagerWindow::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    const UINT command = static_cast<UINT>(wParam & 0xFFF0);
    if (command == SC_CLOSE) {
        ShowExitPrompt();
        return 0;
    }
    HWND hwnd = GetHWND();
    const bool wasZoomed = ::IsZoomed(hwnd);
    LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    if (!GetHWND()) return result;
    const bool zoomed = ::IsZoomed(hwnd);
    if (zoomed != wasZoomed && command != SC_MINIMIZE) {
        CControlUI* maxButton = m_pm.FindControl(_T("maxbtn"));
        CControlUI* restoreButton = m_pm.FindControl(_T("restorebtn"));
        if (maxButton) maxButton->SetVisible(!zoomed);
        if (restoreButton) restoreButton->SetVisible(zoomed);
        if (zoomed) {
            if (auto* operations = FacadeOf<CUserOperateLogFacade>(GetRegistry()))
                operations->SendOperateLog(3, 5, true, L"Max");
        }
        ::SetTimer(hwnd, kTimerRefitDetail, kRefitDelayMs, nullptr);
    }
    return result;
}

bool CGamesManagerWindow::CarriesOwnedText(UINT message) {
    switch (message) {
        case kGameListFinish:
        case kPreRegistration:
        case kDownloadResource:
        case kPlatformStore:
        case kClientPage:
        case kGameView:
            return true;
        default:
            return false;
    }
}

void CGamesManagerWindow::FreeOwnedText(UINT message, LPARAM lParam) {
    if (CarriesOwnedText(message)) delete reinterpret_cast<std::string*>(lParam);
}

void CGamesManagerWindow::DrainOwnedTexts() {
    HWND hwnd = GetHWND();
    if (!hwnd) return;
    // The queue drops a destroyed window's messages unread, which would leak
    // the texts posted to it.
    MSG message = {};
    while (::PeekMessageW(&message, hwnd, kGameListFinish, kGameView, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Handed out whatever the filter: it stays for the message loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        FreeOwnedText(message.message, message.lParam);
    }
}

LRESULT CGamesManagerWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Texts the window owns are freed when the handler returns, whatever it did.
    std::unique_ptr<std::string> owned;
    if (CarriesOwnedText(uMsg)) owned.reset(reinterpret_cast<std::string*>(lParam));

    switch (uMsg) {
        case WM_DESTROY:
            if (m_screenShotKeyRegistered) ::UnregisterHotKey(GetHWND(), kScreenShotHotKeyId);
            m_screenShotKeyRegistered = false;
            DrainOwnedTexts();
            ::PostQuitMessage(0);
            break;
        case WM_TIMER:
            switch (wParam) {
                case kTimerMaximise:
                    ::KillTimer(GetHWND(), kTimerMaximise);
                    if (CControlUI* maxButton = m_pm.FindControl(_T("maxbtn")))
                        m_pm.SendNotify(maxButton, DUI_MSGTYPE_CLICK);
                    break;
                case kTimerSecondClose:
                    LOG_INFO(CLogger::getOutPutMsg("延迟调用关闭"), "CGamesManagerWindow");
                    ::KillTimer(GetHWND(), kTimerSecondClose);
                    Close(1);
                    break;
                case kTimerShowGameTab:
                    ::KillTimer(GetHWND(), wParam);
                    SelectMyGames();
                    break;
                case kTimerRefitDetail:
                    ::KillTimer(GetHWND(), wParam);
                    AlignGameBackground();
                    break;
                case kTimerOpenExeGame:
                    ::KillTimer(GetHWND(), kTimerOpenExeGame);
                    m_clientGames.OnOpenExeGame(0);
                    break;
                default:
                    break;
            }
            break;
        case kMenuClick: {
            LOG_INFO(CLogger::getOutPutMsg("WM_MENUCLICK"), "CGamesManagerWindow");
            // The framework frees a record the handler leaves; it is freed here
            // once its texts are copied.
            if (auto* command = reinterpret_cast<MenuCmd*>(wParam)) {
                const std::wstring name = command->szName.GetData();
                const std::wstring userData = command->szUserData.GetData();
                CPaintManagerUI::DeletePtr(command);
                m_clientGames.OnClientGameMenuCommand(name, userData);
            }
            break;
        }
        case kGameAction:
            OnGameAction(reinterpret_cast<const char*>(wParam), reinterpret_cast<const char*>(lParam));
            break;
        case kOnlinePointTask:
            LOG_INFO(CLogger::getOutPutMsg("online-time task of game {}"), "CGamesManagerWindow",
                     static_cast<int64_t>(wParam));
            m_gameRequests.StartOnlineTimeReport(static_cast<int>(wParam));
            break;
        case kTabClosed:
            if (auto* strip = dynamic_cast<CContainerUI*>(m_pTabBar)) {
                if (strip->GetCount() <= 0 && m_pTabDropButtons) m_pTabDropButtons->SetVisible(false);
            }
            break;
        case kGameListFinish:
            OnGameListFinish(owned.get());
            return 0;
        case kGameTitleRefresh:
            m_clientGames.OnGameTitleRefresh(lParam);
            break;
        case kPaymentAddress:
            OnPaymentAddress(reinterpret_cast<const char*>(wParam));
            break;
        case kPreRegistration:
            m_gameRequests.OnPreRegistration(wParam, owned.get());
            break;
        case kDownloadResource:
            OnDownloadResource(owned.get());
            break;
        case kUninstallButton:
            if (CControlUI* button = m_pm.FindControl(_T("unistall_game_btn"))) button->SetVisible(lParam != 0);
            break;
        case kOpenExeGame:
            m_clientGames.OnOpenExeGame(lParam);
            break;
        case kGameView:
            OnGameView(owned.get());
            break;
        case kLoadStart:
            if (m_pBrowserUi) m_pBrowserUi->SetVisible(true);
            break;
        case kPaymentClosed:
            OnPaymentClosed();
            break;
        case kLogOut:
            ShowExitPrompt();
            break;
        case kUpdateDownloaded:
            // A package fetched on the user's request: the finish window offers
            // to restart now or later.
            if (auto* update = FacadeOf<CUpdateFacade>(GetRegistry())) update->CreateDownSuccessWindow(GetHWND());
            break;
        case kGameLoginInfo:
            m_gameRequests.OnGameLoginInfo(wParam);
            return 0;
        case kUpdateFailed:
            m_gameRequests.OnGameLoginInfoFailed(wParam);
            break;
        case kUserInfoUpdate:
            RequestUserInfo();
            break;
        case kUserInfo:
            OnUserInfoReady();
            break;
        case kHeadPicture:
            OnHeadPictureReady();
            break;
        case kLevel:
            OnLevelReady();
            break;
        case kUpdateCookie:
            MessageUpdateBrowserCookie();
            break;
        case kPlatformStore:
            MessageLoadPlatformStore(owned.get());
            break;
        case kClientPage:
            MessageOpenClientPage(owned.get());
            break;
        case kBrowserKey:
            OnReleasedKey(wParam, KeyModifiers::OfPageKey(lParam));
            break;
        case kCaptureScreen:
            CaptureScreen();
            break;
        case kShowTabBar:
            ShowTabBar(wParam);
            break;
        case kToggleFullScreen:
            ToggleFullScreen();
            break;
        case kDownloadFailed:
        case kUnzipFailed:
            m_clientGames.OnPackageFailed(static_cast<int>(wParam), uMsg == kUnzipFailed);
            return 0;
        case kGameDetail:
            jumpToExeGameDetail(static_cast<int>(lParam), false);
            break;
        case kTitleMenu:
            OnTitleMenuItem(wParam);
            break;
        case kMainMenu:
            OnMainMenuItem(wParam, lParam);
            break;
        case kTrayIcon:
            OnTrayIconMessage(wParam, lParam);
            break;
        case kRelogin:
            RestartClient(true);
            break;
        case kNewLogin:
            RestartClient(false);
            break;
        case kBadgeCount:
            SetBadgeCount(static_cast<int>(static_cast<int64_t>(wParam)));
            break;
        case kUserGuide:
            ShowUserGuide(static_cast<int>(wParam));
            break;
        case kPrivilegeMenu:
            OnPrivilegeMenu(wParam);
            break;
        case kSwitchAccount:
            OnSwitchAccount(reinterpret_cast<const wchar_t*>(wParam), reinterpret_cast<const wchar_t*>(lParam));
            break;
        case kUpdateReply:
            OnUpdateRequest();
            break;
        case kOptionVisible:
            SetOptionVisible(wParam, lParam);
            break;
        case kSmallNumberLogin:
            OpenSmallNumberLogin();
            break;
        default:
            break;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// ---- short handlers ---------------------------------------------------------------------

void CGamesManagerWindow::OnGameAction(const char* action, const char* data) {
    const std::string name = action ? action : "";
    const std::string text = data ? data : "";
    Json::Value root;
    const bool parsed = ParseObject(text, root);
    // The action's login data never reaches the log.
    Json::Value shown = root;
    if (parsed && shown.isMember("login_param")) shown["login_param"] = "***";
    LOG_DEBUG(CLogger::getOutPutMsg("Received action: {}, data:{}"), "CGamesManagerWindow", name,
              parsed ? CLogger::prefixForLog(CompactJson(shown), 1024) : std::string("(not an object)"));
    if (!parsed) {
        LOG_ERROR(CLogger::getOutPutMsg("Game Action Message Error: Json Error"), "CGamesManagerWindow");
        return;
    }
    const int gameId = IntMember(root, "game_id");

    if (name == "init") {
        LOG_INFO(CLogger::getOutPutMsg("开始上报游戏登录初始化-game_login_init"), "CGamesManagerWindow");
        const AllGameConfigInfoModel record = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId);
        m_gameRequests.SendGameEvent(gameId, record.version_code, "game_login_init");
        return;
    }
    if (name == "open_window") {
        const std::string url = StringMember(root, "url");
        if (!IsWebAddress(url)) {
            LOG_WARN(CLogger::getOutPutMsg("a game asked to open an address that is not a web address"),
                     "CGamesManagerWindow");
            return;
        }
        if (SubWindowOpener* opener = SubWindowOpener::GetInstance(SubWindowOpener::Kind::CommonTab)) {
            opener->doCreateWindow(GetRegistry(), GetHWND(), Wide(url), m_loginId, m_loginCookie);
        }
        LOG_INFO(CLogger::getOutPutMsg("Open New Window Url: {}"), "CGamesManagerWindow", LoggableAddress(url));
        return;
    }
    if (name == "user_info") {
        Json::Value reply(Json::objectValue);
        reply["return_action"] = name;
        const std::string actionId = StringMember(root, "action_id");
        std::string cookieText;
        auto* login = FacadeOf<CLoginFacade>(GetRegistry());
        if (login) cookieText = Utf8(login->GetUserLoginCookie());
        Json::Value cookie;
        if (ParseObject(cookieText, cookie)) {
            Json::Value info(Json::objectValue);
            info["game_id"] = gameId;
            info["uid"] = StringMember(cookie, "q7_uid");
            // The level request stores the VIP name and level with the login.
            info["vip"] = login ? login->GetVipName() : std::string();
            info["platform_level"] = login ? login->GetPlatformLevel() : 0;
            info["nickname"] = StringMember(cookie, "q7_name");
            info["picture"] = StringMember(cookie, "q7_user_img");
            reply["data"] = info;
        } else {
            reply["code"] = 106;
            reply["msg"] = "User cookie error";
        }
        Q7ServerManager::GetInstance().deliver(actionId, CompactJson(reply) + "\n", true);
        return;
    }
    if (name == "pay") {
        m_gameRequests.OnPayAction(root);
        return;
    }
    if (name == "login_report") {
        m_gameRequests.OnLoginReportAction(root);
        return;
    }
    if (name == "restart_game") {
        m_gameRequests.OnRestartGameAction(gameId);
        return;
    }
    if (name == "support") {
        OnSupportAction();
        return;
    }
    if (name == "passive_close_game" || name == "close_game") {
        m_clientGames.OnGameClosed(gameId);
        // The support page and the game item's button come with the tabs
        // and the game list.
        LOG_INFO(CLogger::getOutPutMsg("game action {} of game {}"), "CGamesManagerWindow", name, gameId);
        return;
    }
    // Any other name is ignored.
}

void CGamesManagerWindow::OnSupportAction() {
    // The same page as the title bar's question button.
    OpenClientLoginPage(CCharacterConversion::GetUtf8FromeUnicode(CSettings::GetW(L"SupportPageSuffix")));
}

void CGamesManagerWindow::OnGameListFinish(const std::string* text) {
    LOG_INFO(CLogger::getOutPutMsg("游戏列表获取完成"), "CGamesManagerWindow");
    if (!text || text->empty()) return;
    Json::Value root;
    if (!ParseObject(*text, root)) {
        LOG_ERROR(CLogger::getOutPutMsg("WM_GET_CLIENT_GAME_LIST_FINISH 模块，json无法解析"), "CGamesManagerWindow");
        return;
    }
    std::vector<GameDetailParams> records;
    if (!CGetGameDetailThread::ParseDetails(*text, records)) return;
    auto* games = FacadeOf<CGamesMainFacade>(GetRegistry());
    if (!games) return;
    games->SetGameDetailList(records);
    m_clientGames.ListLocalGames(records);
}

void CGamesManagerWindow::OnPaymentAddress(const char* address) {
    const std::string url = address ? address : "";
    // The payment token stays out of the log.
    LOG_INFO(CLogger::getOutPutMsg("拉起支付，地址:{}"), "CGamesManagerWindow", LoggableAddress(url));
    if (SubWindowOpener* opener = SubWindowOpener::GetInstance(SubWindowOpener::Kind::Payment))
        opener->doCreateWindow(GetRegistry(), GetHWND(), Wide(url), m_loginId, m_loginCookie);
}

void CGamesManagerWindow::OnDownloadResource(const std::string* text) {
    Json::Value root;
    if (!text || !ParseObject(*text, root)) return;
    const std::string url = StringMember(root, "url");
    if (url.empty()) return;
    // Only web addresses go to the shell: anything else could start a
    // program or open a local file.
    if (!IsWebAddress(url)) {
        LOG_WARN(CLogger::getOutPutMsg("a page asked to open an address that is not a web address"),
                 "CGamesManagerWindow");
        return;
    }
    ::ShellExecuteA(nullptr, "OPEN", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CGamesManagerWindow::OnGameView(const std::string* text) {
    if (!text || text->empty()) return;
    if (GameWindowManager* manager = GameWindowManager::GetInstance()) manager->createWindow(CefString(*text));
}

void CGamesManagerWindow::OnPaymentClosed() {
    if (!m_browserWindow) return;
    CefRefPtr<CefBrowser> browser =
        m_browserWindow->GetBrowserById(m_browserId != 0 ? m_browserId : kMainBrowserIdForScripts);
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (!frame) return;
    const std::string url = frame->GetURL().ToString();
    frame->ExecuteJavaScript(kPaymentClosedScript, frame->GetURL(), 0);
    LOG_INFO(CLogger::getOutPutMsg("Exec JS, URL: {}, code: {}"), "CGamesManagerWindow", LoggableAddress(url),
             kPaymentClosedScript);
}

// ---- end of life ------------------------------------------------------------------------

void CGamesManagerWindow::PostUiTask(std::function<void(CGamesManagerWindow&)> task) {
    std::weak_ptr<char> alive = m_alive;
    CGamesManagerWindow* self = this;
    CefPostTask(TID_UI, [alive, self, task = std::move(task)] {
        // The window may have gone meanwhile.
        if (!alive.expired() && !self->m_windowDestroyed) task(*self);
    });
}

void CGamesManagerWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    m_windowDestroyed = true;
    m_clientGames.EndDownloads();
    // The sound control the window started ends with it.
    CCoreAudioVolume::Uninitialize();

    Q7ServerManager& bridge = Q7ServerManager::GetInstance();
    if (bridge.GetHwnd() == hWnd) bridge.SetUiContext(nullptr, GetRegistry());
    if (MainContext* context = MainContext::Get()) {
        if (context->mainWindow == hWnd) context->mainWindow = nullptr;
    }
    TellOwnerWhenBothGone();
}

void CGamesManagerWindow::TellOwnerWhenBothGone() {
    if (!m_windowDestroyed || !m_browserDestroyed || !delegate) return;
    CMainWindow::Delegate* owner = delegate;
    delegate = nullptr;  // told once
    // May drop the last reference: nothing of this object is used after.
    owner->OnWindowDestroyed(this);
}

// ---- browser notifications --------------------------------------------------------------

void CGamesManagerWindow::OnLinkDragged(CefRefPtr<CefBrowser>, const CefString&) {}

void CGamesManagerWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    if (browser) m_lastBrowserId = browser->GetIdentifier();
    if (!browser || !m_awaitingOwnBrowser || m_browserId != 0) return;
    m_awaitingOwnBrowser = false;
    m_browserId = browser->GetIdentifier();
    if (m_pBrowserUi) m_pBrowserUi->SetVisible(true);
    // A skin that hosts the browser in "windowui" inside "browserui" gets
    // the browser's window there, at the place of "browserui".
    auto* area = dynamic_cast<CContainerUI*>(m_pBrowserUi);
    auto* host = area ? dynamic_cast<CWindowUI*>(area->FindSubControl(_T("windowui"))) : nullptr;
    HWND native = m_browserWindow ? m_browserWindow->GetWindowHandle(m_browserId) : nullptr;
    if (host && native && ::IsWindow(native)) {
        host->SetHostedWindow(native);
        host->SetPos(m_pBrowserUi->GetPos(), true);
    }
}

void CGamesManagerWindow::OnBrowserClosing(CefRefPtr<CefBrowser>) {}

void CGamesManagerWindow::OnBrowserClosed(CefRefPtr<CefBrowser> browser) {
    if (!browser || browser->GetIdentifier() != m_browserId || m_browserId == 0) return;
    m_browserId = 0;
    m_browserDestroyed = true;
    // The main browser gone first ends the window; gone last, it ends its life.
    if (!m_windowDestroyed && GetHWND()) {
        Close(1);
        return;
    }
    std::weak_ptr<char> alive = m_alive;
    CGamesManagerWindow* self = this;
    // Told from a task: the browser window is still on the call stack.
    CefPostTask(TID_UI, [alive, self] {
        if (!alive.expired()) self->TellOwnerWhenBothGone();
    });
}

void CGamesManagerWindow::OnBrowserWindowDestroyed() {
    // The browser window is still on the call stack: it is let go later, so
    // that the facade stops seeing it once it has no browsers left.
    std::weak_ptr<char> alive = m_alive;
    CGamesManagerWindow* self = this;
    CefPostTask(TID_UI, [alive, self] {
        if (alive.expired()) return;
        if (self->m_browserWindow && !self->m_browserWindow->GetClientHandler()) self->m_browserWindow.reset();
        // A window whose main browser never came also ends here.
        self->m_browserDestroyed = true;
        self->TellOwnerWhenBothGone();
    });
}

void CGamesManagerWindow::OnSetAddress(CefRefPtr<CefBrowser>, const CefString&) {}

void CGamesManagerWindow::OnSetTitle(CefRefPtr<CefBrowser>, const CefString&) {}

void CGamesManagerWindow::OnSetFullscreen(CefRefPtr<CefBrowser>, bool) {}

void CGamesManagerWindow::OnSetLoadingState(CefRefPtr<CefBrowser> browser, bool, bool canGoBack, bool canGoForward) {
    // The navigation bar's buttons follow the main browser's history (a
    // strip's tabs keep their own).
    if (!browser || browser->GetIdentifier() != m_browserId || m_browserId == 0 || GetWebTabBar()) return;
    if (CControlUI* back = m_pm.FindControl(_T("webbackbtn"))) back->SetEnabled(canGoBack);
    if (CControlUI* forward = m_pm.FindControl(_T("webupbtn"))) forward->SetEnabled(canGoForward);
}


void CGamesManagerWindow::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, TransitionType) {}

}  // namespace Browser
