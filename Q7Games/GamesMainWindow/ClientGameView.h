// The main window's client-game view: the game list and its items, the
// detail pane's action area and how it follows a game's state, the item menu
// (uninstall, desktop shortcut), the jumps to one game, and the road of
// "game_btn": download, extraction, update and start (ClientGameView.cpp,
// ClientGameRoad.cpp). It owns the package downloads and the two worker
// pools they and the extraction run on.
// Owned by the main window and living as long as it; UI thread only, but for
// the pool tasks, which reach it only through UI tasks.
#pragma once

#include "GamesMainWindow/WorkerPool.h"
#include "windows.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFacadeBase;
struct GameDetailParams;
struct Q7DownProgressModel;

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;
struct TNotifyUI;
}  // namespace DuiLib

namespace Browser {

class CGamesManagerWindow;

class CClientGameView {
public:
    // One package download the view owns (the package downloader). The view
    // pauses and cancels it before the worker pools are joined and deletes
    // it only afterwards, so no pool task outlives its downloader.
    class Download {
    public:
        virtual ~Download() = default;
        virtual void PauseDownload() = 0;
        virtual void CancelDownload() = 0;
        virtual bool ResumeDownload() { return false; }
        virtual bool IsPaused() const { return false; }
        // The share done (0 to 1) and the sizes of the last progress report.
        double Progress() const { return m_progress; }
        int64_t DoneBytes() const { return m_doneBytes; }
        int64_t TotalBytes() const { return m_totalBytes; }
        // An update of an installed game: what was installed, restored when
        // the update fails.
        bool isUpdate = false;
        int installedVersionCode = 0;
        std::string installedVersion;
        // UI thread, from the progress tasks.
        void NoteProgress(double progress, int64_t done, int64_t total) {
            m_progress = progress;
            m_doneBytes = done;
            m_totalBytes = total;
        }

    private:
        double m_progress = 0.0;
        int64_t m_doneBytes = 0;
        int64_t m_totalBytes = 0;
    };

    explicit CClientGameView(CGamesManagerWindow& window);

    // A byte count as the pane shows it: "1.50KB", "100.00B".
    static std::wstring FormatByteSize(int64_t bytes);

    // Builds the view from its own skin below the title bar, hidden, unless
    // the window's skin declares it.
    void AttachClientGameView();
    // "game_btn", "close_current_game_btn", "unistall_game_btn", "mygame_btn";
    // false for any other control.
    bool NotifyClientGameClick(DuiLib::TNotifyUI& msg);
    // A command of the item menu (the framework's menu record's texts).
    void OnClientGameMenuCommand(const std::wstring& name, const std::wstring& userData);

    DuiLib::CControlUI* CreateGameItem(int gameId, const std::wstring& name, const std::wstring& iconPath);
    // The record's game as a new item at the top of the list (null when the
    // list or the item cannot be had).
    DuiLib::CControlUI* AddGameItemOnTop(const GameDetailParams& record);
    bool OnGameItemEvent(void* param);
    void RefreshGameDetail(DuiLib::CControlUI* item);
    void ShowClientGameMenu(int gameId);
    // The client-game list from `records` and the local game records: the
    // details of local games the records lack are requested and the list
    // is rebuilt when they come, else it is rebuilt now.
    void ListLocalGames(const std::vector<GameDetailParams>& records);
    void ReloadLeftListUI();
    void RequestGetGameDetail(const std::wstring& gameIds, bool reload);
    void openDesktopMyGamePage(const std::wstring& gameId);
    void jumpToExeGameDetail(int gameId, bool startAfter);
    void openExeGame(int gameId);
    void checkExeGameExist(const std::wstring& gameId, std::function<void(std::shared_ptr<GameDetailParams>)> done);
    std::shared_ptr<GameDetailParams> FindExeGameDetail(const std::wstring& gameId);
    void AlignGameBackground();
    DuiLib::CControlUI* GetCurrentGameItem() const { return m_pCurrentGameItem; }
    // The item of "game_list" tagged with the game id, or null.
    DuiLib::CControlUI* FindGameItem(int gameId);
    // 1172: the pane's pictures of the game, or the current item again (0).
    void OnGameTitleRefresh(LPARAM gameId);
    // 1189 and its timer: the game of the message, else the one named by
    // "-ToExeGame" (once).
    void OnOpenExeGame(LPARAM gameId);
    // The game bridge's word that the game was closed.
    void OnGameClosed(int gameId);
    // 1177 and 1178: a download or an extraction failed.
    void OnPackageFailed(int gameId, bool unzip);
    // Cancels and drops the game's download and removes its item.
    void RemoveGameItemAndDownload(int gameId);
    // After a game left the list: the selected item becomes current, or the
    // pane falls back to "id_install" - or, for a game taken down, shows it
    // gone (ShowGoneGame), so that no click fetches it again.
    void ResetPaneAfterRemoval(int gameId, bool takenDown = false);

    // Takes over a download (see Download); `item` is the game item it
    // belongs to. None: the item has no download any more.
    void AddDownload(DuiLib::CControlUI* item, std::unique_ptr<Download> download);
    // Threads of each pool: five downloads run at once, a sixth waits.
    static constexpr int kWorkerThreads = 5;
    WorkerPool& GetDownloadPool() { return *m_downloadPool; }
    WorkerPool& GetUnzipPool() { return *m_unzipPool; }
    // The downloads cancelled, the pools joined, then the downloads deleted.
    void EndDownloads();

private:
    CFacadeBase* Registry() const;
    HWND Hwnd() const;
    // Runs `task` on the UI thread if the window is still alive then.
    void PostUiTask(std::function<void(CClientGameView&)> task);

    void RemoveItemAndDownload(DuiLib::CControlUI* item);
    void UninstallClientGame(int gameId);
    void CreateClientGameShortcut(int gameId);
    void ShowDownloadProgress(bool visible);
    // The detail pane's large icon and background of the game; false when
    // the games facade has no pictures of it.
    bool ShowDetailPictures(int64_t gameId);
    void FillPaneFromRecord(const GameDetailParams& record);
    // A game the web API does not know (any more): logged, then ShowGoneGame.
    void ShowMissingGame(int gameId);
    // The pane of a game that cannot be had: its id, a disabled, empty button.
    void ShowGoneGame(int gameId);
    void SelectGameItem(DuiLib::CControlUI* item);
    // An item's name, icon and tool tips.
    void ShowGameItemName(DuiLib::CControlUI* item, const std::wstring& name, const std::wstring& iconPath);
    void LoadGameDetailPage(int gameId, int browserId);
    // Requests the games' details (ids joined by ","); `then` runs when they
    // have come, if the window is still there.
    void WhenDetailsCome(const std::wstring& gameIds, std::function<void()> then);
    void ShowClientGameView();
    Download* FindDownload(DuiLib::CControlUI* item);
    void OnGameButtonClick();
    void StartGameDownload(int gameId, int state);
    void OnDownloadProgress(int gameId, const Q7DownProgressModel& progress);
    void QueueExtraction(int gameId, int versionCode, bool afterDownload);
    void OnCloseGameClick();

    CGamesManagerWindow& m_window;
    DuiLib::CPaintManagerUI& m_pm;
    DuiLib::CControlUI* m_pCurrentGameItem = nullptr;
    // A game named by "-ToExeGame" was opened: the start view leaves it shown.
    bool m_namedGameOpened = false;
    std::map<DuiLib::CControlUI*, std::unique_ptr<Download>> m_downloads;
    // Games whose unpacking is queued or running.
    std::set<int> m_unpackingGames;
    std::unique_ptr<WorkerPool> m_downloadPool;
    std::unique_ptr<WorkerPool> m_unzipPool;
};

}  // namespace Browser
