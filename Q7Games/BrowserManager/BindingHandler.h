// The page bridge: the message-router handler that takes the requests the
// operator's pages send with "cefQuery". Four fixed requests
// ("q7_msg_open_url", "q7_msg_relogin", "q7_msg_login_out",
// "q7_msg_userinfo_update") and JSON objects with a "type". It opens
// addresses in the user's web browser, opens payment and tabbed windows
// through their managers, and posts window messages to the main window,
// which carries out the rest.
//
// Requests that change the client's state are taken only from frames whose
// page lies on one of the operator's web hosts (the setting
// "OperatorWebHosts"); the auth text is appended only to addresses on those
// hosts. Only "q7_msg_open_url" is answered; every other request that is
// taken stays unanswered, and one that is not taken fails with -1.
//
// One bridge per client handler, made when its first browser is created.
// UI thread only; it keeps nothing between requests.
#pragma once

#include "BrowserEngine.h"
#include "windows.h"

#include <string>

class CFacadeBase;

namespace Browser::ClientRunner::Binding {

// Messages the bridge posts to the main window. Those marked "string" carry
// in lParam a new std::string (UTF-8) that the receiver deletes.
enum BridgeMessage : UINT {
    WM_BRIDGE_RELOGIN = WM_USER + 103,          // 1127: restart keeping the login
    WM_BRIDGE_LOGIN_OUT = WM_USER + 123,        // 1147: the close flow (log out)
    WM_BRIDGE_USERINFO_UPDATE = WM_USER + 125,  // 1149: fetch the user information again
    WM_BRIDGE_GAME_DETAIL = WM_USER + 147,      // 1171: lParam = game id
    WM_BRIDGE_DOWNLOAD_RESOURCE = WM_USER + 152,  // 1176: string, the whole request
    WM_BRIDGE_PLATFORM_STORE = WM_USER + 156,   // 1180: string, the whole request
    WM_BRIDGE_CLIENT_PAGE = WM_USER + 160,      // 1184: string, the whole request
    WM_BRIDGE_GAME_VIEW = WM_USER + 166,        // 1190: string, the address
    WM_BRIDGE_LOAD_START = WM_USER + 168,       // 1192: the page started loading
    WM_BRIDGE_NEW_LOGIN = WM_USER + 170,        // 1194: clear the stored login, restart
};

// True when the host of `url` is one of the operator's web hosts, or a
// sub-domain of one (compared at a dot boundary, without regard to case).
bool IsOperatorUrl(const std::string& url);

class BindingHandler : public CefMessageRouterBrowserSide::Handler {
public:
    // `mainWindow`: the main window when the bridge is made (kept for its
    // life); `registry`: the facade registry (login facade id 1, browser
    // facade id 9). Either may be null.
    BindingHandler(HWND mainWindow, CFacadeBase* registry);
    ~BindingHandler() override = default;

    BindingHandler(const BindingHandler&) = delete;
    BindingHandler& operator=(const BindingHandler&) = delete;

    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId,
                 const CefString& request, bool persistent, CefRefPtr<Callback> callback) override;

    // A JSON request with a "type" (UTF-8), from a page on an operator host
    // or not; true when it acted on a known type. Throws what the JSON
    // reader throws for members of the wrong kind. Never answers `callback`.
    bool HandleJsonMsg(const std::string& request, bool fromOperatorPage, CefRefPtr<Callback> callback);

private:
    bool OpenUrl(const std::string& request, CefRefPtr<Callback> callback);
    // HandleJsonMsg with the frame whose host a refusal names (may be null).
    bool HandleJson(const std::string& request, bool fromOperatorPage, CefRefPtr<CefFrame> frame);
    // Posts `message` to `window`; a string it carries is freed when the
    // post fails.
    static void Post(HWND window, UINT message, LPARAM lParam, std::string* text = nullptr);
    // Payment (true) or tabbed window on `url`, for the browser facade's login.
    void OpenSubWindow(bool payment, const std::string& url);

    HWND m_hMainWnd;
    CFacadeBase* m_pRegistry;
};

}  // namespace Browser::ClientRunner::Binding
