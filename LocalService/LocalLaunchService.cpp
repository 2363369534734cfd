/*
 * Turns two kinds of request, a link on the command line and an HTTP call on the loopback port,
 * into a start of the client at one game. Both paths accept an id only if it passes IsGameId, then
 * end in LaunchClientToGame. HTTP calls also pass through a LaunchCoalescer, whose record of
 * recent starts is shared by the calls and guarded by its mutex; the link path doesn't consult it.
 * RunLocalService handles the link first, then takes the named mutex, registers the routes, binds
 * the port and listens, in that order.
 */
#include "LocalLaunchService.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"
#include "CSystemOperate.h"
#include "FileOps.h"
#include "windows.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace jov::localservice {

namespace {

constexpr const char* kTag = "LocalServer";

}  // namespace

CommandLineArgs::CommandLineArgs(const std::vector<std::wstring>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.rfind(L"--", 0) != 0) continue;
        // The next argument is the value unless it begins with a dash; an empty one counts as a
        // value. In "--A --B x", --A gets kNoValue and --B gets "x". A switch given twice keeps
        // its last value.
        if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != L'-')) {
            values_[arg] = args[i + 1];
            ++i;
        } else {
            values_[arg] = kNoValue;
        }
    }
}

// An absent switch and one with an empty value both give an empty string; Has tells them apart.
std::wstring CommandLineArgs::Get(const std::wstring& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::wstring() : it->second;
}

std::wstring ExtractGameIdFromUrl(const std::wstring& url) {
    if (url.empty() || url.size() > kMaxLinkLength) return {};
    // The run of ASCII digits that ends the link, right after
    // "<scheme>://openExeGame/" (the link is searched, so anything may stand
    // before the scheme).
    size_t digits = url.size();
    while (digits > 0 && url[digits - 1] >= L'0' && url[digits - 1] <= L'9') --digits;
    // A link that ends in anything but a digit, even a slash after the id, yields nothing.
    if (digits == url.size()) return {};
    const std::wstring prefix = std::wstring(kUrlScheme) + L"://openExeGame/";
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // link.
    if (digits < prefix.size() || url.compare(digits - prefix.size(), prefix.size(), prefix) != 0) return {};
    return url.substr(digits);
}

bool IsGameId(const std::wstring& text) {
    // Ten digits at most keep the sum far inside long long, so the int limit can be tested once at
    // the end: 2147483647 passes, 2147483648 does not.
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    return value <= INT_MAX;
}

LaunchCoalescer::LaunchCoalescer(std::chrono::milliseconds window, std::chrono::milliseconds minGap, Clock clock)
    : window_(window), minGap_(minGap), clock_(std::move(clock)) {}

// With the default 5 s and 1 s: game A starts at 0 ms, B at 500 ms is TooFrequent, B at 1000 ms
// starts, and A at 3000 ms is AlreadyStarted. Refusals record nothing, so repeated asking doesn't
// prolong the wait.
LaunchDecision LaunchCoalescer::Decide(const std::wstring& gameId) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // Old entries go, so a page cannot grow the map without bound.
    for (auto it = lastStart_.begin(); it != lastStart_.end();) {
        it = now - it->second >= window_ ? lastStart_.erase(it) : std::next(it);
    }
    // Whatever survived the sweep is younger than the window, so presence alone decides. This test
    // precedes the gap test so that a double click on one game is answered as already started, not
    // as too frequent.
    if (lastStart_.count(gameId)) return LaunchDecision::AlreadyStarted;
    if (lastAnyStart_ && now - *lastAnyStart_ < minGap_) return LaunchDecision::TooFrequent;
    lastStart_[gameId] = now;
    lastAnyStart_ = now;
    return LaunchDecision::Start;
}

void LaunchCoalescer::Forget(const std::wstring& gameId) {
    std::lock_guard lock(mutex_);
    auto it = lastStart_.find(gameId);
    if (it == lastStart_.end()) return;
    // The gap is lifted only if this start was the latest one; if another game has started since,
    // its time must go on holding back others.
    if (lastAnyStart_ == it->second) lastAnyStart_.reset();
    lastStart_.erase(it);
}

bool LaunchClientToGame(const std::wstring& gameId) {
    if (gameId.empty()) return false;
    const std::wstring client = FileOps::GetCurrentDir() + L"JOVClient.exe";
    // The id is joined in without quoting, so callers check it with IsGameId first.
    const std::wstring parameters = L"-ToExeGame " + gameId;
    return CSystemOperate::RunExecute(nullptr, client.c_str(), parameters.c_str());
}

bool IsOperatorOrigin(const std::string& origin) {
    // Refused up front, so that a request without an origin can't match a setting whose origin
    // comes out empty.
    if (origin.empty()) return false;
    for (const char* site : {"WebSiteBase", "StartPage", "PlatformSite", "PlaySite", "PlaySiteFr", "PlaySiteDe"}) {
        if (origin == loopback::LoopbackHttpService::OriginOf(CSettings::Get(site))) return true;
    }
    return false;
}

int ServicePort() {
    const std::string text = CSettings::Get("LocalServicePort");
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number from 1 to 65535; "8080x", "0" and "70000" all fall back to
    // the default port.
    if (text.empty() || *end != '\0' || port <= 0 || port > 65535) return kDefaultPort;
    return static_cast<int>(port);
}

namespace {

std::string CodeText(int code) { return "{\"code\":" + std::to_string(code) + "}"; }

// Pages of any site may read what the service answers.
void AddCorsHeader(loopback::Reply& reply) { reply.headers.emplace_back("Access-Control-Allow-Origin", "*"); }

// GET "/serverInfo": the service runs.
void OnServerInfo(const loopback::Request&, loopback::Reply& reply) {
    AddCorsHeader(reply);
    reply.body = CodeText(200);
}

// GET "/openExeGame" from a page of the operator's sites (the loopback
// service has checked its origin; its reply allows that origin only).
void OnOpenExeGame(const loopback::Request& request, loopback::Reply& reply, LaunchCoalescer& coalescer,
                   const std::function<bool(const std::wstring&)>& launch) {
    std::wstring gameId;
    if (auto it = request.params.find("gameId"); it != request.params.end()) {
        CCharacterConversion::AnsiToUnicode(it->second, gameId);
    }
    if (!IsGameId(gameId)) {
        // A bad id is reported in the body only; the reply's status is left as it was.
        reply.body = CodeText(400);
        return;
    }
    switch (coalescer.Decide(gameId)) {
        case LaunchDecision::AlreadyStarted:
            // Answered with code 200 like a fresh start, since the client for this game was
            // already asked for.
            break;
        case LaunchDecision::TooFrequent:
            LOG_WARN(CLogger::getOutPutMsg("Refused a launch: one client a second at most"), kTag);
            reply.status = 429;
            return;
        case LaunchDecision::Start:
            if (!launch(gameId)) {
                // Decide recorded the start before it was tried; without this, a retry would be
                // told AlreadyStarted for the rest of the window.
                coalescer.Forget(gameId);
                reply.status = 500;
                return;
            }
            break;
    }
    reply.body = CodeText(200);
}

// Every reply of status 400 and above, also of unknown routes.
void OnServiceError(int status, loopback::Reply& reply) {
    char text[512];
    std::snprintf(text, sizeof text, "{\"code\":%d}", status);
    AddCorsHeader(reply);
    reply.body = text;
}

}  // namespace

void RegisterRoutes(loopback::LoopbackHttpService& service, LaunchCoalescer& coalescer,
                    std::function<bool(const std::wstring&)> launch) {
    service.SetOriginFilter(IsOperatorOrigin);
    service.SetErrorHandler(OnServiceError);
    service.SetNotice([](const std::string& text) { LOG_WARN(CLogger::getOutPutMsg("{}"), kTag, text); });
    service.Read("/serverInfo", OnServerInfo);
    // The handler keeps a reference to the coalescer, which must outlive the service's use of it;
    // the launch function is moved into the handler.
    service.Act("/openExeGame", [&coalescer, launch = std::move(launch)](const loopback::Request& request,
                                                                         loopback::Reply& reply) {
        OnOpenExeGame(request, reply, coalescer, launch);
    });
}

int RunLocalService(const std::vector<std::wstring>& args) {
    const CommandLineArgs parsed(args);
    if (parsed.Has(L"--UrlParam")) {
        const std::wstring link = parsed.Get(L"--UrlParam");
        if (link.size() > kMaxLinkLength) {
            LOG_WARN(CLogger::getOutPutMsg("The link is {} characters long, more than {}: it names no game"), kTag,
                     link.size(), kMaxLinkLength);
        }
        const std::wstring gameId = ExtractGameIdFromUrl(link);
        // Done before the mutex is tried, so a link opens its game even when another instance is
        // serving and this process is about to exit. A switch without a value holds kNoValue,
        // which has no digits at its end and starts nothing.
        if (IsGameId(gameId)) LaunchClientToGame(gameId);
    }

    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    // The mutex is never owned; its existence marks the running instance. GetLastError must be
    // read right after the creation, before another call can change it.
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex) CloseHandle(mutex);
        return 1;
    }

    // Declared before the service, so it is destroyed after the service whose handler refers to
    // it.
    LaunchCoalescer coalescer;
    loopback::LoopbackHttpService service;
    RegisterRoutes(service, coalescer, LaunchClientToGame);
    const int port = ServicePort();
    if (!service.Bind(port)) {
        // Pages would talk to whoever holds the port: say so, and fail.
        LOG_ERROR(CLogger::getOutPutMsg("Port {} on 127.0.0.1 is held by another program or user; not serving"), kTag,
                  port);
        std::fprintf(stderr,
                     "JOVService: port %d on 127.0.0.1 is held by another program or user; the launch service "
                     "does not serve\n",
                     port);
        CloseHandle(mutex);
        return 2;
    }
    service.Listen();
    // Held until serving ends, so later instances keep seeing the name as taken.
    CloseHandle(mutex);
    return 0;
}

}  // namespace jov::localservice
