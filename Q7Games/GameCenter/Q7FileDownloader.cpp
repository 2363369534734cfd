/*
 * Downloads a package's files one after another on the thread that calls StartDownload, resuming
 * from the bytes on disk. DownloadCurrentFile repeats transfers until the current file has its
 * bytes, then HandleFileDownFinished checks the digest and moves to the next. During a transfer
 * WriteData stores and hashes the data, while HandleProgressCallback flushes, reports and saves
 * the record. Pause, resume and cancel come from other threads: they change flags under
 * m_waitMutex and wake the waiting thread or the transfer. Fail marks the game as interrupted and
 * posts the failure to the owner.
 */
#include "GameCenter/Q7FileDownloader.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileTransfer.h"
#include "GameCenter/Q7StreamHasher.h"
#include "Q7DownConfigUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kTag = "Q7FileDownloader";
// The save file's buffer: as much as curl receives in one go.
constexpr size_t kFileBuffer = 256 * 1024;

// One count for every downloader of the process: a network that resolves no
// host fails them all alike.
std::atomic<int> g_hostRetries{0};

std::shared_ptr<spdlog::logger> Log() { return CLogger::get(Q7FileDownloader::kLoggerName); }

// LEVEL is pasted onto LOGGER_, and __VA_OPT__ adds the comma only when arguments follow, so texts
// without placeholders compile too.
#define DL_LOG(LEVEL, text, ...) LOGGER_##LEVEL(Log(), CLogger::getOutPutMsg(text), kTag __VA_OPT__(, ) __VA_ARGS__)

// Stored paths may use "\" as a separator.
std::string DiskPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A missing or unreadable file counts as 0 bytes, which makes the download start from the
// beginning instead of throwing.
int64_t SizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// Compares hex digests without regard to case. The size test comes first because std::equal would
// otherwise read past the end of a shorter b.
bool SameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

using httpkit::FileTransfer;
using Clock = std::chrono::steady_clock;

int Q7FileDownloader::HostRetryCount() { return g_hostRetries.load(); }
void Q7FileDownloader::ResetHostRetryCount() { g_hostRetries.store(0); }

Q7FileDownloader::Q7FileDownloader(const GameInfo& info, HWND owner)
    : m_gameInfo(info),
      m_owner(owner),
      m_transfer(std::make_unique<FileTransfer>()),
      m_hasher(std::make_unique<Q7StreamHasher>()) {
    DL_LOG(INFO, "Q7FileDownloader 构造信息，游戏:{}，版本: {} - {} ，链接:{}", info.game_id, info.version_code,
           info.version, CLogger::prefixForLog(info.url, 256));
    if (Q7DownConfigUtils::CheckExisDownConfigFile(info)) LoadFromRecord();
}

// Does not wait for a running StartDownload, so whoever runs it must hold the object until it
// returns.
Q7FileDownloader::~Q7FileDownloader() {
    DL_LOG(INFO, "释放Q7FileDownloader");
    m_paused = false;
    m_downloading = false;
    m_cancelled = true;
    CloseFile();
}

// The record path is set only when both the record and the list entry belong to this game. An
// empty path makes StartDownload refuse and RecordStillThere answer false.
void Q7FileDownloader::LoadFromRecord() {
    const int32_t id = m_gameInfo.game_id;
    m_downInfo = Q7DownConfigUtils::GetGameDownInfoModel(id);
    m_gameConfig = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id);
    m_recordPath.clear();
    if (m_downInfo.game_id > 0 && m_gameConfig.game_id == id)
        m_recordPath = DiskPath(
            Q7DownConfigUtils::GetGameDownConfigPath(m_gameConfig.user_select_path, m_gameConfig.game_name, id));
    LoadCurrentFile();
}

// m_currentFile is a copy of the record's entry: changes meant for the record have to go to
// m_downInfo.data. An index outside the list gives an empty entry.
void Q7FileDownloader::LoadCurrentFile() {
    m_currentIndex = m_downInfo.currentDownIndex;
    if (m_currentIndex >= 0 && static_cast<size_t>(m_currentIndex) < m_downInfo.data.size())
        m_currentFile = m_downInfo.data[static_cast<size_t>(m_currentIndex)];
    else
        m_currentFile = GameDownFileInfoModel{};
}

bool Q7FileDownloader::StartDownload() {
    const int32_t id = m_gameInfo.game_id;
    DL_LOG(INFO, "StartDownload gameid={}", id);
    // The exchange admits one thread at a time. For a second caller true means that a run is
    // already going, not that the package is complete.
    if (m_running.exchange(true)) return true;
    struct Running {
        Q7FileDownloader* self;
        // Runs on every return below. The file is closed before m_running is cleared, so the next
        // run cannot meet a file still open from this one.
        ~Running() {
            self->CloseFile();
            self->m_downloading = false;
            self->m_running = false;
        }
    } running{this};
    // A cancel that came before this thread got here still counts.
    if (m_cancelled) {
        DL_LOG(INFO, "请求已经取消，返回状态 CURLE_ABORTED_BY_CALLBACK");
        return false;
    }

    // Read again because the list may have changed between construction and the moment a pool
    // thread became free.
    m_gameConfig = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id);
    if (m_gameConfig.game_id < 1) {
        DL_LOG(INFO, "卸载完立即下载");
        // The list no longer knows the game. A record that exists is loaded afresh; without one
        // the old copy is dropped, so that the check further down refuses to go on.
        if (Q7DownConfigUtils::CheckExisDownConfigFile(m_gameInfo))
            LoadFromRecord();
        else
            m_downInfo = GameDownInfoModel{};
    }
    // Nothing is left to fetch, but a forced report of 1.0 still brings the display to the end.
    if (m_gameConfig.state == Q7_GAME_STATE_UNPACKING || m_gameConfig.state == Q7_GAME_STATE_INSTALLED) {
        DL_LOG(WARN, "已经下载完成return");
        m_progress = 1.0;
        Report(1.0, true);
        return true;
    }
    if (m_gameConfig.state == Q7_GAME_STATE_DOWNLOADING && m_gameInfo.is_update == 1) {
        DL_LOG(INFO, "当前正在下载中，不允许更新");
        return false;
    }
    DL_LOG(INFO, "当前下载的index=[{}]", m_currentIndex);
    if (m_downInfo.game_id <= 0 || m_downInfo.data.empty() || m_recordPath.empty()) {
        DL_LOG(ERROR, "下载过程中，删除了文件return掉{}", id);
        Fail("no download record");
        return false;
    }
    if (m_currentIndex < 0 || static_cast<size_t>(m_currentIndex) >= m_downInfo.data.size()) {
        DL_LOG(ERROR, "当前创建的下载对象有问题");
        return false;
    }

    m_speed = 0.0;
    m_progress = 0.0;
    // Has to be cleared for each run: StopRequested would abort the first transfer if the flag
    // were left over from an earlier one.
    m_recordGone = false;
    m_downloading = true;
    // A pending update keeps its state in the list while its files arrive; other states become
    // "downloading".
    if (m_gameConfig.state != Q7_GAME_STATE_UPDATE_PENDING) {
        m_gameConfig.state = Q7_GAME_STATE_DOWNLOADING;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(m_gameConfig);
    }

    for (;;) {
        const FileOutcome outcome = DownloadCurrentFile();
        if (outcome != FileOutcome::Complete) {
            // The saved bytes as they are, so a later start resumes here.
            if (!m_recordGone) StoreRecord(true);
            return false;
        }
        switch (HandleFileDownFinished(id)) {
            case FileFinish::NextFile: continue;
            case FileFinish::AllDone: return true;
            case FileFinish::Failed: return false;
        }
    }
}

// Each round of the loop is one transfer that picks up at the file's present size. failures counts
// rounds in a row that brought no bytes; unresolved hosts have their own count, shared by the
// process.
Q7FileDownloader::FileOutcome Q7FileDownloader::DownloadCurrentFile() {
    int failures = 0;
    // A 416 to a resume of a file short of its size starts the file again
    // from zero, once: the bytes on disk are not what the server has.
    bool restartedAfter416 = false;
    // These hold for this file only: no streamed digest to use yet, and a final size that is not
    // known (-1).
    m_hashWhole = false;
    m_completeSize = -1;
    for (;;) {
        if (!WaitWhilePaused()) return FileOutcome::Cancelled;
        const std::string path = DiskPath(m_currentFile.savepath);
        const int64_t total = m_currentFile.totlebytes;
        // The size on disk decides where to resume, not the record's savebytes, which may lag
        // behind.
        int64_t onDisk = SizeOnDisk(path);
        if (total > 0 && onDisk > total) {
            DL_LOG(WARN, "file {} on disk is larger than the record says ({} > {}), starting it again", path, onDisk,
                   total);
            // Zero selects mode "wb" below, which truncates: with 1200 bytes on disk and 1000 in
            // the record, the file is fetched anew.
            onDisk = 0;
        }
        // Nothing was streamed in this case, so m_hashWhole stays false and the digest is later
        // computed from the disk.
        if (total > 0 && onDisk == total) {
            DL_LOG(INFO, "file {} already complete on disk", path);
            m_completeSize = onDisk;
            return FileOutcome::Complete;
        }
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && path.compare(0, slash, m_madeFolder) != 0) {
            // Once per folder: a package of many files mostly shares one.
            m_madeFolder = path.substr(0, slash);
            // Converted as the platform's narrow paths are written, not by the
            // C locale's rules, which throw on a non-ASCII folder name.
            Q7DownConfigUtils::CreateDirectoryRecursive(CCharacterConversion::GetUnicodeFromeAnsi(m_madeFolder));
        }
        // Append mode puts the requested range right behind the bytes already there.
        m_file = std::fopen(path.c_str(), onDisk > 0 ? "ab" : "wb");
        if (m_file == nullptr) {
            DL_LOG(ERROR, "save file {} cannot be opened", path);
            Fail("save file cannot be opened");
            return FileOutcome::Failed;
        }
        // curl hands over 16 KiB at a time: gathered here, the file gets one
        // write per burst received instead of one per piece (a small file
        // paid several system calls). Flushed before every progress step,
        // so what was received and reported is on disk even if the process
        // dies, and the record never counts bytes the file lacks.
        if (!m_fileBuffer) m_fileBuffer = std::make_unique<char[]>(kFileBuffer);
        // Must come before the first write to the stream. The buffer belongs to the object because
        // the stream uses it until fclose.
        std::setvbuf(m_file, m_fileBuffer.get(), _IOFBF, kFileBuffer);
        // Nothing to hash for a file the record gives no checksum for.
        m_hashing = !m_currentFile.md5.empty();
        // The hasher is told how many bytes the file already holds, since WriteData feeds it only
        // those that come after them.
        if (m_hashing) m_hasher->Begin(path, onDisk, total);
        DL_LOG(INFO, "从[{}]开始下载", onDisk);

        // The callbacks read and set these during Perform, so they start fresh for each transfer.
        // m_written counts this transfer alone; the position in the file is m_resumeFrom +
        // m_written.
        m_resumeFrom = onDisk;
        m_written = 0;
        m_badStatus = 0;
        m_statusChecked = false;
        m_writeFailed = false;
        m_tooLong = false;
        m_stopped = false;
        // Lets a pause be noticed even when it was resumed at once: with 3 stored here, a pause
        // raises the epoch to 4, and the transfer still stops although m_paused is false again.
        m_transferEpoch = m_pauseEpoch.load();
        m_startTime = Clock::now();
        m_transfer->Reset();
        m_transfer->SetUrl(m_currentFile.url);
        m_transfer->SetResumeFrom(onDisk);
        m_transfer->SetLowSpeedLimit(m_limits.stallBytesPerSecond, m_limits.stallSeconds);
        m_transfer->SetWriteFunction([this](const char* data, size_t size) { return WriteData(data, size); });
        m_transfer->SetProgressFunction(
            [this](int64_t all, int64_t now) { return HandleProgressCallback(all, now); });
        DL_LOG(DEBUG, "curl_easy_perform=[{}]", CLogger::prefixForLog(m_currentFile.url, 256));
        const FileTransfer::Result result = m_transfer->Perform();
        const long status = m_transfer->ResponseCode();
        // Closing writes out the buffer, so the next round measures the true size. The result is
        // kept because a full disk may show only at this last flush.
        const bool closed = CloseFile();
        DL_LOG(INFO, "构建curl_easy_perform对象=[{}] status {} bytes {}", FileTransfer::ResultName(result), status,
               m_written);
        // Cancel is tested before everything else: it ends the run without a failure message,
        // whatever error the aborted transfer left behind.
        if (m_cancelled) {
            DL_LOG(INFO, "请求已经取消，返回状态 CURLE_ABORTED_BY_CALLBACK");
            return FileOutcome::Cancelled;
        }
        if (m_recordGone) {
            DL_LOG(ERROR, "下载过程中，删除了文件return掉{}", m_gameInfo.game_id);
            Fail("download record deleted");
            return FileOutcome::Failed;
        }
        // Any received byte counts as progress, so a slow but advancing download does not use up
        // its attempts.
        if (m_written > 0) failures = 0;
        // A pause is no failure: the loop goes round without counting an attempt or waiting for a
        // retry delay.
        if (m_stopped || result == FileTransfer::Result::AbortedByCallback) {
            if (m_paused || m_pauseEpoch.load() != m_transferEpoch) {
                DL_LOG(INFO, "暂停");
                continue;  // waits at the top while paused, then resumes with a range
            }
        }
        // A short return from WriteData looks the same to curl for a stop request and a full disk;
        // the two flags tell them apart.
        if (m_writeFailed && !m_stopped) {
            DL_LOG(ERROR, "save file {} could not be written", path);
            Fail("save file could not be written");
            return FileOutcome::Failed;
        }
        // WriteData refused the surplus, so the file on disk looks like one to resume. Removing it
        // makes the next start begin at zero.
        if (m_tooLong) {
            std::error_code error;
            std::filesystem::remove(path, error);
            DL_LOG(ERROR, "server sent more than the {} bytes of {}; file removed", total, path);
            Fail("file longer than its record");
            return FileOutcome::Failed;
        }

        switch (result) {
            case FileTransfer::Result::Ok: {
                if (!closed) {
                    Fail("save file could not be written");
                    return FileOutcome::Failed;
                }
                // With no known total, a 416 is taken as the end of the file. With 400 of 1000
                // bytes on disk the file is emptied and requested once more without a range; a
                // second 416 fails.
                if (status == 416) {
                    // Nothing left to send: complete when the sizes agree
                    // (the checksum decides), otherwise the server's file
                    // is not the one the record describes.
                    if (total <= 0 || onDisk == total) {
                        m_hashWhole = true;
                        m_completeSize = onDisk;
                        return FileOutcome::Complete;
                    }
                    if (onDisk > 0 && onDisk < total && !restartedAfter416) {
                        DL_LOG(WARN, "416 for {} with {} of {} bytes on disk: the file starts again from zero", path,
                               onDisk, total);
                        restartedAfter416 = true;
                        std::error_code error;
                        std::filesystem::resize_file(path, 0, error);
                        // If truncating failed, the next round would find the same bytes and send
                        // the same range again.
                        if (error) {
                            Fail("save file could not be truncated");
                            return FileOutcome::Failed;
                        }
                        continue;
                    }
                    DL_LOG(ERROR, "416 for {} with {} of {} bytes on disk", path, onDisk, total);
                    Fail("range not satisfiable");
                    return FileOutcome::Failed;
                }
                // curl accepts a 200 without a body for a resume that is
                // already at the end of the file.
                const bool wholeAlready = onDisk > 0 && status == 200 && m_written == 0;
                // A range request must be answered with 206. A 200 with a body would be the whole
                // file, appended behind the part already there.
                const long expected = onDisk > 0 ? 206 : 200;
                if (status != expected && !wholeAlready) {
                    DL_LOG(ERROR, "下载结果不！=curle_OK,code={} (HTTP status)", status);
                    Fail("unexpected HTTP status");
                    return FileOutcome::Failed;
                }
                const int64_t size = onDisk + m_written;
                // Leaves the switch for the retry code below: a file that ended at 700 of 1000
                // bytes is continued from 700.
                if (total > 0 && size < total) {
                    // The body ended early without curl noticing (no length
                    // given): resumed like a broken connection.
                    DL_LOG(WARN, "{} ended at {} of {} bytes", path, size, total);
                    break;
                }
                // Allows the digest to come from the hasher, which saves reading the whole file
                // again.
                m_hashWhole = true;
                m_completeSize = size;
                return FileOutcome::Complete;
            }
            case FileTransfer::Result::AbortedByCallback:
                break;
            // The file is emptied and tried again without a delay, but the round counts as a
            // failure, so a server without range support cannot keep the loop going.
            case FileTransfer::Result::RangeIgnored: {
                DL_LOG(WARN, "server ignored the range for {}: the file starts again from zero", path);
                std::error_code error;
                std::filesystem::resize_file(path, 0, error);
                if (error) {
                    Fail("save file could not be truncated");
                    return FileOutcome::Failed;
                }
                if (++failures >= m_limits.maxAttempts) {
                    Fail("range ignored again and again");
                    return FileOutcome::Failed;
                }
                continue;
            }
            case FileTransfer::Result::WriteError:
                // WriteData refuses the body of a wrong status by returning 0, which arrives here
                // as a write error; m_badStatus holds the real cause.
                if (m_badStatus != 0) {
                    DL_LOG(ERROR, "下载结果不！=curle_OK,code={} (HTTP status)", m_badStatus);
                    Fail("unexpected HTTP status");
                } else {
                    DL_LOG(ERROR, "save file {} could not be written", path);
                    Fail("save file could not be written");
                }
                return FileOutcome::Failed;
            case FileTransfer::Result::TimedOut:
                DL_LOG(ERROR, "网络问题，超时{}", m_transfer->ErrorText());
                Fail("transfer stalled");
                return FileOutcome::Failed;
            case FileTransfer::Result::CouldntResolveHost: {
                DL_LOG(ERROR, "接收服务器数据失败{}", m_transfer->ErrorText());
                // The count is shared by all downloads and the wait grows in line with it: one
                // step at a count of 1, three steps at 3. HandleProgressCallback clears it once
                // bytes arrive.
                int count = g_hostRetries.load();
                if (count >= m_limits.maxHostRetries) {
                    Fail("host not resolved");
                    return FileOutcome::Failed;
                }
                count = ++g_hostRetries;
                const auto wait = m_limits.hostRetryStep * count;
                DL_LOG(WARN, "拔网线操作，{}ms后开始重新构建下载", wait.count());
                if (WaitFor(wait) == Wait::Cancelled) return FileOutcome::Cancelled;
                continue;
            }
            // These broken connections keep what was received and go to the retry code below.
            case FileTransfer::Result::RecvError:
            case FileTransfer::Result::PartialFile:
            case FileTransfer::Result::CouldntConnect:
                DL_LOG(ERROR, "接收服务器数据失败{}", m_transfer->ErrorText());
                break;
            case FileTransfer::Result::Other:
                DL_LOG(ERROR, "下载结果不！=curle_OK,下载取消，或者其他问题{}", m_transfer->ErrorText());
                Fail("transfer failed");
                return FileOutcome::Failed;
        }
        // A transfer that broke: again after a growing wait, a bounded
        // number of times without progress.
        if (++failures >= m_limits.maxAttempts) {
            Fail("transfer failed " + std::to_string(failures) + " times");
            return FileOutcome::Failed;
        }
        // The wait doubles with each failure in a row: 1, 2, then 4 times the base delay. The
        // exponent stops at 16, which keeps the shift within an int, and the maximum delay caps
        // the result.
        auto wait = m_limits.retryBaseDelay * (1 << std::min(failures - 1, 16));
        wait = std::min(wait, m_limits.retryMaxDelay);
        DL_LOG(WARN, "网络中断回复，开始重新构建下载 in {}ms", wait.count());
        if (WaitFor(wait) == Wait::Cancelled) return FileOutcome::Cancelled;
    }
}

// The epoch comparison catches a pause that has already been resumed, which m_paused alone would
// miss.
bool Q7FileDownloader::StopRequested() const {
    return m_cancelled || m_paused || m_recordGone || m_pauseEpoch.load() != m_transferEpoch;
}

// Returning less than size makes curl end the transfer with a write error; the flag set beforehand
// tells DownloadCurrentFile why.
size_t Q7FileDownloader::WriteData(const char* data, size_t size) {
    // Nothing reaches the file once a pause or cancel has been asked for.
    if (StopRequested()) {
        m_stopped = true;
        return 0;
    }
    // The status is known when the first piece arrives. Testing it before writing keeps an error
    // page out of the file.
    if (!m_statusChecked) {
        m_statusChecked = true;
        const long status = m_transfer->ResponseCode();
        if (status != (m_resumeFrom > 0 ? 206 : 200)) {
            m_badStatus = status;
            return 0;
        }
    }
    const int64_t total = m_currentFile.totlebytes;
    // Tested before writing: resumed at 900 with 50 written, a piece of 100 would reach 1050 of
    // 1000 and is refused whole.
    if (total > 0 && m_resumeFrom + m_written + static_cast<int64_t>(size) > total) {
        m_tooLong = true;
        return 0;
    }
    const size_t written = std::fwrite(data, 1, size, m_file);
    // Only the bytes fwrite accepted are hashed and counted, so digest, counter and file stay in
    // step.
    if (m_hashing) m_hasher->Feed(data, written);
    m_written += static_cast<int64_t>(written);
    if (written != size) m_writeFailed = true;
    return written;
}

// Returning false aborts the transfer. It runs inside Perform on the download thread, so m_file
// needs no lock.
bool Q7FileDownloader::HandleProgressCallback(int64_t total, int64_t now) {
    if (m_file != nullptr && std::fflush(m_file) != 0) {
        m_writeFailed = true;
        return false;
    }
    if (m_cancelled) {
        DL_LOG(DEBUG, "取消下载为true，读写数据中返回1");
        return false;
    }
    if (StopRequested()) return false;
    // Received bytes prove that hosts resolve again, so the count restarts for every downloader in
    // the process.
    if (now > 0 && g_hostRetries.load() != 0) {
        DL_LOG(INFO, "网络失败问题重试次数重置");
        g_hostRetries = 0;
    }
    const Clock::time_point at = Clock::now();
    const double seconds = std::chrono::duration<double>(at - m_startTime).count();
    // The average since this transfer began, in MiB per second: 10485760 bytes in 5 seconds give
    // 2.0.
    if (seconds > 0) m_speed = static_cast<double>(now) / seconds / 1048576.0;

    int64_t fileSize = m_currentFile.totlebytes;
    // On a resume curl's total covers only the remaining part, so the bytes already on disk are
    // added: 400 + 600 = 1000.
    if (fileSize <= 0 && total > 0) fileSize = m_resumeFrom + total;
    const int64_t fileDone = m_resumeFrom + now;
    const double fraction = fileSize > 0 ? std::min(1.0, static_cast<double>(fileDone) / fileSize) : 0.0;
    // Files weigh the same whatever their size: with the third of four half done, the progress is
    // (2 + 0.5) / 4 = 0.625.
    const size_t files = std::max<size_t>(m_downInfo.data.size(), 1);
    // 1.0 comes only once every checksum has matched.
    const double overall = std::min(0.99, (m_currentIndex + fraction) / static_cast<double>(files));
    m_progress = overall;

    if (now > 0 && (m_downInfo.state == 0 || m_downInfo.state == 1) &&
        static_cast<size_t>(m_currentIndex) < m_downInfo.data.size()) {
        GameDownFileInfoModel& file = m_downInfo.data[static_cast<size_t>(m_currentIndex)];
        if (file.savebytes != fileDone) {
            file.savebytes = fileDone;
            m_recordDirty = true;
        }
        // Saving is limited to one write per interval. It can also discover that the record was
        // deleted, which ends the transfer through the next line.
        if (at - m_lastRecordWrite >= m_limits.recordInterval) StoreRecord(false);
        if (m_recordGone) return false;
    }
    Report(overall, false);
    return true;
}

// Checks the finished file and updates the record, then either moves to the next file or closes
// the package.
Q7FileDownloader::FileFinish Q7FileDownloader::HandleFileDownFinished(int32_t gameId) {
    DL_LOG(INFO, "HandleFileDownFinished{}", gameId);
    CloseFile();
    // Checked before anything is saved, so an uninstall during the transfer is not undone.
    if (!RecordStillThere()) {
        DL_LOG(ERROR, "下载过程中，删除了文件return掉{}", gameId);
        m_recordGone = true;
        Fail("download record deleted");
        return FileFinish::Failed;
    }
    const std::string path = DiskPath(m_currentFile.savepath);
    const size_t index = static_cast<size_t>(m_currentIndex);
    if (!m_currentFile.md5.empty()) {
        // Computed while the file arrived; read back from the disk when it
        // was complete before this run.
        std::string actual = m_hashWhole ? m_hasher->Finish() : std::string();
        // Also covers a hasher that returned no digest for a file that was streamed.
        if (actual.empty()) actual = Q7DownConfigUtils::md5(path);
        m_hashWhole = false;
        if (!SameDigest(actual, m_currentFile.md5)) {
            // The expected value is the server's: only its start is logged.
            DL_LOG(ERROR, "MD5 校验不成功=[{},{}]", actual, CLogger::prefixForLog(m_currentFile.md5, 64));
            // Removed, so that the next try starts clean.
            std::error_code error;
            std::filesystem::remove(path, error);
            // The record has to agree with the removed file and is saved at once, regardless of
            // the interval.
            m_downInfo.data[index].savebytes = 0;
            StoreRecord(true);
            Fail("checksum mismatch");
            return FileFinish::Failed;
        }
    } else {
        DL_LOG(WARN, "no MD5 for {} in the record: nothing to compare", path);
    }
    // Known from the transfer: no look at the disk per file.
    const int64_t size = m_completeSize >= 0 ? m_completeSize : SizeOnDisk(path);
    m_completeSize = -1;
    m_downInfo.data[index].savebytes = size;
    // A size the record did not give is filled in from what arrived, so later sums over the files
    // include it.
    if (m_downInfo.data[index].totlebytes <= 0) m_downInfo.data[index].totlebytes = size;
    m_recordDirty = true;

    if (index + 1 >= m_downInfo.data.size()) {
        // The record is saved before the list entry says "downloaded", and a record deleted
        // meanwhile stops the run short of that state.
        StoreRecord(true);
        if (m_recordGone) {
            Fail("download record deleted");
            return FileFinish::Failed;
        }
        if (m_downInfo.data.size() == 1) m_gameConfig.local_path = m_currentFile.savepath;
        m_gameConfig.savebytes = PackageBytes();
        m_gameConfig.totlebytes = m_gameConfig.savebytes;
        m_gameConfig.state = Q7_GAME_STATE_DOWNLOADED;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(m_gameConfig);
        m_currentIndex = 0;
        DL_LOG(INFO, "全部下载完成=[{}]", gameId);
        m_progress = 1.0;
        Report(1.0, true);
        m_downloading = false;
        return FileFinish::AllDone;
    }
    // The next file. The record may lag behind by a file or two (it is
    // written a few times a second): a restart then finds those files
    // complete on disk and checks them again.
    m_downInfo.currentDownIndex = static_cast<int32_t>(index + 1);
    if (Clock::now() - m_lastRecordWrite >= m_limits.recordInterval) StoreRecord(false);
    // Takes the index from m_downInfo, so it must follow the increment above.
    LoadCurrentFile();
    return FileFinish::NextFile;
}

// Flag and epoch change together under the mutex. A pause set before the run starts also holds:
// DownloadCurrentFile waits before its first transfer. False means it was already paused.
bool Q7FileDownloader::PauseDownload() {
    DL_LOG(INFO, "PauseDownload gameid={}", m_gameInfo.game_id);
    m_downloading = false;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        if (m_paused) return false;
        m_paused = true;
        ++m_pauseEpoch;
    }
    m_transfer->Wake();
    return true;
}

bool Q7FileDownloader::ResumeDownload() {
    DL_LOG(INFO, "ResumeDownload gameid={}", m_gameInfo.game_id);
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        if (!m_paused) return false;
        m_paused = false;
        // Resuming continues a run that is waiting but starts none, so the flag is raised only
        // while one is active.
        if (m_running && !m_cancelled) m_downloading = true;
    }
    m_waitCv.notify_all();
    return true;
}

// Setting the flag under the mutex keeps a waiting thread from missing the notification between
// its test and its sleep. Both wake-ups are needed because the thread may be in a wait or inside a
// transfer.
void Q7FileDownloader::CancelDownload() {
    DL_LOG(INFO, "执行 CancelDownload 取消下载，游戏id:{}", m_gameInfo.game_id);
    m_downloading = false;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_cancelled = true;
    }
    m_waitCv.notify_all();
    m_transfer->Wake();
}

// Cancel ends the wait as well, so a paused download can be cancelled without resuming it; the
// result says whether to go on.
bool Q7FileDownloader::WaitWhilePaused() {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCv.wait(lock, [this] { return !m_paused || m_cancelled; });
    return !m_cancelled;
}

// Only a cancel cuts the delay short. A pause made during it takes effect afterwards, and the
// delay is not repeated on resuming.
Q7FileDownloader::Wait Q7FileDownloader::WaitFor(std::chrono::milliseconds delay) {
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        if (m_waitCv.wait_for(lock, delay, [this] { return m_cancelled.load(); })) return Wait::Cancelled;
    }
    return WaitWhilePaused() ? Wait::Elapsed : Wait::Cancelled;
}

// Reports closer together than the interval are dropped, except forced ones, which carry the final
// state.
void Q7FileDownloader::Report(double progress, bool force) {
    const Clock::time_point at = Clock::now();
    if (!force && at - m_lastReport < m_limits.progressInterval) return;
    m_lastReport = at;
    if (!m_progressFunc) return;
    Q7DownProgressModel model;
    model.gameConfig = m_gameConfig;
    model.speed = m_speed;
    model.progress = progress;
    model.totalBytes = PackageBytes();
    // At the end the done bytes equal the total even if the sums differ. Before that, 300 bytes of
    // earlier files, 100 resumed and 50 received make 450.
    if (progress >= 1.0)
        model.doneBytes = model.totalBytes;
    else
        model.doneBytes = BytesBeforeCurrent() + m_resumeFrom + m_written;
    model.gameConfig.savebytes = model.doneBytes;
    model.gameConfig.totlebytes = model.totalBytes;
    m_progressFunc(model);
}

// force skips the test for changes, not the test that the record still exists.
void Q7FileDownloader::StoreRecord(bool force) {
    if (!force && !m_recordDirty) return;
    // Never brought back once the owner (an uninstall) has removed it.
    if (!RecordStillThere()) {
        m_recordGone = true;
        return;
    }
    Q7DownConfigUtils::UpdateGameDownInfo(m_downInfo);
    m_lastRecordWrite = Clock::now();
    m_recordDirty = false;
}

bool Q7FileDownloader::RecordStillThere() const {
    if (m_recordPath.empty()) return false;
    std::error_code error;
    // The error code overload answers false for a missing or unreachable path instead of throwing
    // on the download thread.
    return std::filesystem::is_regular_file(m_recordPath, error);
}

// The entry is read afresh and changed only if it still says "downloading", so a removed game is
// not put back and another state is not overwritten.
void Q7FileDownloader::Fail(const std::string& why) {
    DL_LOG(ERROR, "download of game {} failed: {}", m_gameInfo.game_id, why);
    m_downloading = false;
    // The list entry no longer says "downloading" (a later start resumes a
    // stopped download); told before the owner hears of the failure.
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(m_gameInfo.game_id);
    if (entry.game_id == m_gameInfo.game_id && entry.state == Q7_GAME_STATE_DOWNLOADING) {
        entry.state = Q7_GAME_STATE_INTERRUPTED;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(entry);
        m_gameConfig.state = entry.state;
    }
    if (m_owner != nullptr)
        ::PostMessageW(m_owner, kDownloadFailedMessage, static_cast<WPARAM>(m_gameInfo.game_id), 0);
}

bool Q7FileDownloader::CloseFile() {
    if (m_file == nullptr) return true;
    // fclose comes first in the condition, so the file is closed even when an earlier write
    // failed. That failure still makes the result false.
    const bool ok = std::fclose(m_file) == 0 && !m_writeFailed;
    m_file = nullptr;
    return ok;
}

// Uses the record's total when it has one, otherwise the sum of the files, where unknown sizes
// count as 0 until they have arrived.
int64_t Q7FileDownloader::PackageBytes() const {
    if (m_downInfo.total_file_size > 0) return m_downInfo.total_file_size;
    int64_t sum = 0;
    for (const auto& f : m_downInfo.data) sum += f.totlebytes;
    return sum;
}

// Adds full sizes, since the files before the current index are already complete; the second
// condition keeps the loop within the list.
int64_t Q7FileDownloader::BytesBeforeCurrent() const {
    int64_t sum = 0;
    for (int32_t i = 0; i < m_currentIndex && static_cast<size_t>(i) < m_downInfo.data.size(); ++i)
        sum += m_downInfo.data[static_cast<size_t>(i)].totlebytes;
    return sum;
}
