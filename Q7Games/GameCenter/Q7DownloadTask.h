// How the main window's client-game view runs a package download: the downloader and its game
// id are captured when the task is queued (never looked up again on the
// download thread, where the current item may have changed), the downloader
// is shared by the task and the view's download table, and each progress
// report reaches the UI thread as a task that does nothing once the item it
// belongs to is gone.
//
//   auto downloader = std::make_shared<Q7FileDownloader>(info, window.GetHWND());
//   auto download = std::make_unique<Q7PackageDownload>(downloader);
//   Q7DownloadTask::Queue(view.GetDownloadPool(), downloader,
//       [&window](std::function<void()> t) { window.PostUiTask([t](auto&) { t(); }); },
//       download->ItemToken(), onProgress);
//   view.AddDownload(item, std::move(download));
//
// The pool has five threads: five downloads run at once, a sixth waits for
// a free thread. A cancelled download ends at once (also while paused or
// waiting to retry), so joining the pool does not wait for the network.
#pragma once

#include "GameCenter/Q7FileDownloader.h"
#include "GamesMainWindow/ClientGameView.h"
#include "GamesMainWindow/WorkerPool.h"

#include <functional>
#include <memory>

class Q7DownloadTask {
public:
    // Runs `task` on the UI thread (the window's PostUiTask).
    using PostToUi = std::function<void(std::function<void()>)>;
    // On the UI thread, for the game the task was queued with.
    using OnProgress = std::function<void(int32_t gameId, const Q7DownProgressModel& progress)>;
    // On the download thread when StartDownload has returned.
    using OnEnd = std::function<void(int32_t gameId, bool complete)>;

    // False when the pool is shut down (nothing runs).
    static bool Queue(Browser::WorkerPool& pool, std::shared_ptr<Q7FileDownloader> downloader, PostToUi post,
                      std::weak_ptr<const void> item, OnProgress onProgress, OnEnd onEnd = {});
};

// The view's handle on one download (its download table holds these):
// destroying it cancels the download and silences its progress tasks; the
// downloader itself lives until its task has ended.
class Q7PackageDownload final : public Browser::CClientGameView::Download {
public:
    explicit Q7PackageDownload(std::shared_ptr<Q7FileDownloader> downloader);
    ~Q7PackageDownload() override;

    void PauseDownload() override;
    void CancelDownload() override;
    bool ResumeDownload() override;
    bool IsPaused() const override { return m_downloader && m_downloader->IsPaused(); }

    // Alive as long as this object: progress tasks check it on the UI thread.
    std::weak_ptr<const void> ItemToken() const { return m_token; }
    const std::shared_ptr<Q7FileDownloader>& Downloader() const { return m_downloader; }

private:
    std::shared_ptr<Q7FileDownloader> m_downloader;
    std::shared_ptr<const void> m_token;
};
