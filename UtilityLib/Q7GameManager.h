// The process-wide keeper of the client games' run-time state: the mirror of
// the shared game list, the login data of each game, the games this client
// process started (with the keys their bridge traffic is enciphered with),
// which games run; it starts, ends and uninstalls games.
//
// Used from the UI thread, web-API and download workers and the game
// bridge's threads: one lock guards every table, and lookups hand out
// copies. A started game is followed through the process handle its start
// gave, never found again by a process id that may have been reused.
#pragma once

#include "GameRecords.h"
#include "UtilityExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class UTILITY_API Q7GameManager {
public:
    static Q7GameManager& getInstance();

    Q7GameManager();
    ~Q7GameManager();
    // Copies take the tables as they are at the time, under the source's lock.
    Q7GameManager(const Q7GameManager& other);
    Q7GameManager(Q7GameManager&& other) noexcept;
    Q7GameManager& operator=(const Q7GameManager& other);
    Q7GameManager& operator=(Q7GameManager&& other) noexcept;

    // Starts the game's executable with "port_id=", "action_id=" and
    // "language=" (each value followed by a blank).
    GameStartResult StartGame(const GameRunConfig& config);
    bool IsGameRunning(int32_t gameId);
    // Ends the game's process and its direct children.
    bool TerminateGameProcess(int32_t gameId);
    // Ends every game of the run-state set; always false.
    bool TerminateAllRunningGameProcessWhenExitClient();
    // Forgets the game's started-game entry; always false.
    bool CloseGame(int32_t gameId);

    std::string GetLatestGameAesKey();
    // Keys of every started game, in ascending game id order.
    std::vector<std::string> GetAllRunGameAesKeys();
    std::string GetGameAesKeyFromGameid(int32_t gameId);

    void SetGameRunState(int32_t gameId, GameRunState state);
    GameRunState GetGameRunState(int32_t gameId);
    // The install state in the list file; -1 without an entry.
    int32_t GetGameState(int32_t gameId);

    void UpdateGameLoginQ7InfoModel(GameLoginQ7InfoModel model);
    GameLoginQ7InfoModel GetQ7LoginModelFromGameid(int32_t gameId);

    // The in-memory game table.
    std::vector<AllGameConfigInfoModel> GetAllGameConfigArray();
    std::map<int32_t, AllGameConfigInfoModel> GetAllGameConfigMap();
    AllGameConfigInfoModel GetGameConfigInfoModelFromGameid(int32_t gameId);
    void UpdateAllGameConfigWithSimpleModel(const AllGameConfigInfoModel& entry);
    bool DelegeAllGameConfigFromGameid(int32_t gameId);
    void UpdateAllGameConfigModel(std::vector<AllGameConfigInfoModel> list);

    // Removes the game's list entry and folder.
    void UninstallGame(int32_t gameId);

    void UpdateMiniClienOverOpenStatus(bool severalClients);
    bool CanShowClientGameTab();

    // Loads the game table from the list file after the start-up repairs:
    // work that was cut off is marked interrupted, and the package an
    // installed game still has (an install ended before its package went)
    // is removed.
    void InitGameData();
    // Removes a left-over list lock and games whose downloaded files went.
    void ClearGameDownLoadFileLock();

private:
    struct StartedGame;   // process handle, process id, game id, key
    struct State;         // the tables, without their lock
    struct Tables;

    std::unique_ptr<Tables> m_tables;   // every table, with its lock
};
