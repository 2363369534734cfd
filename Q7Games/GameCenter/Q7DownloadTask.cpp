/*
 * Runs a package download on a worker pool and carries its progress to the UI thread. Queue
 * installs the progress callback before the task is enqueued, so no early report is lost. The pool
 * task shares ownership of the downloader, which therefore outlives a Q7PackageDownload destroyed
 * in the middle of a run.
 */
#include "GameCenter/Q7DownloadTask.h"

#include "CLogger.h"

bool Q7DownloadTask::Queue(Browser::WorkerPool& pool, std::shared_ptr<Q7FileDownloader> downloader, PostToUi post,
                           std::weak_ptr<const void> item, OnProgress onProgress, OnEnd onEnd) {
    if (!downloader) return false;
    const int32_t gameId = downloader->GetGameId();
    // The callback captures no pointer to the downloader that stores it; one would form a cycle
    // and keep it alive forever.
    downloader->SetProgressCallback([post, item, onProgress, gameId](const Q7DownProgressModel& progress) {
        if (!post || !onProgress) return;
        post([item, onProgress, gameId, progress] {
            // The item (and its download) may have gone since.
            if (item.expired()) return;
            onProgress(gameId, progress);
        });
    });
    return pool.Enqueue([downloader, gameId, onEnd] {
        LOGGER_DEBUG(CLogger::get(Q7FileDownloader::kLoggerName), CLogger::getOutPutMsg("开始准备调用下载 {}"),
                     "Q7DownloadTask", gameId);
        const bool complete = downloader->StartDownload();
        if (onEnd) onEnd(gameId, complete);
    });
}

Q7PackageDownload::Q7PackageDownload(std::shared_ptr<Q7FileDownloader> downloader)
    : m_downloader(std::move(downloader)), m_token(std::make_shared<char>(0)) {}

Q7PackageDownload::~Q7PackageDownload() {
    // Expires the token first, so progress tasks already waiting on the UI thread do nothing.
    m_token.reset();
    if (m_downloader) m_downloader->CancelDownload();
}

void Q7PackageDownload::PauseDownload() {
    if (m_downloader) m_downloader->PauseDownload();
}

void Q7PackageDownload::CancelDownload() {
    if (m_downloader) m_downloader->CancelDownload();
}

bool Q7PackageDownload::ResumeDownload() { return m_downloader && m_downloader->ResumeDownload(); }
