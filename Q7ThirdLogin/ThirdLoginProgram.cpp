#include "ThirdLoginProgram.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "LoopbackHttpService.h"
#include "Q7Utils.h"
#include "ShellAPI.h"
#include "windows.h"

#include <nlohmann/json.hpp>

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

std::wstring LoginPageAddress(const std::wstring& type, int port) {
    const std::wstring clientId = W(Q7Config::Q7Utils::GetClientId());
    const std::wstring portText = std::to_wstring(port);
    std::map<std::wstring, std::wstring> params = {
        {L"clientId", clientId}, {L"clientType", L"pcClient"}, {L"port", portText}, {L"type", type}};
    const std::wstring sign = W(Q7Config::Q7Utils::GenerateSignatureW(params));
    return CSettings::GetW(L"WebSiteBase") + L"client/otherLogin.action?clientType=pcClient&clientId=" + clientId +
           L"&type=" + type + L"&port=" + portText + L"&sign=" + sign;
}

int RunThirdLogin(const std::vector<std::wstring>& args) {
    HWND target = FindTargetWindow();
    if (target == nullptr) return -1;

    const std::wstring type = args.size() >= 2 ? args[1] : std::wstring();
    if (type.empty()) {
        LOG_DEBUG(CLogger::getOutPutMsg("Start third login failed, loginType is empty"), kTag);
        return -1;
    }

    loopback::LoopbackHttpService server;
    std::atomic<bool> handedOver{false};
    std::mutex stateMutex;
    std::condition_variable stateCv;
    bool finished = false;
    int port = 0;

    server.Read("/", [&](const loopback::Request& request, loopback::Reply& reply) {
        // A HEAD reaches GET routes too: only a GET may hand a login over.
        if (request.method != "GET") {
            reply.status = 405;
            reply.body = CodeBody(405);
            return;
        }
        const std::string token = Param(request, "token");
        const std::string userId = Param(request, "userId");
        const std::string userName = Param(request, "username");
        if (token.empty() || userId.empty() || userName.empty()) {
            LOG_DEBUG(CLogger::getOutPutMsg("Request local server failed, token or userId is empty"), kTag);
            reply.status = 400;
            reply.body = CodeBody(400);
            return;
        }
        if (!IsPlainUserId(userId)) {
            LOG_DEBUG(CLogger::getOutPutMsg("Request local server failed, the user id is not a plain id"), kTag);
            reply.status = 400;
            reply.body = CodeBody(400);
            return;
        }
        // One login per start: whatever comes after the first is refused.
        if (handedOver.exchange(true)) {
            reply.status = 409;
            reply.body = CodeBody(409);
            return;
        }
        LOG_DEBUG(CLogger::getOutPutMsg("Request local server, userId={}"), kTag, userId);
        std::string text = BuildHandOff(token, userId, userName);
        COPYDATASTRUCT copy{1, static_cast<DWORD>(text.size()), text.data()};
        DWORD_PTR result = 0;
        if (::SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                                  kSendTimeoutMs, &result) == 0) {
            LOG_DEBUG(CLogger::getOutPutMsg("The login hand-off was not taken, error={}"), kTag, ::GetLastError());
        } else {
            LOG_DEBUG(CLogger::getOutPutMsg("The login hand-off was sent"), kTag);
        }
        reply.status = 200;
        reply.body = CodeBody(200);
        LOG_DEBUG(CLogger::getOutPutMsg(L"Http server stop, port={}, type={}"), kTag, port, type);
        {
            std::lock_guard lock(stateMutex);
            finished = true;
        }
        stateCv.notify_all();
        server.Stop();
    });
    server.SetErrorHandler([](int status, loopback::Reply& reply) {
        LOG_DEBUG(CLogger::getOutPutMsg("Local Third Platform Login Error Handler: status={}"), kTag, status);
        reply.status = status;
        reply.body = CodeBody(status);
    });

    port = server.BindAnyPort();
    if (port == 0) {
        // No callback can ever arrive: the page would only mislead the user.
        LOG_DEBUG(CLogger::getOutPutMsg("Start third login failed, no loopback port could be bound"), kTag);
        return 2;
    }
    LOG_DEBUG(CLogger::getOutPutMsg(L"Start third login, loginType={}"), kTag, type);

    // The address carries the client id and a signature: only that it opens is logged.
    LOG_DEBUG(CLogger::getOutPutMsg("Opening the external login page"), kTag);
    const std::wstring address = LoginPageAddress(type, port);
    if (reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr,
                                                  SW_SHOWNORMAL)) <= 32) {
        LOG_DEBUG(CLogger::getOutPutMsg("The external login page could not be opened"), kTag);
    }

    const int timeoutSeconds = TimeoutSeconds();
    std::thread watch([&] {
        std::unique_lock lock(stateMutex);
        if (stateCv.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return finished; })) return;
        lock.unlock();
        LOG_DEBUG(CLogger::getOutPutMsg("Thrid login process timeout ({}s)"), kTag, timeoutSeconds);
        server.Stop();
    });
    server.Listen();
    {
        std::lock_guard lock(stateMutex);
        finished = true;
    }
    stateCv.notify_all();
    watch.join();
    return 0;
}

}  // namespace jov::thirdlogin
