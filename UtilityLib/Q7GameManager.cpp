#include "Q7GameManager.h"

#include "NoCase.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "GameStoreFiles.h"
#include "Q7DownConfigUtils.h"

#include <ProcessThreadsAPI.h>
#include <TlHelp32.h>
#include <FileAPI.h>
#include <ShellAPI.h>
#include <WinBase.h>

#include <cctype>
#include <optional>
#include <utility>

namespace {

constexpr const char* kTag = "Q7_Download";

// A process handle shared by every copy of a started-game entry; the last
// copy to go closes it.
std::shared_ptr<void> ShareProcessHandle(HANDLE process) {
    return std::shared_ptr<void>(process, [](HANDLE h) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    });
}

// A read that fails counts as running: better to keep a game's bridge than to
// drop it on a failed query.
bool StillRuns(HANDLE process) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return false;
    return true;
}

// A value that would split into more arguments, or unbalance the quoting, of
// the game's command line.
bool BreaksTheCommandLine(const std::string& value) {
    for (char c : value) {
        if (c == '"' || std::isspace(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// The executable as the process start finds it: a path whose "X.exe" is
// missing starts "X" (programs here have no suffix, manifests may still name
// one).
bool ExecutableExists(const std::string& path) {
    auto isFile = [](const std::string& candidate) {
        const DWORD attributes = GetFileAttributesW(CCharacterConversion::GetUnicodeFromeAnsi(candidate).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return std::optional<bool>();
        return std::optional<bool>((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
    };
    if (const auto found = isFile(path)) return *found;
    if (path.size() < 5) return false;
    const char before = path[path.size() - 5];
    if (!jov::text::EndsWithNoCase(path, ".exe") || before == '/' || before == '\\') return false;
    return isFile(path.substr(0, path.size() - 4)).value_or(false);
}

void CloseAll(std::vector<std::pair<DWORD, HANDLE>>& handles) {
    for (auto& [id, handle] : handles) CloseHandle(handle);
    handles.clear();
}

}  // namespace

struct Q7GameManager::StartedGame {
    std::shared_ptr<void> process;   // the handle CreateProcessW gave
    DWORD processId = 0;
    int32_t gameId = -1;
    std::string key;
};

// The manager's data, copied and moved member by member.
struct Q7GameManager::State {
    std::map<int32_t, StartedGame> startedGames;
    std::map<int32_t, GameLoginQ7InfoModel> logins;
    std::map<int32_t, AllGameConfigInfoModel> games;
    std::set<int32_t> running;
    bool severalClients = false;
    std::string latestKey;
};

struct Q7GameManager::Tables : State {
    // Guards everything of State. Never held across calls into the
    // list file's operations (their writes call back into
    // UpdateAllGameConfigModel) nor across process creation or ending.
    mutable std::mutex lock;

    // A copy of the game's started-game entry, taken under the lock.
    bool FindStarted(int32_t gameId, StartedGame& out) const {
        std::lock_guard guard(lock);
        auto it = startedGames.find(gameId);
        if (it == startedGames.end()) return false;
        out = it->second;
        return true;
    }

    // Everything but the lock.
    void CopyFrom(const Tables& other) { static_cast<State&>(*this) = other; }
    // Leaves `other` empty.
    void MoveFrom(Tables& other) {
        static_cast<State&>(*this) = std::move(static_cast<State&>(other));
        static_cast<State&>(other) = State{};
    }
};

Q7GameManager& Q7GameManager::getInstance() {
    static Q7GameManager instance;
    return instance;
}

Q7GameManager::Q7GameManager() : m_tables(std::make_unique<Tables>()) {}

Q7GameManager::~Q7GameManager() = default;

Q7GameManager::Q7GameManager(const Q7GameManager& other) : m_tables(std::make_unique<Tables>()) {
    std::lock_guard guard(other.m_tables->lock);
    m_tables->CopyFrom(*other.m_tables);
}

Q7GameManager::Q7GameManager(Q7GameManager&& other) noexcept : m_tables(std::make_unique<Tables>()) {
    std::lock_guard guard(other.m_tables->lock);
    m_tables->MoveFrom(*other.m_tables);
}

Q7GameManager& Q7GameManager::operator=(const Q7GameManager& other) {
    if (this == &other) return *this;
    // Taken under the source's lock, then put in under ours: never both at
    // once, so two managers assigned to each other cannot deadlock.
    Tables copy;
    {
        std::lock_guard guard(other.m_tables->lock);
        copy.CopyFrom(*other.m_tables);
    }
    Tables old;   // the replaced handles are released after the lock is dropped
    {
        std::lock_guard guard(m_tables->lock);
        old.MoveFrom(*m_tables);
        m_tables->MoveFrom(copy);
    }
    return *this;
}

Q7GameManager& Q7GameManager::operator=(Q7GameManager&& other) noexcept {
    if (this == &other) return *this;
    Tables taken;
    {
        std::lock_guard guard(other.m_tables->lock);
        taken.MoveFrom(*other.m_tables);
    }
    // The old started-game handles are released after the lock is dropped.
    Tables old;
    {
        std::lock_guard guard(m_tables->lock);
        old.MoveFrom(*m_tables);
        m_tables->MoveFrom(taken);
    }
    return *this;
}

GameStartResult Q7GameManager::StartGame(const GameRunConfig& config) {
    // A blank, a control character or a quote in a value would hand the game
    // other arguments than these (a second "port_id=", say) or break the
    // command line's quoting.
    if (BreaksTheCommandLine(config.action_id) || BreaksTheCommandLine(config.language)) {
        LOG_ERROR(CLogger::getOutPutMsg("invalid launch argument"), kTag);
        return GAME_START_CREATE_FAILED;
    }

    const AllGameConfigInfoModel listEntry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(config.game_id);
    const std::string& exePath = listEntry.local_path;

    const std::string args = "port_id=" + std::to_string(config.port) + " action_id=" + config.action_id +
                             " language=" + config.language + " ";
    const std::wstring wideArgs = CCharacterConversion::GetUnicodeFromeAnsi(args);
    const std::wstring widePath = CCharacterConversion::GetUnicodeFromeAnsi(exePath);
    LOG_DEBUG(CLogger::getOutPutMsg(L"commandLineArgs={}"), kTag, wideArgs);
    LOG_DEBUG(CLogger::getOutPutMsg(L"exePath={}"), kTag, widePath);

    if (!ExecutableExists(exePath)) {
        // Offer the install again. Only the state changes, under the list's
        // lock: the table may be older than the list another client wrote.
        // A game the table lacks changes nothing.
        const bool known = GetAllGameConfigMap().count(config.game_id) != 0;
        if (known) {
            gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
                bool found = false;
                for (auto& e : list) {
                    if (e.game_id != config.game_id) continue;
                    e.state = Q7_GAME_STATE_NONE;
                    found = true;
                }
                return found;
            });
        }
        return GAME_START_EXE_NOT_EXIST;
    }

    // A quote in the game folder's name stays in the program token.
    std::wstring commandLine = JovQuoteCommandLineProgram(widePath) + L" " + wideArgs;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION processInfo{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
                        &processInfo)) {
        LOG_ERROR(CLogger::getOutPutMsg("Error starting process. Error code:{}"), kTag, GetLastError());
        return GAME_START_CREATE_FAILED;
    }
    LOG_DEBUG(CLogger::getOutPutMsg("Process started successfully."), kTag);
    // The game is followed through its process handle for as long as its
    // entry lives; its id alone could name another process once it ended.
    if (processInfo.hThread != nullptr) CloseHandle(processInfo.hThread);
    StartedGame started;
    started.process = ShareProcessHandle(processInfo.hProcess);
    started.processId = processInfo.dwProcessId;
    started.gameId = config.game_id;
    const Q7manifestModel manifest = Q7DownConfigUtils::GetGameMainifestModel(config.game_id);
    started.key = Q7DownConfigUtils::AesDecrptyKey(manifest.SecretKey);

    // The entry goes in before the game counts as running: whoever ends the
    // running games then finds this process, not an older one or none.
    const std::string key = started.key;
    StartedGame replaced;   // an older entry's handle is closed outside the lock
    {
        std::lock_guard guard(m_tables->lock);
        auto& slot = m_tables->startedGames[config.game_id];
        replaced = std::move(slot);
        slot = std::move(started);
        m_tables->latestKey = key;
    }
    SetGameRunState(config.game_id, GAME_RUN_STATE_RUNNING);
    LOG_DEBUG(CLogger::getOutPutMsg("processInfo.dwProcessId=={}."), kTag, processInfo.dwProcessId);
    return GAME_START_SUCCESS;
}

bool Q7GameManager::IsGameRunning(int32_t gameId) {
    if (gameId < 1) return false;
    StartedGame started;
    if (!m_tables->FindStarted(gameId, started)) return false;
    if (started.gameId <= 0 || !started.process) return false;
    return StillRuns(started.process.get());
}

bool Q7GameManager::TerminateGameProcess(int32_t gameId) {
    if (gameId < 1) return false;
    StartedGame started;
    if (!m_tables->FindStarted(gameId, started)) return false;
    if (started.gameId <= 0) return false;
    if (!started.process) {
        LOG_ERROR(CLogger::getOutPutMsg("无法打开进程 "), kTag);
        return false;
    }

    HANDLE game = started.process.get();
    // Once the game has ended its id may belong to another process: then
    // nothing is looked up by it and nothing is ended.
    if (!StillRuns(game)) {
        LOG_DEBUG(CLogger::getOutPutMsg("game {} has already ended, nothing to end"), kTag, gameId);
        return true;
    }

    // The children are opened first: a handle stays with the process it was
    // opened on, whatever later becomes of its id. An id taken from the
    // snapshot may have been reused before the open, so a handle is used only
    // when a second snapshot, taken while the game still runs, still lists
    // that id as the game's child.
    const DWORD self = GetCurrentProcessId();
    auto childrenOfTheGame = [&]() -> std::optional<std::set<DWORD>> {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
        std::set<DWORD> ids;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID == started.processId && entry.th32ProcessID != started.processId &&
                entry.th32ProcessID != self) {
                ids.insert(entry.th32ProcessID);
            }
        }
        CloseHandle(snapshot);
        return ids;
    };

    const auto candidates = childrenOfTheGame();
    if (!candidates) return false;
    std::vector<std::pair<DWORD, HANDLE>> opened;
    for (DWORD id : *candidates) {
        HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (child == nullptr) {
            LOG_ERROR(CLogger::getOutPutMsg("child process {} of game {} could not be opened, error {}"), kTag, id,
                      gameId, GetLastError());
            continue;
        }
        opened.emplace_back(id, child);
    }

    if (!StillRuns(game)) {
        CloseAll(opened);
        LOG_DEBUG(CLogger::getOutPutMsg("game {} has already ended, nothing to end"), kTag, gameId);
        return true;
    }
    const auto confirmed = childrenOfTheGame();
    if (!confirmed) {
        CloseAll(opened);
        return false;
    }
    // The links of the second snapshot are the game's only if the game still
    // runs after it was taken.
    if (!StillRuns(game)) {
        CloseAll(opened);
        LOG_DEBUG(CLogger::getOutPutMsg("game {} has already ended, nothing to end"), kTag, gameId);
        return true;
    }
    for (const auto& [id, child] : opened) {
        if (confirmed->count(id) != 0) TerminateProcess(child, 0);
    }
    CloseAll(opened);
    TerminateProcess(game, 0);
    return true;
}

bool Q7GameManager::TerminateAllRunningGameProcessWhenExitClient() {
    std::set<int32_t> running;
    {
        std::lock_guard guard(m_tables->lock);
        running = m_tables->running;
    }
    for (int32_t gameId : running) TerminateGameProcess(gameId);
    return false;
}

bool Q7GameManager::CloseGame(int32_t gameId) {
    StartedGame removed;   // its handle is closed outside the lock
    {
        std::lock_guard guard(m_tables->lock);
        auto it = m_tables->startedGames.find(gameId);
        if (it != m_tables->startedGames.end()) {
            removed = std::move(it->second);
            m_tables->startedGames.erase(it);
        }
    }
    return false;
}

std::string Q7GameManager::GetLatestGameAesKey() {
    std::lock_guard guard(m_tables->lock);
    return m_tables->latestKey;
}

std::vector<std::string> Q7GameManager::GetAllRunGameAesKeys() {
    std::lock_guard guard(m_tables->lock);
    std::vector<std::string> keys;
    keys.reserve(m_tables->startedGames.size());
    for (const auto& [id, started] : m_tables->startedGames) keys.push_back(started.key);
    return keys;
}

std::string Q7GameManager::GetGameAesKeyFromGameid(int32_t gameId) {
    std::lock_guard guard(m_tables->lock);
    auto it = m_tables->startedGames.find(gameId);
    return it == m_tables->startedGames.end() ? std::string() : it->second.key;
}

void Q7GameManager::SetGameRunState(int32_t gameId, GameRunState state) {
    std::lock_guard guard(m_tables->lock);
    if (state == GAME_RUN_STATE_RUNNING) {
        m_tables->running.insert(gameId);
    } else if (state == GAME_RUN_STATE_NOT_RUNNING) {
        m_tables->running.erase(gameId);
    }
}

GameRunState Q7GameManager::GetGameRunState(int32_t gameId) {
    std::lock_guard guard(m_tables->lock);
    return m_tables->running.count(gameId) != 0 ? GAME_RUN_STATE_RUNNING : GAME_RUN_STATE_NOT_RUNNING;
}

int32_t Q7GameManager::GetGameState(int32_t gameId) {
    const AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(gameId);
    if (entry.game_id <= 0 || entry.game_id != gameId) return Q7_GAME_STATE_NONE;
    return entry.state;
}

void Q7GameManager::UpdateGameLoginQ7InfoModel(GameLoginQ7InfoModel model) {
    if (model.game_id <= 0) return;
    std::lock_guard guard(m_tables->lock);
    const int32_t gameId = model.game_id;
    m_tables->logins[gameId] = std::move(model);
}

GameLoginQ7InfoModel Q7GameManager::GetQ7LoginModelFromGameid(int32_t gameId) {
    if (gameId <= 0) return GameLoginQ7InfoModel();
    std::lock_guard guard(m_tables->lock);
    auto it = m_tables->logins.find(gameId);
    return it == m_tables->logins.end() ? GameLoginQ7InfoModel() : it->second;
}

std::vector<AllGameConfigInfoModel> Q7GameManager::GetAllGameConfigArray() {
    std::lock_guard guard(m_tables->lock);
    std::vector<AllGameConfigInfoModel> list;
    list.reserve(m_tables->games.size());
    for (const auto& [id, entry] : m_tables->games) list.push_back(entry);
    return list;
}

std::map<int32_t, AllGameConfigInfoModel> Q7GameManager::GetAllGameConfigMap() {
    std::lock_guard guard(m_tables->lock);
    return m_tables->games;
}

AllGameConfigInfoModel Q7GameManager::GetGameConfigInfoModelFromGameid(int32_t gameId) {
    AllGameConfigInfoModel entry;
    {
        std::lock_guard guard(m_tables->lock);
        auto it = m_tables->games.find(gameId);
        if (it != m_tables->games.end()) entry = it->second;
    }
    LOG_DEBUG(CLogger::getOutPutMsg("内存获取游戏状态，gameid=={}，状态==={}"), kTag, entry.game_id, entry.state);
    return entry;
}

void Q7GameManager::UpdateAllGameConfigWithSimpleModel(const AllGameConfigInfoModel& entry) {
    std::lock_guard guard(m_tables->lock);
    m_tables->games[entry.game_id] = entry;
}

bool Q7GameManager::DelegeAllGameConfigFromGameid(int32_t gameId) {
    std::lock_guard guard(m_tables->lock);
    m_tables->games.erase(gameId);
    return true;
}

void Q7GameManager::UpdateAllGameConfigModel(std::vector<AllGameConfigInfoModel> list) {
    // Built aside and swapped in at once: a reader sees the old table or the
    // new one, never a half-filled one.
    std::map<int32_t, AllGameConfigInfoModel> games;
    for (auto& entry : list) {
        LOG_DEBUG(CLogger::getOutPutMsg("开始更新内存状态态，gameid=={}，状态==={}"), kTag, entry.game_id,
                  entry.state);
        const int32_t gameId = entry.game_id;
        games[gameId] = std::move(entry);
    }
    LOG_DEBUG(CLogger::getOutPutMsg("UpdateAllGameConfigModel更新完成"), kTag);
    {
        std::lock_guard guard(m_tables->lock);
        m_tables->games.swap(games);
    }
}

void Q7GameManager::UninstallGame(int32_t gameId) {
    LOG_DEBUG(CLogger::getOutPutMsg("UninstallGame={}"), kTag, gameId);
    Q7DownConfigUtils::DelegeAllGameConfigFromGameid(gameId);
    LOG_DEBUG(CLogger::getOutPutMsg("UninstallGame 完成={}"), kTag, gameId);
}

void Q7GameManager::UpdateMiniClienOverOpenStatus(bool severalClients) {
    std::lock_guard guard(m_tables->lock);
    m_tables->severalClients = severalClients;
}

bool Q7GameManager::CanShowClientGameTab() {
    std::lock_guard guard(m_tables->lock);
    return !m_tables->severalClients;
}

void Q7GameManager::InitGameData() {
    LOG_DEBUG(CLogger::getOutPutMsg("InitGameData={}"), kTag, Q7DownConfigUtils::GetAllGamesListConfigPath());
    ClearGameDownLoadFileLock();

    // The repair is one read-modify-write under the list's lock, so a write
    // by another client or thread in between is not lost, and a list read
    // only in part (a JSON error) is never written back over the whole one.
    std::vector<AllGameConfigInfoModel> seen;
    bool readWhole = false;
    gamestore::ModifyGameList([&](std::vector<AllGameConfigInfoModel>& list) {
        bool changed = false;
        for (auto& entry : list) {
            if (entry.state == Q7_GAME_STATE_DOWNLOADING || entry.state == Q7_GAME_STATE_UPDATE_PENDING ||
                entry.state == Q7_GAME_STATE_UNPACKING) {
                entry.state = Q7_GAME_STATE_INTERRUPTED;
                changed = true;
            }
        }
        seen = list;
        readWhole = true;
        return changed;
    });
    // Without a whole read the table still shows what can be read, unrepaired
    // as the file is.
    if (!readWhole) seen = Q7DownConfigUtils::GetAllGameConfigArray();
    // An install is recorded before its package goes: an end in between
    // leaves the package of an installed game for good. Nothing downloads
    // for an installed game (a game update first takes another state), so
    // such a download folder is only that leftover.
    for (const auto& entry : seen) {
        if (entry.state != Q7_GAME_STATE_INSTALLED) continue;
        const std::string downloads = gamestore::CheckedDownloadFolder(entry);
        if (downloads.empty() || !gamestore::IsFolder(downloads)) continue;
        LOG_INFO(CLogger::getOutPutMsg("the package of the installed game {} is removed: {}"), kTag, entry.game_id,
                 downloads);
        if (!gamestore::DeleteTree(downloads))
            LOG_WARN(CLogger::getOutPutMsg("the package of game {} could not all be removed"), kTag, entry.game_id);
    }

    std::lock_guard guard(m_tables->lock);
    for (const auto& entry : seen) m_tables->games[entry.game_id] = entry;
}

void Q7GameManager::ClearGameDownLoadFileLock() {
    Q7DownConfigUtils::RemoveConfigLockFile();
    for (const auto& entry : Q7DownConfigUtils::GetAllGameConfigArray()) {
        if (entry.state == Q7_GAME_STATE_DOWNLOADING || entry.state == Q7_GAME_STATE_INTERRUPTED) {
            Q7DownConfigUtils::CheckDownloadFile(entry);
        }
    }
}
