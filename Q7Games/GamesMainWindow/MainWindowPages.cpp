// What the platform's pages ask of the main window through the page bridge:
// the store at a game and server, a client page, and the login cookies
// brought up to date after the profile changed.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "BrowserManager/CBrowserFacade.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CSettings.h"
#include "CUserOperateLogFacade.h"
#include "JsonCppText.h"
#include "UIlib.h"

#include <jsoncpp/json/json.h>

#include <exception>
#include <optional>

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
// The tab strip's home view and its client page of coins.
constexpr int kHomeTab = 0;
constexpr int kCoinTab = 3;
// A server id joins the address as it is, so it may only hold what needs no
// encoding; longer than any real one is refused too.
constexpr size_t kMostServerId = 64;
// Operation record of opening the store.
constexpr int kOperationType = 3;
constexpr int kOperationStore = 14;

std::wstring Wide(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// A request text as far as a log line shows it.
std::string ForLog(const std::string* request) { return request ? CLogger::prefixForLog(*request, 512) : std::string(); }

// The request's root: an object, or null (an empty request). Nothing for
// text that is not JSON or holds anything else.
std::optional<Json::Value> ParseRequest(const std::string* request) {
    Json::Value root;
    if (request == nullptr || !JsonCppText::Parse(request->data(), request->data() + request->size(), root))
        return std::nullopt;
    if (!root.isObject() && !root.isNull()) return std::nullopt;
    return root;
}

bool IsPlainServerId(const std::string& id) {
    if (id.size() > kMostServerId) return false;
    for (char c : id) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain) return false;
    }
    return true;
}

// The store page of the page-address table.
std::wstring StorePage() { return CSettings::GetW(L"StorePage"); }

}  // namespace

std::wstring CGamesManagerWindow::StoreAddressFor(const std::string& request) {
    const std::optional<Json::Value> root = ParseRequest(&request);
    if (!root) return {};
    const Json::Value& game = (*root)["gameId"];
    const Json::Value& server = (*root)["serverId"];
    // A number, or nothing: the id is written back as decimal digits.
    int64_t gameId = 0;
    if (game.isInt64()) {
        gameId = game.asInt64();
    } else if (!game.isNull()) {
        LOG_WARN(CLogger::getOutPutMsg("打开商店失败，异常:{}"), kTag, "gameId is not a number");
        return {};
    }
    std::string serverId;
    if (server.isString() || server.isIntegral()) {
        serverId = server.asString();
    } else if (!server.isNull()) {
        LOG_WARN(CLogger::getOutPutMsg("打开商店失败，异常:{}"), kTag, "serverId is not a text");
        return {};
    }
    // Anything that would need encoding could add parameters or a fragment.
    if (!IsPlainServerId(serverId)) {
        LOG_WARN(CLogger::getOutPutMsg("打开商店失败，异常:{}"), kTag, "serverId is not plain");
        return {};
    }
    std::wstring address = StorePage() + L"?";
    if (gameId != 0) address += L"gameId=" + std::to_wstring(gameId) + L"&";
    if (!serverId.empty()) address += L"serverId=" + Wide(serverId);
    return address;
}

void CGamesManagerWindow::MessageLoadPlatformStore(const std::string* request) {
    LOG_INFO(CLogger::getOutPutMsg("打开商店消息，JSON数据:{}"), kTag, ForLog(request));
    if (!ParseRequest(request)) return;
    try {
        const std::wstring address = StoreAddressFor(*request);
        if (address.empty()) return;
        RestoreWindow();
        if (CWebTabBar* bar = GetWebTabBar()) bar->SelectTab(kHomeTab);
        if (auto* store = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("store_btn")))) store->Selected(true, true);
        LOG_INFO(CLogger::getOutPutMsg("Open Store Product Url:{}"), kTag,
                 CCharacterConversion::GetUtf8FromeUnicode(address));
        LoadUrlInCurrentTab(address);
        if (auto* operations = FacadeOf<CUserOperateLogFacade>(GetRegistry())) {
            const std::wstring text = CResourceManager::GetInstance().GetText(_T("id_store")).GetData();
            operations->SendOperateLog(kOperationType, kOperationStore, true, text.c_str());
        }
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("打开商店失败，异常:{}"), kTag, e.what());
    }
}

void CGamesManagerWindow::MessageOpenClientPage(const std::string* request) {
    LOG_INFO(CLogger::getOutPutMsg("打开微端页面，JSON数据:{}"), kTag, ForLog(request));
    const std::optional<Json::Value> root = ParseRequest(request);
    if (!root) return;
    try {
        const Json::Value& target = (*root)["target"];
        // Names compare exactly: "Coin" is not "coin".
        if (!target.isString() || target.asString() != "coin") return;
        RestoreWindow();
        if (CWebTabBar* bar = GetWebTabBar()) bar->SelectTab(kCoinTab);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("打开微端页面失败，异常:{}"), kTag, e.what());
    }
}

void CGamesManagerWindow::MessageUpdateBrowserCookie() {
    LOG_INFO(CLogger::getOutPutMsg("更新浏览器Cookie"), kTag);
    if (auto* login = FacadeOf<CLoginFacade>(GetRegistry())) {
        m_loginCookie = login->GetUserLoginCookie();
        m_loginId = login->GetLoginId();
    }
    SyncBrowserCookie();
}

void CGamesManagerWindow::SyncBrowserCookie() {
    // What sub-windows get from the facade; an empty text never wipes it.
    if (auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry())) {
        if (browsers->GetMainBrowserWindow() != nullptr) {
            if (!m_loginId.empty()) browsers->SetLoginId(m_loginId);
            if (!m_loginCookie.empty()) browsers->SetLoginCookie(m_loginCookie);
        }
    }
    if (m_loginCookie.empty()) return;
    // The main browser's own cookies, with or without the facade.
    if (m_browserWindow) m_browserWindow->SetCookies(m_cookieAddress, m_loginCookie);
}

}  // namespace Browser
