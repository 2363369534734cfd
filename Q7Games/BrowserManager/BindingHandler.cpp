#include "BindingHandler.h"

#include "NoCase.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "BrowserManager/SubWindowOpener.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "CSettings.h"

#include <jsoncpp/json/json.h>
#include "ShellAPI.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace Browser::ClientRunner::Binding {

namespace {

constexpr const char* kTag = "Q7Games";

constexpr std::string_view kOpenUrl = "q7_msg_open_url";
constexpr std::string_view kRelogin = "q7_msg_relogin";
constexpr std::string_view kLoginOut = "q7_msg_login_out";
constexpr std::string_view kUserInfoUpdate = "q7_msg_userinfo_update";

using jov::text::StartsWithNoCase;
using jov::text::ToLowerAscii;

// Only these two schemes go to the shell: anything else could start a
// program or open a local file.
bool IsWebAddress(const std::wstring& address) {
    return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://");
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsHostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool IsIpv6Char(char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.'; }

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The lower-cased host of an http or https address, or nothing when the text
// is not one or its host could be read differently by a browser (characters
// outside a plain host name). The user information (up to the last '@') and
// the port are dropped.
std::optional<std::string> WebHostOf(const std::string& url) {
    size_t rest;
    if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else
        return std::nullopt;

    const size_t end = url.find_first_of("/\\?#", rest);
    // Browsers end the host at '\', while the engine and libcurl read it as
    // part of the user information: browsers go to host a for "http://a\@b/",
    // the engine fetches from b. Such an address has no host both agree on.
    if (end != std::string::npos && url[end] == '\\') return std::nullopt;
    std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    authority = ToLowerAscii(authority);

    std::string host;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || close < 2) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (!std::all_of(host.begin() + 1, host.end() - 1, IsIpv6Char)) return std::nullopt;
        std::string_view after = std::string_view(authority).substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = std::string_view(authority).substr(colon + 1);
        if (!std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
    }
    if (host.empty() || !AllDigits(port)) return std::nullopt;
    return host;
}

// For the warn record of a refused request: the frame's host only, never its
// whole address (it may carry tokens in its query).
std::string HostForLog(CefRefPtr<CefFrame> frame) {
    if (!frame) return "(no frame)";
    const std::optional<std::string> host = WebHostOf(frame->GetURL().ToString());
    return host ? *host : "(not a web host)";
}

// Wide text of valid UTF-8 (an empty text included); nothing for bytes that
// are not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length) != length)
        return std::nullopt;
    return wide;
}

// The same for an address read from a JSON request: bytes that are not
// valid UTF-8 (a lone surrogate escape) end the request as not taken.
std::wstring AddressFromUtf8(const std::string& utf8) {
    std::optional<std::wstring> wide = WideFromUtf8(utf8);
    if (!wide) throw std::invalid_argument("the address is not valid UTF-8");
    return std::move(*wide);
}

// JSON types that change the client's state: taken from operator pages only.
bool ChangesState(const std::string& type) {
    static const char* const kTypes[] = {
        "open_payment_view", "to_client_game_detail", "open_view",     "open_external_view",
        "download_resource", "to_platform_store",     "open_client_page", "open_game_view",
        "relogin",
    };
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; });
}

// A text the page chose, as it goes into the log: its first bytes only
// (never cut inside a character), with its size when it was cut.
std::string ForLog(std::string_view text) { return CLogger::prefixForLog(text, 64); }

void WarnRefused(std::string_view kind, CefRefPtr<CefFrame> frame) {
    LOG_WARN(CLogger::getOutPutMsg("Refused {} from a page that is not on an operator host: {}"), kTag,
             ForLog(kind), HostForLog(frame));
}

}  // namespace

bool IsOperatorUrl(const std::string& url) {
    const std::optional<std::string> host = WebHostOf(url);
    if (!host) return false;
    // The engine fetches the page from the host it reads itself; any
    // difference between its reading and ours makes the address nobody's.
    CefURLParts parts;
    if (!CefParseURL(CefString(url), parts) || parts.host.ToString() != *host) return false;

    // Read at every call so that a changed setting takes effect at once.
    const std::string hosts = CSettings::Get("OperatorWebHosts");
    size_t start = 0;
    while (start <= hosts.size()) {
        size_t comma = hosts.find(',', start);
        if (comma == std::string::npos) comma = hosts.size();
        const std::string entry = ToLowerAscii(Trim(hosts.substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty()) continue;
        if (*host == entry) return true;
        // Sub-domains count, at a dot boundary only; an address literal has none.
        const bool isAddress = entry[0] == '[' || std::all_of(entry.begin(), entry.end(), [](char c) {
                                   return (c >= '0' && c <= '9') || c == '.';
                               });
        if (!isAddress && host->size() > entry.size() + 1 &&
            host->compare(host->size() - entry.size(), entry.size(), entry) == 0 &&
            (*host)[host->size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

BindingHandler::BindingHandler(HWND mainWindow, CFacadeBase* registry)
    : m_hMainWnd(mainWindow), m_pRegistry(registry) {}

bool BindingHandler::OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId,
                             const CefString& request, bool persistent, CefRefPtr<Callback> callback) {
    // Every browser and query is treated alike; only the frame's page counts.
    (void)browser;
    (void)queryId;
    (void)persistent;
    const std::string text = request.ToString();
    const bool fromOperatorPage = frame && IsOperatorUrl(frame->GetURL().ToString());

    if (text.size() >= kOpenUrl.size() && text.compare(0, kOpenUrl.size(), kOpenUrl) == 0) {
        if (!fromOperatorPage) {
            WarnRefused(kOpenUrl, frame);
            return false;
        }
        return OpenUrl(text, callback);
    }
    if (text.size() >= kRelogin.size() && text.compare(0, kRelogin.size(), kRelogin) == 0) {
        if (!fromOperatorPage) {
            WarnRefused(kRelogin, frame);
            return false;
        }
        Post(m_hMainWnd, WM_BRIDGE_RELOGIN, 0);
        return true;
    }
    if (text.size() >= kLoginOut.size() && text.compare(0, kLoginOut.size(), kLoginOut) == 0) {
        if (!fromOperatorPage) {
            WarnRefused(kLoginOut, frame);
            return false;
        }
        Post(m_hMainWnd, WM_BRIDGE_LOGIN_OUT, 0);
        return true;
    }
    if (text.size() >= kUserInfoUpdate.size() && text.compare(0, kUserInfoUpdate.size(), kUserInfoUpdate) == 0) {
        // The main window at the moment of the request, not the bridge's.
        MainContext* context = MainContext::Get();
        if (!context || !context->mainWindow) {
            LOG_WARN(CLogger::getOutPutMsg("Handle q7_msg_userinfo_update failed, main window is NULL."), kTag);
            return false;
        }
        LOG_DEBUG(CLogger::getOutPutMsg("Handle q7_msg_userinfo_update."), kTag);
        Post(context->mainWindow, WM_BRIDGE_USERINFO_UPDATE, 0);
        return true;
    }

    try {
        return HandleJson(text, fromOperatorPage, frame);
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("Handle Json Msg Error: {}"), kTag, std::string(e.what()));
        return false;
    }
}

bool BindingHandler::OpenUrl(const std::string& request, CefRefPtr<Callback> callback) {
    // The prefix, one separator byte, then the address. Without an address,
    // or with one cut inside a character (a multi-byte separator), there is
    // nothing sound to open or to answer.
    const size_t payloadStart = kOpenUrl.size() + 1;
    if (request.size() <= payloadStart) return false;
    const std::string payload = request.substr(payloadStart);
    std::optional<std::wstring> converted = WideFromUtf8(payload);
    if (!converted) return false;
    std::wstring address = std::move(*converted);

    std::wstring loginId;
    if (CBrowserFacade* browserFacade = FacadeOf<CBrowserFacade>(m_pRegistry)) {
        if (browserFacade->GetMainBrowserWindow()) loginId = browserFacade->GetLoginId();
    }

    auto* loginFacade = FacadeOf<CLoginFacade>(m_pRegistry);
    if (loginFacade) {
        std::wstring auth = loginFacade->GetAuth();
        // The record stays the facade's: its auth is copied at once.
        if (const _RESULTDATA* account = loginFacade->FindAccountData(loginId.c_str())) auth = account->auth;

        if (address.find(L'?') != std::wstring::npos && IsOperatorUrl(payload)) {
            // Every byte but letters, digits and "-_.!~*'()" is escaped, so the
            // auth cannot add parameters or end the address.
            address += L"&auth=";
            address += CefURIEncode(CefString(auth), false).ToWString();
        }
        if (IsWebAddress(address)) ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    // The payload's bytes in reverse order; a reversed multi-byte character is
    // no longer UTF-8, and the conversion for the page replaces such bytes
    // with U+FFFD.
    if (callback) callback->Success(CefString(std::string(payload.rbegin(), payload.rend())));
    return true;
}

bool BindingHandler::HandleJsonMsg(const std::string& request, bool fromOperatorPage,
                                   CefRefPtr<Callback> callback) {
    // Nothing here is answered: the callback is only held for the call.
    (void)callback;
    return HandleJson(request, fromOperatorPage, nullptr);
}

bool BindingHandler::HandleJson(const std::string& request, bool fromOperatorPage, CefRefPtr<CefFrame> frame) {
    if (request.empty()) return false;

    Json::Value root;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(request.data(), request.data() + request.size(), &root, &errors)) return false;
    if (root.isNull() || !root.isObject()) return false;
    if (!root.isMember("type")) return false;
    const std::string type = root["type"].asString();
    if (type.empty()) return false;

    // The type only (the rest of the request may carry tokens), and of that
    // only what a log line can hold.
    LOG_DEBUG(CLogger::getOutPutMsg("Handle Json Message: {}"), kTag, ForLog(type));

    if (ChangesState(type) && !fromOperatorPage) {
        WarnRefused(type, frame);
        return false;
    }

    const auto readUrl = [&root](std::string& url) {
        if (!root.isMember("url")) return false;
        url = root["url"].asString();
        return !url.empty();
    };

    std::string url;
    if (type == "open_payment_view") {
        if (!readUrl(url)) return false;
        OpenSubWindow(true, url);
        return true;
    }
    if (type == "start_client_game") {
        if (!root.isMember("gameId")) return false;
        root["gameId"].asInt();
        return true;
    }
    if (type == "to_client_game_detail") {
        if (!root.isMember("gameId")) return false;
        const int gameId = root["gameId"].asInt();
        Post(m_hMainWnd, WM_BRIDGE_GAME_DETAIL, static_cast<LPARAM>(gameId));
        return true;
    }
    if (type == "open_view") {
        if (!readUrl(url)) return false;
        OpenSubWindow(false, url);
        return true;
    }
    if (type == "open_external_view") {
        if (!readUrl(url)) return false;
        const std::wstring address = AddressFromUtf8(url);
        if (IsWebAddress(address)) ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return true;
    }
    if (type == "to_paid_game_detail") {
        if (!root.isMember("gameId")) return false;
        root["gameId"].asInt();
        return true;
    }
    if (type == "download_resource") {
        if (!root.isMember("url") || !root.isMember("resType")) return false;
        auto* text = new std::string(request);
        Post(m_hMainWnd, WM_BRIDGE_DOWNLOAD_RESOURCE, reinterpret_cast<LPARAM>(text), text);
        return true;
    }
    if (type == "to_platform_store") {
        auto* text = new std::string(request);
        Post(m_hMainWnd, WM_BRIDGE_PLATFORM_STORE, reinterpret_cast<LPARAM>(text), text);
        return true;
    }
    if (type == "open_client_page") {
        auto* text = new std::string(request);
        Post(m_hMainWnd, WM_BRIDGE_CLIENT_PAGE, reinterpret_cast<LPARAM>(text), text);
        return true;
    }
    if (type == "open_game_view") {
        if (!readUrl(url)) return false;
        auto* text = new std::string(url);
        Post(m_hMainWnd, WM_BRIDGE_GAME_VIEW, reinterpret_cast<LPARAM>(text), text);
        return true;
    }
    if (type == "relogin") {
        Post(m_hMainWnd, WM_BRIDGE_NEW_LOGIN, 0);
        return true;
    }
    if (type == "on_load_start") {
        Post(m_hMainWnd, WM_BRIDGE_LOAD_START, 0);
        return true;
    }
    return false;
}

void BindingHandler::Post(HWND window, UINT message, LPARAM lParam, std::string* text) {
    // A null handle would post to this thread's queue, where nobody frees
    // the text.
    if (window && PostMessageW(window, message, 0, lParam)) return;
    LOG_WARN(CLogger::getOutPutMsg("Message {} could not be posted to the main window."), kTag, message);
    delete text;
}

void BindingHandler::OpenSubWindow(bool payment, const std::string& url) {
    const std::wstring address = AddressFromUtf8(url);
    SubWindowOpener* opener =
        SubWindowOpener::GetInstance(payment ? SubWindowOpener::Kind::Payment : SubWindowOpener::Kind::CommonTab);
    if (!opener) {
        LOG_WARN(CLogger::getOutPutMsg("No {} window manager to open the page."), kTag,
                 std::string(payment ? "payment" : "tabbed"));
        return;
    }
    std::wstring loginId;
    std::wstring cookie;
    if (CBrowserFacade* browserFacade = FacadeOf<CBrowserFacade>(m_pRegistry)) {
        if (browserFacade->GetMainBrowserWindow()) {
            loginId = browserFacade->GetLoginId();
            cookie = browserFacade->GetLoginCookie();
        }
    }
    opener->doCreateWindow(m_pRegistry, m_hMainWnd, address, loginId, cookie);
}

}  // namespace Browser::ClientRunner::Binding
