// What "game_btn" starts for a client game: pre-registration, the install
// window, the package download on the download pool, the extraction on the
// unzip pool, the play request and the game's start; the close button; the
// failures 1177 and 1178; the end of the downloads with the window.
//
// The tasks on the pools capture what they need (the downloader, the game
// id, the version code) when they are queued; everything they change on
// screen goes through UI tasks, which look at the view's state again
// there. Downloaders are shared by the view's table and the task that
// runs them, so dropping a table entry never frees one still in use.
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "ClientConfigManager.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/CPreRegisterThread.h"
#include "GameCenter/EventReportThread.h"
#include "GameCenter/Q7DownloadTask.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/ClientGameView.h"
#include "GamesMainWindow/ClientGameInstallWnd.h"
#include "GamesMainWindow/ClientGameText.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "Q7ZlibHelper.h"
#include "WinUser.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <cstdio>

using namespace DuiLib;

namespace Browser {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

void SetText(CPaintManagerUI& pm, const wchar_t* name, const std::wstring& text) {
    if (CControlUI* control = pm.FindControl(name)) control->SetText(text.c_str());
}

}  // namespace

void CClientGameView::OnGameButtonClick() {
    CControlUI* button = m_pm.FindControl(_T("game_btn"));
    const int gameId = m_pCurrentGameItem ? static_cast<int>(m_pCurrentGameItem->GetTag())
                                          : (button ? static_cast<int>(button->GetTag()) : 0);
    if (gameId <= 0) return;
    Q7GameManager& games = Q7GameManager::getInstance();
    int state = games.GetGameState(gameId);
    std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId));
    if (record && record->status == 1) {
        (new CPreRegisterThread(Registry(), Hwnd(), std::to_wstring(gameId)))->Start(true);
        if (button) button->SetEnabled(false);  // until the reply (1174) comes
        return;
    }
    if (button && std::wstring(button->GetText().GetData()) == ClientGameText::Get(L"id_update")) state = -1;
    switch (state) {
        case Q7_GAME_STATE_NONE:
        case Q7_GAME_STATE_INTERRUPTED:
            StartGameDownload(gameId, state);
            break;
        case Q7_GAME_STATE_DOWNLOADING:
        case Q7_GAME_STATE_UPDATE_PENDING: {
            Download* download = m_pCurrentGameItem ? FindDownload(m_pCurrentGameItem) : nullptr;
            if (!download) {
                // A download of an earlier run of the client: it goes on
                // from its record.
                StartGameDownload(gameId, Q7_GAME_STATE_INTERRUPTED);
                break;
            }
            const bool paused = download->IsPaused();
            if (paused)
                download->ResumeDownload();
            else
                download->PauseDownload();
            if (button) button->SetText(ClientGameText::Get(paused ? L"id_pause" : L"id_continue").c_str());
            if (CControlUI* speed = m_pm.FindControl(_T("download_speed_label"))) speed->SetVisible(paused);
            SetText(m_pm, L"download_status_label",
                    ClientGameText::Get(paused ? L"id_game_downing" : L"id_game_down_pause") + L":");
            if (CControlUI* bar = m_pm.FindControl(_T("game_progress"))) bar->SetVisible(true);
            break;
        }
        case Q7_GAME_STATE_DOWNLOADED: {
            if (button) button->SetText(ClientGameText::Get(L"id_unzipping").c_str());
            ShowDownloadProgress(false);
            const int versionCode = games.GetGameConfigInfoModelFromGameid(gameId).version_code;
            QueueExtraction(gameId, versionCode, false);
            break;
        }
        case Q7_GAME_STATE_INSTALLED:
            if (!record || record->status != 2) break;
            m_window.m_gameRequests.StartGameLoginInfoRequest(gameId);
            ShowDownloadProgress(false);
            if (button) button->SetAttribute(L"disabledbkcolor", L"#FF22AC38");
            break;
        default:
            break;  // unpacking: nothing to do
    }
}

void CClientGameView::StartGameDownload(int gameId, int state) {
    std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId));
    if (!record) return;
    const AllGameConfigInfoModel local = Q7GameManager::getInstance().GetGameConfigInfoModelFromGameid(gameId);
    GameInfo info;
    info.game_id = gameId;
    info.game_name = record->gameName;
    info.url = Trimmed(record->url);
    info.version = record->version;
    info.version_code = record->versionCode;
    if (local.game_id >= 1 && local.version_code < record->versionCode) {
        info.is_update = 1;
        info.user_select_path = local.user_select_path;
    }
    if (info.is_update == 0 && state == Q7_GAME_STATE_NONE) {
        std::wstring picture;
        if (auto* games = FacadeOf<CGamesMainFacade>(Registry())) {
            if (std::optional<GameImageInfo> images = games->FindGameImages(std::to_string(gameId))) picture = images->icon_b;
        }
        // As large as the main window's visible part, never below the panel.
        RECT window{};
        ::GetWindowRect(Hwnd(), &window);
        RECT work{};
        if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
            window.right = std::min(window.right, work.right);
            window.bottom = std::min(window.bottom, work.bottom);
        }
        window.left = std::max<LONG>(window.left, 0);
        window.top = std::max<LONG>(window.top, 0);
        int width = window.right - window.left;
        int height = window.bottom - window.top;
        const bool small = width < ClientGameInstallWnd::kMinWidth || height < ClientGameInstallWnd::kMinHeight;
        width = std::max(width, ClientGameInstallWnd::kMinWidth);
        height = std::max(height, ClientGameInstallWnd::kMinHeight);
        ClientGameInstallWnd installWindow(ClientGameText::Shown(record->gameName), picture, small);
        if (!installWindow.Create(Hwnd(), ClientGameInstallWnd::kClassName, WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, width,
                                  height))
            return;
        installWindow.CenterWindow();
        installWindow.ShowModal();
        if (installWindow.GetResult() != ClientGameInstallWnd::kResultInstall) return;
        const std::wstring folder = installWindow.GetInstallFolder();
        info.user_select_path = CCharacterConversion::GetAnsiFromeUnicode(folder);
        ClientConfigManager::GetInstance().SaveConfig(L"LastInstallPath", folder);
    }

    auto downloader = std::make_shared<Q7FileDownloader>(info, Hwnd());
    auto download = std::make_unique<Q7PackageDownload>(downloader);
    CControlUI* item = m_pCurrentGameItem;
    if (!item || static_cast<int>(item->GetTag()) != gameId) {
        item = FindGameItem(gameId);
        if (!item) item = AddGameItemOnTop(*record);
        if (item) SelectGameItem(item);
    }
    if (item) {
        // A download already under way for the item is let go first.
        auto old = m_downloads.find(item);
        if (old != m_downloads.end()) {
            old->second->CancelDownload();
            m_downloads.erase(old);
        }
    }
    ShowClientGameView();

    download->isUpdate = info.is_update == 1;
    download->installedVersionCode = local.version_code;
    download->installedVersion = local.version;
    const std::weak_ptr<const void> token = download->ItemToken();
    CFacadeBase* registry = Registry();
    HWND hwnd = Hwnd();
    const bool update = info.is_update == 1;
    const int versionCode = info.version_code;
    std::weak_ptr<char> alive = m_window.m_alive;
    CClientGameView* self = this;
    auto post = [self, alive](std::function<void()> task) {
        if (alive.expired()) return;
        self->PostUiTask([task](CClientGameView&) { task(); });
    };
    Download* handle = download.get();
    if (item) AddDownload(item, std::move(download));
    // The list, the uninstall icon and the report go out from the pool
    // thread, as the download begins there.
    GetDownloadPool().Enqueue([registry, hwnd, gameId, update, versionCode] {
        (void)registry;
        ::PostMessageW(hwnd, CGamesManagerWindow::kUninstallButton, static_cast<WPARAM>(gameId), 1);
        EventReportThread::Send(registry, hwnd, gameId, versionCode,
                                update ? EventReportThread::kUpgrade : EventReportThread::kDownload);
    });
    m_window.UpdateUserGameList(gameId, 1);
    Q7DownloadTask::Queue(
        GetDownloadPool(), downloader, post, token,
        [self, handle, token](int32_t id, const Q7DownProgressModel& progress) {
            // The item's download is still this one (the token is alive).
            if (!token.expired()) handle->NoteProgress(progress.progress, progress.doneBytes, progress.totalBytes);
            self->OnDownloadProgress(id, progress);
        },
        [self, alive, gameId, versionCode](int32_t, bool complete) {
            if (!complete || alive.expired()) return;
            // Download pool thread: the extraction is queued from a UI task,
            // where the window is known to be alive.
            self->PostUiTask([gameId, versionCode](CClientGameView& view) {
                view.QueueExtraction(gameId, versionCode, true);
            });
        });

    if (CControlUI* button = m_pm.FindControl(_T("game_btn"))) {
        button->SetText(ClientGameText::Get(L"id_pause").c_str());
        button->SetEnabled(true);
    }
    if (auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(_T("game_progress")))) bar->SetValue(0);
    ShowDownloadProgress(true);
}

void CClientGameView::OnDownloadProgress(int gameId, const Q7DownProgressModel& progress) {
    // UI thread: only the pane of this game changes.
    if (!m_pCurrentGameItem || static_cast<int>(m_pCurrentGameItem->GetTag()) != gameId) return;
    if (progress.progress >= 1.0) {
        LOG_DEBUG(CLogger::getOutPutMsg("下载进度progress >= 1"), "CGamesManagerWindow");
        SetText(m_pm, L"game_btn", ClientGameText::Get(L"id_unzipping"));
        ShowDownloadProgress(false);
        return;
    }
    Download* download = FindDownload(m_pCurrentGameItem);
    const int value = static_cast<int>(progress.progress * 100);
    if (auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(_T("game_progress")))) bar->SetValue(value);
    SetText(m_pm, L"progress_display_label", std::to_wstring(value) + L"%");
    wchar_t speed[64];
    std::swprintf(speed, 64, L"%.2fM/s", progress.speed);
    SetText(m_pm, L"download_speed_label", speed);
    if (!download || !download->IsPaused()) SetText(m_pm, L"download_status_label", ClientGameText::Get(L"id_game_downing") + L":");
    SetText(m_pm, L"download_size_label", FormatByteSize(progress.doneBytes) + L"/" + FormatByteSize(progress.totalBytes));
}

void CClientGameView::QueueExtraction(int gameId, int versionCode, bool afterDownload) {
    // Once at a time: a second unpacking of the game would find it unpacking
    // (or installed), fail, and its failure would remove the game.
    if (!m_unpackingGames.insert(gameId).second) {
        LOG_INFO(CLogger::getOutPutMsg("game {} is already being unpacked"), "CGamesManagerWindow", gameId);
        return;
    }
    CFacadeBase* registry = Registry();
    HWND hwnd = Hwnd();
    std::weak_ptr<char> alive = m_window.m_alive;
    CClientGameView* self = this;
    auto started = [self, alive, gameId, afterDownload] {
        if (alive.expired()) return;
        self->PostUiTask([gameId, afterDownload](CClientGameView& view) {
            if (afterDownload) {
                if (CControlUI* item = view.FindGameItem(gameId)) {
                    if (CControlUI* mark = view.m_pm.FindSubControlByName(item, _T("label_update_icon")))
                        mark->SetVisible(false);
                    // The table entry of a finished download goes.
                    view.m_downloads.erase(item);
                }
            }
            CControlUI* current = view.m_pCurrentGameItem;
            if (current && static_cast<int>(current->GetTag()) != gameId) return;
            view.RefreshGameDetail(current ? current : view.FindGameItem(gameId));
            if (CControlUI* button = view.m_pm.FindControl(_T("game_btn")))
                if (!Q7GameManager::getInstance().IsGameRunning(gameId))
                    button->SetText(ClientGameText::Get(L"id_start_game").c_str());
        });
    };
    auto finished = [self, alive, gameId] {
        if (alive.expired()) return;
        self->PostUiTask([gameId](CClientGameView& view) { view.m_unpackingGames.erase(gameId); });
    };
    const bool queued = GetUnzipPool().Enqueue([registry, hwnd, gameId, versionCode, started, finished] {
        Q7ZlibHelper helper(gameId, hwnd);
        bool done = false;
        helper.SetProgressCallback([&done](double ratio) {
            if (ratio >= 1.0 && !done) {
                done = true;
                LOG_DEBUG(CLogger::getOutPutMsg("解压进度progress >= 1"), "CGamesManagerWindow");
            }
        });
        LOG_DEBUG(CLogger::getOutPutMsg("StartUnzip"), "CGamesManagerWindow");
        helper.StartUnzip();
        // The last share of the unpacking is told before the game is recorded
        // as installed: "start" shows only once it is, or a quick click on it
        // would find the game still unpacking and do nothing.
        if (done && Q7GameManager::getInstance().GetGameState(gameId) == Q7_GAME_STATE_INSTALLED) started();
        // The game may be unpacked again (after a failure, say).
        finished();
        EventReportThread::Send(registry, hwnd, gameId, versionCode, EventReportThread::kInstall);
    });
    if (!queued) m_unpackingGames.erase(gameId);
}

void CClientGameView::OnCloseGameClick() {
    if (!m_pCurrentGameItem) return;
    const int gameId = static_cast<int>(m_pCurrentGameItem->GetTag());
    Json::Value message(Json::objectValue);
    message["action"] = "passive_close_game";
    message["version"] = 1;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    Q7ServerManager::GetInstance().deliver(gameId, Json::writeString(builder, message) + "\n", true);
}

void CClientGameView::OnGameClosed(int gameId) {
    Q7GameManager::getInstance().SetGameRunState(gameId, GAME_RUN_STATE_NOT_RUNNING);
    // The pane of the game offers the start again.
    if (!m_pCurrentGameItem || static_cast<int>(m_pCurrentGameItem->GetTag()) != gameId) return;
    m_window.m_gameRequests.SetGameButton(L"id_start_game", true);
    if (CControlUI* close = m_pm.FindControl(_T("close_current_game_btn"))) close->SetVisible(false);
}

void CClientGameView::OnPackageFailed(int gameId, bool unzip) {
    if (unzip)
        LOG_DEBUG(CLogger::getOutPutMsg("WM_DOWNLOAD_UNZIP_ERROR{}"), "CGamesManagerWindow", gameId);
    else
        LOG_DEBUG(CLogger::getOutPutMsg("下载过程中出错={}"), "CGamesManagerWindow", gameId);
    auto* boxes = FacadeOf<CMessageBoxFacade>(Registry());
    if (!boxes) return;
    const MessageBoxResult answer = boxes->CreateMessageBoxWindow(
        MBT_WARNING, ClientGameText::Get(L"id_note"),
        ClientGameText::Get(unzip ? L"id_game_decompression_failed_tips" : L"id_game_download_error_tips"), Hwnd());
    if (answer != MBR_OK) return;
    Q7GameManager& games = Q7GameManager::getInstance();
    AllGameConfigInfoModel local = games.GetGameConfigInfoModelFromGameid(gameId);
    CControlUI* item = FindGameItem(gameId);
    auto it = item ? m_downloads.find(item) : m_downloads.end();
    const bool tableUpdate = it != m_downloads.end() && it->second->isUpdate;
    if (!unzip && local.game_id >= 1 && (tableUpdate || local.state == Q7_GAME_STATE_UPDATE_PENDING)) {
        // A failed update: the installed game stays as it was; only the
        // download and its record go.
        if (tableUpdate) {
            local.version_code = it->second->installedVersionCode;
            local.version = it->second->installedVersion;
        }
        if (it != m_downloads.end()) {
            it->second->CancelDownload();
            m_downloads.erase(it);
        }
        local.state = Q7_GAME_STATE_INSTALLED;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(local);
        games.UpdateAllGameConfigWithSimpleModel(local);
        Q7DownConfigUtils::DeleteQ7download(gameId);
        ShowDownloadProgress(false);
        if (item && item == m_pCurrentGameItem) RefreshGameDetail(item);
        return;
    }
    RemoveGameItemAndDownload(gameId);
    games.UninstallGame(gameId);
    ResetPaneAfterRemoval(gameId);
    m_window.UpdateUserGameList(gameId, 0);
}

void CClientGameView::AddDownload(CControlUI* item, std::unique_ptr<Download> download) {
    if (!download) {
        m_downloads.erase(item);
        return;
    }
    m_downloads[item] = std::move(download);
}

void CClientGameView::EndDownloads() {
    // Cancelled first, so their pool tasks end; deleted only once the pools
    // are joined, so no task still uses one.
    for (auto& entry : m_downloads) {
        entry.second->PauseDownload();
        entry.second->CancelDownload();
    }
    m_downloadPool->Shutdown();
    m_unzipPool->Shutdown();
    m_downloads.clear();
}

}  // namespace Browser
