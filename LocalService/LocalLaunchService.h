// The local launch service: opens the client at a client game, asked by a
// link of the "jovclient-local-server" scheme or by a page of the operator's
// sites through the loopback HTTP API. The API serves the user's own
// processes only (the loopback service closes other users' connections),
// starts games for pages of the operator's sites only, and starts at most one
// client a second.
#pragma once

#include "LoopbackHttpService.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

// Links longer than this name no game: a real one is some fifty characters.
inline constexpr size_t kMaxLinkLength = 1024;

// The digits that end "jovclient-local-server://openExeGame/<digits>"; empty
// when the link has no such ending or is longer than kMaxLinkLength.
std::wstring ExtractGameIdFromUrl(const std::wstring& url);

// 1 to 10 ASCII digits whose value fits an int: a game id the client takes.
bool IsGameId(const std::wstring& text);

enum class LaunchDecision {
    Start,           // start the client now
    AlreadyStarted,  // this game's client was started a moment ago
    TooFrequent,     // another game's client was started within the last second
};

// Bounds the clients the HTTP API starts: at most one per game within
// `window` (a page or a link that fires twice opens one client), and at most
// one a `minGap` whatever the game (a page cannot start a storm of clients).
class LaunchCoalescer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LaunchCoalescer(std::chrono::milliseconds window = std::chrono::seconds(5),
                             std::chrono::milliseconds minGap = std::chrono::seconds(1),
                             Clock clock = [] { return std::chrono::steady_clock::now(); });
    // What to do with a launch of `gameId` now (a start is recorded).
    LaunchDecision Decide(const std::wstring& gameId);
    // A start that failed does not hold back the next try.
    void Forget(const std::wstring& gameId);

private:
    std::chrono::milliseconds window_;
    std::chrono::milliseconds minGap_;
    Clock clock_;
    std::mutex mutex_;
    std::map<std::wstring, std::chrono::steady_clock::time_point> lastStart_;
    std::optional<std::chrono::steady_clock::time_point> lastAnyStart_;
};

// Starts "JOVClient.exe" of the program folder with "-ToExeGame <id>" through
// the shell; true when the program was started.
bool LaunchClientToGame(const std::wstring& gameId);

// An origin of one of the operator's sites whose pages may start games (the
// settings "WebSiteBase", "StartPage", "PlatformSite", "PlaySite",
// "PlaySiteFr" and "PlaySiteDe"), compared whole: scheme, host and port.
bool IsOperatorOrigin(const std::string& origin);

// The port of the HTTP API (the setting "LocalServicePort").
int ServicePort();

// The HTTP API's routes on `service`. `launch` starts the client at a game.
void RegisterRoutes(loopback::LoopbackHttpService& service, LaunchCoalescer& coalescer,
                    std::function<bool(const std::wstring&)> launch);

// The program: handles a link, keeps one instance serving. Exit codes: 1
// when another instance serves, 2 when the port is held by another program
// (or another user's service), 0 when serving ends.
int RunLocalService(const std::vector<std::wstring>& args);

}  // namespace jov::localservice
