// The local launch service: opens the client at a client game, asked by a
// link of the "jovclient-local-server" scheme or by a page of the operator's
// sites through the loopback HTTP API.
#pragma once

#include "LoopbackHttpService.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace jov::localservice {

inline constexpr const wchar_t* kUrlScheme = L"jovclient-local-server";
inline constexpr const wchar_t* kMutexName = L"Q7GAMES202103_LOCAL_SERVER";
inline constexpr const wchar_t* kNoValue = L"SIGN_EXISTO";
inline constexpr int kDefaultPort = 20220;

// Switches ("--Name") and their values; a switch without a value holds kNoValue.
class CommandLineArgs {
public:
    // `args` as the shell split them, the program first.
    explicit CommandLineArgs(const std::vector<std::wstring>& args);
    bool Has(const std::wstring& key) const { return values_.count(key) != 0; }
    std::wstring Get(const std::wstring& key) const;

private:
    std::map<std::wstring, std::wstring> values_;
};

// The digits that end "jovclient-local-server://openExeGame/<digits>"; empty
// when the link has no such ending.
std::wstring ExtractGameIdFromUrl(const std::wstring& url);

// 1 to 10 ASCII digits whose value fits an int: a game id the client takes.
bool IsGameId(const std::wstring& text);

// Starts at most one client per game within `window`: a page or a link that
// fires twice (double click, retry) opens one client.
class LaunchCoalescer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LaunchCoalescer(std::chrono::milliseconds window = std::chrono::seconds(5),
                             Clock clock = [] { return std::chrono::steady_clock::now(); });
    // True when `gameId` should be started now (and records the start).
    bool ShouldStart(const std::wstring& gameId);
    // A start that failed does not hold back the next try.
    void Forget(const std::wstring& gameId);

private:
    std::chrono::milliseconds window_;
    Clock clock_;
    std::mutex mutex_;
    std::map<std::wstring, std::chrono::steady_clock::time_point> lastStart_;
};

// Starts "JOVClient.exe" of the program folder with "-ToExeGame <id>" through
// the shell; true when the program was started.
bool LaunchClientToGame(const std::wstring& gameId);

// An origin whose host is one of the operator's web hosts (the setting
// "OperatorWebHosts") or a sub-domain of one.
bool IsOperatorOrigin(const std::string& origin);

// The port of the HTTP API (the setting "LocalServicePort").
int ServicePort();

// The HTTP API's routes on `service`. `launch` starts the client at a game.
void RegisterRoutes(loopback::LoopbackHttpService& service, LaunchCoalescer& coalescer,
                    std::function<bool(const std::wstring&)> launch);

// The program: handles a link, keeps one instance serving. Returns the exit code.
int RunLocalService(const std::vector<std::wstring>& args);

}  // namespace jov::localservice
