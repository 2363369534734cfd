/*
 * Fetches one package over WinINet on a worker thread and reports to the owner window. Start
 * stores the request and creates the thread; ThreadProc runs Download and turns its result into
 * FINISH, FAILED or, after a stop, no message. The owner's thread and the worker share the atomic
 * m_bRun and the member m_hInternet, which is touched only under m_internetMutex. Stopping depends
 * on the order in Stop.
 */
#include "UpdateDownloadTask.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "UpdateMessages.h"

#include <WinBase.h>
#include <WinUser.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

}  // namespace

UpdateDownloadTask::~UpdateDownloadTask() { Stop(); }

bool UpdateDownloadTask::Start(HWND owner, const std::wstring& url, const std::wstring& path) {
    // Joins an earlier thread first: it reads m_hOwner, m_strUrl and m_strPath without a lock, so
    // they may change only while no thread runs.
    Stop();
    m_hOwner = owner;
    m_strUrl = url;
    m_strPath = path;
    // Set before the thread exists, so a Stop right after Start is not lost.
    m_bRun = true;
    m_hThread = ::CreateThread(nullptr, 0, &UpdateDownloadTask::ThreadProc, this, 0, nullptr);
    if (m_hThread == nullptr) {
        m_bRun = false;
        return false;
    }
    return true;
}

// The flag goes first. A thread that has not stored its session yet then finds m_bRun false under
// the mutex and closes the session itself; a stored one is closed by CloseInternet. Closing first
// would let a session be stored in between, and a read could then block until its time-out.
void UpdateDownloadTask::Stop() {
    m_bRun = false;
    CloseInternet();
    Wait();
}

void UpdateDownloadTask::Wait() {
    if (m_hThread == nullptr) return;
    ::WaitForSingleObject(m_hThread, INFINITE);
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
}

void UpdateDownloadTask::CloseInternet() {
    std::lock_guard lock(m_internetMutex);
    if (m_hInternet != nullptr) {
        ::InternetCloseHandle(m_hInternet);
        m_hInternet = nullptr;
    }
}

// Posting does not wait for the owner's thread, so that thread can sit in Stop while the worker is
// still here; a SendMessage would block both.
void UpdateDownloadTask::Post(UINT message, uint64_t wParam) {
    ::PostMessageW(m_hOwner, message, static_cast<WPARAM>(wParam), 0);
}

DWORD WINAPI UpdateDownloadTask::ThreadProc(LPVOID param) {
    auto* task = static_cast<UpdateDownloadTask*>(param);
    const bool done = task->Download(task->m_strUrl, task->m_strPath);
    if (done) {
        task->Post(WM_UPDATE_DOWN_FINISH, 0);
    } else if (task->m_bRun) {
        task->Post(WM_UPDATE_DOWN_FAILED, 0);
    }
    return 0;
}

bool UpdateDownloadTask::Download(const std::wstring& url, const std::wstring& path) {
    if (url.empty() || path.empty()) return false;
    const std::wstring part = path + L".part";
    // An old package or a part of an earlier attempt goes first.
    for (const std::wstring& old : {path, part}) {
        // A leftover package that cannot be deleted ends the attempt, because StartUpdater only
        // checks that the package exists and would take the old one for the new.
        if (FileOps::FileExist(old.c_str()) && !FileOps::RemoveFile(old.c_str())) {
            LOG_WARN(CLogger::getOutPutMsg("Update download: cannot delete {}"), "Update", old);
            return false;
        }
    }
    if (!FileOps::MakeSureDirExist(path.c_str())) return false;

    HINTERNET session = ::InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) return false;
    {
        std::lock_guard lock(m_internetMutex);
        if (!m_bRun) {
            ::InternetCloseHandle(session);
            return false;
        }
        m_hInternet = session;
    }
    DWORD timeout = m_dwReceiveTimeoutMs;
    ::InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    ::InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);

    bool complete = false;
    HINTERNET request = ::InternetOpenUrlW(session, url.c_str(), nullptr, 0,
                                           INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0);
    if (request == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg("Update download: cannot open the address, error {}"), "Update",
                 ::GetLastError());
    } else {
        // Stays 0 when the query yields no status, and the range check below refuses 0.
        DWORD status = 0;
        DWORD statusSize = sizeof status;
        ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr);
        // Read as text because HTTP_QUERY_FLAG_NUMBER fills a 32-bit DWORD, which ends at
        // 4294967295; the loop below builds a 64-bit size from the digits.
        wchar_t lengthText[32] = {};
        DWORD lengthSize = sizeof lengthText;
        const bool announced =
            ::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr) != FALSE;
        uint64_t size = 0;
        for (const wchar_t* p = lengthText; announced && *p >= L'0' && *p <= L'9'; ++p) size = size * 10 + (*p - L'0');

        if (status < 200 || status > 299) {
            // An error page is no package.
            LOG_WARN(CLogger::getOutPutMsg("Update download: HTTP status {}"), "Update", status);
        } else if (announced && size > m_sizeLimit) {
            LOG_WARN(CLogger::getOutPutMsg("Update download: package of {} bytes is over the limit"), "Update", size);
        } else {
            Post(WM_UPDATE_DOWN_SIZE, size);
            const std::string partUtf8 = CCharacterConversion::GetUtf8FromeUnicode(part);
            std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partUtf8.c_str(), "wb"));
            if (!file) {
                LOG_WARN(CLogger::getOutPutMsg("Update download: cannot create {}"), "Update", part);
            } else {
                std::vector<char> buffer(kReadBlock);
                uint64_t received = 0;
                uint64_t reported = 0;
                bool cleanEnd = false;
                bool writeFailed = false;
                bool tooLarge = false;
                // Dated one interval back so that the first block is reported at once.
                auto lastPost = std::chrono::steady_clock::now() - std::chrono::milliseconds(kProgressIntervalMs);
                while (m_bRun) {
                    DWORD got = 0;
                    if (!::InternetReadFile(request, buffer.data(), kReadBlock, &got)) break;
                    if (got == 0) {
                        cleanEnd = true;
                        break;
                    }
                    // Written as a subtraction so that it cannot overflow; received never passes
                    // the limit. With a limit of 100 and 90 received, a block of 20 exceeds the 10
                    // left and is not written, while a block of 10 still fits.
                    if (got > m_sizeLimit - received) {
                        tooLarge = true;
                        break;
                    }
                    if (std::fwrite(buffer.data(), 1, got, file.get()) != got) {
                        writeFailed = true;
                        break;
                    }
                    received += got;
                    const auto now = std::chrono::steady_clock::now();
                    if (m_bRun && now - lastPost >= std::chrono::milliseconds(kProgressIntervalMs)) {
                        Post(WM_UPDATE_DOWN_PROGRESS, received);
                        reported = received;
                        lastPost = now;
                    }
                }
                // fclose writes out what stdio still buffers, so a full disk may show only here.
                // release() keeps FileCloser from closing the file a second time.
                const bool closed = std::fclose(file.release()) == 0;
                // 800 of 1000 announced bytes are incomplete even after a clean end. Without an
                // announced length the clean end has to do, but an empty body is still refused.
                complete = m_bRun && cleanEnd && !writeFailed && !tooLarge && closed && received > 0 &&
                           (!announced || received == size);
                if (complete && reported != received) Post(WM_UPDATE_DOWN_PROGRESS, received);
                if (!complete) {
                    LOG_WARN(CLogger::getOutPutMsg("Update download incomplete: {} of {} bytes"), "Update", received,
                             size);
                }
            }
        }
        ::InternetCloseHandle(request);
    }
    CloseInternet();

    if (complete && !FileOps::MvFile(part.c_str(), path.c_str(), 1)) complete = false;
    if (!complete && FileOps::FileExist(part.c_str())) FileOps::RemoveFile(part.c_str());
    // A stop that lands after the move still gives false, so ThreadProc posts no FINISH.
    return complete && m_bRun;
}
