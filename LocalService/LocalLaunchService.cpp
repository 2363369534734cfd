#include "LocalLaunchService.h"

#include "CCharacterConversion.h"
#include "CSettings.h"
#include "CSystemOperate.h"
#include "FileOps.h"
#include "windows.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>

namespace jov::localservice {

CommandLineArgs::CommandLineArgs(const std::vector<std::wstring>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.rfind(L"--", 0) != 0) continue;
        if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != L'-')) {
            values_[arg] = args[i + 1];
            ++i;
        } else {
            values_[arg] = kNoValue;
        }
    }
}

std::wstring CommandLineArgs::Get(const std::wstring& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::wstring() : it->second;
}

std::wstring ExtractGameIdFromUrl(const std::wstring& url) {
    if (url.empty()) return {};
    static const std::wregex pattern(std::wstring(kUrlScheme) + L"://openExeGame/(\\d+)$");
    std::wsmatch match;
    if (!std::regex_search(url, match, pattern)) return {};
    return match[1].str();
}

bool IsGameId(const std::wstring& text) {
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    return value <= INT_MAX;
}

LaunchCoalescer::LaunchCoalescer(std::chrono::milliseconds window, Clock clock)
    : window_(window), clock_(std::move(clock)) {}

bool LaunchCoalescer::ShouldStart(const std::wstring& gameId) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // Old entries go, so a page cannot grow the map without bound.
    for (auto it = lastStart_.begin(); it != lastStart_.end();) {
        it = now - it->second >= window_ ? lastStart_.erase(it) : std::next(it);
    }
    if (lastStart_.count(gameId)) return false;
    lastStart_[gameId] = now;
    return true;
}

void LaunchCoalescer::Forget(const std::wstring& gameId) {
    std::lock_guard lock(mutex_);
    lastStart_.erase(gameId);
}

bool LaunchClientToGame(const std::wstring& gameId) {
    if (gameId.empty()) return false;
    const std::wstring client = FileOps::GetCurrentDir() + L"JOVClient.exe";
    const std::wstring parameters = L"-ToExeGame " + gameId;
    return CSystemOperate::RunExecute(nullptr, client.c_str(), parameters.c_str());
}

bool IsOperatorOrigin(const std::string& origin) {
    const std::string scheme_end = "://";
    const size_t at = origin.find(scheme_end);
    if (at == std::string::npos) return false;
    std::string host = origin.substr(at + scheme_end.size());
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        host = host.substr(0, close + 1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host.empty()) return false;

    const std::string hosts = CSettings::Get("OperatorWebHosts");
    size_t start = 0;
    while (start <= hosts.size()) {
        size_t comma = hosts.find(',', start);
        if (comma == std::string::npos) comma = hosts.size();
        std::string entry = hosts.substr(start, comma - start);
        start = comma + 1;
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        std::transform(entry.begin(), entry.end(), entry.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.empty()) continue;
        if (host == entry) return true;
        // Sub-domains count at a dot boundary; an address literal has none.
        const bool isAddress = entry[0] == '[' || std::all_of(entry.begin(), entry.end(), [](char c) {
                                   return (c >= '0' && c <= '9') || c == '.';
                               });
        if (!isAddress && host.size() > entry.size() + 1 &&
            host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

int ServicePort() {
    const std::string text = CSettings::Get("LocalServicePort");
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || port <= 0 || port > 65535) return kDefaultPort;
    return static_cast<int>(port);
}

namespace {

std::string CodeText(int code) { return "{\"code\":" + std::to_string(code) + "}"; }

}  // namespace

void RegisterRoutes(loopback::LoopbackHttpService& service, LaunchCoalescer& coalescer,
                    std::function<bool(const std::wstring&)> launch) {
    service.SetOriginFilter(IsOperatorOrigin);
    service.SetErrorHandler([](int status, loopback::Reply& reply) { reply.body = CodeText(status); });
    service.Read("/serverInfo", [](const loopback::Request&, loopback::Reply& reply) { reply.body = CodeText(200); });
    service.Act("/openExeGame", [&coalescer, launch = std::move(launch)](const loopback::Request& request,
                                                                         loopback::Reply& reply) {
        std::wstring gameId;
        if (auto it = request.params.find("gameId"); it != request.params.end()) {
            CCharacterConversion::AnsiToUnicode(it->second, gameId);
        }
        if (!IsGameId(gameId)) {
            reply.body = CodeText(400);
            return;
        }
        if (coalescer.ShouldStart(gameId) && !launch(gameId)) {
            coalescer.Forget(gameId);
            reply.status = 500;
            reply.body = CodeText(500);
            return;
        }
        reply.body = CodeText(200);
    });
}

int RunLocalService(const std::vector<std::wstring>& args) {
    const CommandLineArgs parsed(args);
    if (parsed.Has(L"--UrlParam")) {
        const std::wstring gameId = ExtractGameIdFromUrl(parsed.Get(L"--UrlParam"));
        if (IsGameId(gameId)) LaunchClientToGame(gameId);
    }

    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex) CloseHandle(mutex);
        return 1;
    }

    LaunchCoalescer coalescer;
    loopback::LoopbackHttpService service;
    RegisterRoutes(service, coalescer, LaunchClientToGame);
    // A taken port ends serving at once; the instance then ends with 0.
    if (service.Bind(ServicePort())) service.Listen();
    CloseHandle(mutex);
    return 0;
}

}  // namespace jov::localservice
