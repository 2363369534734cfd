#include "ThirdLoginProgram.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "LoopbackHttpService.h"
#include "Q7Utils.h"
#include "ShellAPI.h"
#include "windows.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace jov::thirdlogin {

namespace {

constexpr const char* kTag = "ThirdLogin";

std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }

// The first top-level window titled "JOVLogin", else "SmallAccount".
HWND FindTargetWindow() {
    if (HWND login = ::FindWindowW(nullptr, L"JOVLogin")) return login;
    return ::FindWindowW(nullptr, L"SmallAccount");
}

int TimeoutSeconds() {
    const std::string text = CSettings::Get("ThirdLoginTimeoutSeconds");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == nullptr || *end != '\0' || value <= 0 || value > 3600) return kDefaultTimeoutSeconds;
    return static_cast<int>(value);
}

std::string Param(const loopback::Request& request, const char* name) {
    auto found = request.params.find(name);
    return found == request.params.end() ? std::string() : found->second;
}

std::string CodeBody(int code) { return "{\"code\":" + std::to_string(code) + "}"; }

void Answer(loopback::Reply& reply, int code) {
    reply.status = code;
    reply.body = CodeBody(code);
}

// One start of the program: its server, the login it waits for, the
// one-time value the callback must carry.
class ThirdLoginServer {
public:
    ThirdLoginServer(HWND target, std::wstring type) : target_(target), type_(std::move(type)) {}

    int Run() {
        server_.ActOnNavigation("/", [this](const loopback::Request& request, loopback::Reply& reply) {
            OnLoginCallback(request, reply);
        });
        server_.ActOnNavigation("/start", [this](const loopback::Request&, loopback::Reply& reply) {
            OnStart(reply);
        });
        server_.SetErrorHandler([this](int status, loopback::Reply& reply) { OnServerError(status, reply); });
        server_.SetOriginFilter(IsCallbackOrigin);
        server_.SetNotice([](const std::string& text) {
            LOG_WARN(CLogger::getOutPutMsg("{}"), kTag, text);
        });

        if (state_.empty()) {
            // Without a value nobody can guess, any page could log the user in.
            LOG_WARN(CLogger::getOutPutMsg("Start third login failed, no random one-time value"), kTag);
            return 2;
        }
        port_ = server_.BindAnyPort();
        if (port_ == 0) {
            // No callback can ever arrive: the page would only mislead the user.
            LOG_DEBUG(CLogger::getOutPutMsg("Start third login failed, no loopback port could be bound"), kTag);
            return 2;
        }
        LOG_DEBUG(CLogger::getOutPutMsg(L"Start third login, loginType={}"), kTag, type_);

        // The page's address carries the client id, the one-time value and
        // a signature: it is never logged, and never given to the program
        // that opens the browser, whose command line every user can read.
        // The browser opens our own start address, which sends it there.
        try {
            pageAddress_ = CCharacterConversion::GetUtf8FromeUnicode(LoginPageAddress(type_, port_, W(state_)));
        } catch (const std::exception& e) {
            // Not signed (the settings are refused): no page, and no login.
            LOG_ERROR(CLogger::getOutPutMsg("The external login page is not opened: {}"), kTag, e.what());
            return 2;
        }
        const std::wstring start = StartAddress(port_);
        LOG_DEBUG(CLogger::getOutPutMsg("Opening the external login page"), kTag);
        if (reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", start.c_str(), nullptr, nullptr,
                                                      SW_SHOWNORMAL)) <= 32) {
            LOG_DEBUG(CLogger::getOutPutMsg("The external login page could not be opened"), kTag);
        }

        std::thread watch([this, seconds = TimeoutSeconds()] { LoginTimeoutWatch(seconds); });
        server_.Listen();
        Finish();
        watch.join();
        return 0;
    }

private:
    // GET "/" (the service has already refused other users, pages, foreign
    // hosts and methods other than GET).
    void OnLoginCallback(const loopback::Request& request, loopback::Reply& reply) {
        if (!CarriesOneTimeValue(request)) {
            LOG_WARN(CLogger::getOutPutMsg("Refused a callback without the one-time value of this login"), kTag);
            return Answer(reply, 403);
        }
        if (handedOver_) return Answer(reply, 409);
        if (!performCodeExchange(request)) return Answer(reply, handedOver_ ? 409 : 400);
        Answer(reply, 200);
        LOG_DEBUG(CLogger::getOutPutMsg(L"Http server stop, port={}, type={}"), kTag, port_, type_);
        Finish();
        server_.Stop();
    }

    // Hands the login of `request` to the waiting window; false when the
    // request holds no usable login or another was handed over first.
    bool performCodeExchange(const loopback::Request& request) {
        const std::string token = Param(request, "token");
        const std::string userId = Param(request, "userId");
        const std::string userName = Param(request, "username");
        if (token.empty() || userId.empty() || userName.empty()) {
            LOG_DEBUG(CLogger::getOutPutMsg("Request local server failed, token or userId is empty"), kTag);
            return false;
        }
        if (!IsPlainUserId(userId)) {
            LOG_DEBUG(CLogger::getOutPutMsg("Request local server failed, the user id is not a plain id"), kTag);
            return false;
        }
        // One login per start.
        if (handedOver_.exchange(true)) return false;
        LOG_DEBUG(CLogger::getOutPutMsg("Request local server, userId={}"), kTag, userId);
        std::string text = BuildHandOff(token, userId, userName);
        COPYDATASTRUCT copy{1, static_cast<DWORD>(text.size()), text.data()};
        DWORD_PTR result = 0;
        if (::SendMessageTimeoutW(target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                                  kSendTimeoutMs, &result) == 0) {
            LOG_DEBUG(CLogger::getOutPutMsg("The login hand-off was not taken, error={}"), kTag, ::GetLastError());
        } else {
            LOG_DEBUG(CLogger::getOutPutMsg("The login hand-off was sent"), kTag);
        }
        return true;
    }

    // GET "/start" (only the user's own processes reach it, and only as a
    // navigation): sends the browser on to the login page. Not stored by
    // the browser, and the page is not told where the browser came from.
    void OnStart(loopback::Reply& reply) {
        reply.status = 302;
        reply.contentType = "text/plain";
        reply.headers = {{"Location", pageAddress_},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}};
    }

    // Every reply of status 400 and above.
    void OnServerError(int status, loopback::Reply& reply) {
        LOG_DEBUG(CLogger::getOutPutMsg("Local Third Platform Login Error Handler: status={}"), kTag, status);
        Answer(reply, status);
    }

    // Ends serving once `seconds` have passed without a callback, whatever
    // clients are still connected.
    void LoginTimeoutWatch(int seconds) {
        std::unique_lock lock(mutex_);
        if (finishedCv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) return;
        lock.unlock();
        LOG_DEBUG(CLogger::getOutPutMsg("Thrid login process timeout ({}s)"), kTag, seconds);
        server_.Stop();
    }

    bool CarriesOneTimeValue(const loopback::Request& request) const {
        const std::string carried = Param(request, "state");
        return !state_.empty() && carried.size() == state_.size() &&
               CRYPTO_memcmp(carried.data(), state_.data(), state_.size()) == 0;
    }

    void Finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finishedCv_.notify_all();
    }

    const HWND target_;
    const std::wstring type_;
    const std::string state_ = NewOneTimeValue();
    loopback::LoopbackHttpService server_;
    int port_ = 0;
    std::string pageAddress_;  // set before serving
    std::atomic<bool> handedOver_{false};
    std::mutex mutex_;
    std::condition_variable finishedCv_;
    bool finished_ = false;
};

}  // namespace

std::string BuildHandOff(const std::string& token, const std::string& userId, const std::string& userName) {
    // nlohmann's object keeps its members in key order.
    nlohmann::json text;
    text["code"] = 200;
    text["data"] = {{"token", token}, {"userId", userId}, {"username", userName}};
    // Parameters arrive as bytes; one that is not UTF-8 is replaced, not thrown on.
    return text.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool IsPlainUserId(const std::string& userId) {
    if (userId.empty() || userId.size() > 64) return false;
    for (unsigned char c : userId) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string NewOneTimeValue() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string value;
    for (unsigned char b : bytes) {
        value += hex[b >> 4];
        value += hex[b & 15];
    }
    return value;
}

std::wstring LoginPageAddress(const std::wstring& type, int port, const std::wstring& state) {
    const std::wstring clientId = W(Q7Config::Q7Utils::GetClientId());
    const std::wstring portText = std::to_wstring(port);
    std::map<std::wstring, std::wstring> params = {{L"clientId", clientId},
                                                   {L"clientType", L"pcClient"},
                                                   {L"port", portText},
                                                   {L"state", state},
                                                   {L"type", type}};
    const std::wstring sign = W(Q7Config::Q7Utils::GenerateSignatureW(params));
    return CSettings::GetW(L"WebSiteBase") + L"client/otherLogin.action?clientType=pcClient&clientId=" + clientId +
           L"&type=" + type + L"&port=" + portText + L"&state=" + state + L"&sign=" + sign;
}

std::wstring StartAddress(int port) { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/start"; }

bool IsCallbackOrigin(const std::string& origin) {
    using loopback::LoopbackHttpService;
    if (origin.empty()) return false;
    if (origin == LoopbackHttpService::OriginOf(CSettings::Get("WebSiteBase"))) return true;
    const std::string list = CSettings::Get("ExternalLoginOrigins");
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string entry = list.substr(start, comma - start);
        start = comma + 1;
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (!entry.empty() && LoopbackHttpService::OriginOf(entry) == origin) return true;
    }
    return false;
}

int RunThirdLogin(const std::vector<std::wstring>& args) {
    HWND target = FindTargetWindow();
    if (target == nullptr) return -1;

    const std::wstring type = args.size() >= 2 ? args[1] : std::wstring();
    if (type.empty()) {
        LOG_DEBUG(CLogger::getOutPutMsg("Start third login failed, loginType is empty"), kTag);
        return -1;
    }
    return ThirdLoginServer(target, type).Run();
}

}  // namespace jov::thirdlogin
