#include "CHttpThreadBase.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "CLogger.h"

namespace {

// After cancelling an overrunning request, how long the caller of
// Start(false) waits for Run to unwind before leaving the clean-up to a
// thread of its own. A cancelled transfer ends at once, so this is only
// reached by a Run that is stuck elsewhere.
constexpr DWORD kUnwindGraceMs = 500;

// The started request objects that exist, for WaitForAllRequests. Never
// destroyed: a request that outlives the wait at exit still counts down.
struct LiveRequests {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
LiveRequests& Live() {
    static auto* live = new LiveRequests;
    return *live;
}

}  // namespace

void CHttpThreadBase::LiveCount::Arm() {
    if (armed) return;
    armed = true;
    std::lock_guard<std::mutex> lock(Live().lock);
    ++Live().count;
}

void CHttpThreadBase::LiveCount::Disarm() {
    if (!armed) return;
    armed = false;
    std::lock_guard<std::mutex> lock(Live().lock);
    --Live().count;
    Live().changed.notify_all();
}

CHttpThreadBase::LiveCount::~LiveCount() { Disarm(); }

CHttpThreadBase::CHttpThreadBase() = default;

CHttpThreadBase::~CHttpThreadBase() = default;

bool CHttpThreadBase::WaitForAllRequests(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(Live().lock);
    return Live().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return Live().count == 0; });
}

DWORD WINAPI CHttpThreadBase::HttpSendProc(LPVOID param) {
    auto* self = static_cast<CHttpThreadBase*>(param);
    // An exception leaving a thread would end the process; a request that
    // lets one escape is logged and treated as finished.
    try {
        self->Run();
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("request ended by an exception: {}"), "Q7Games", e.what());
    } catch (...) {
        LOG_ERROR(CLogger::getOutPutMsg("request ended by an unknown exception"), "Q7Games");
    }
    return 0;
}

void CHttpThreadBase::Start(bool async) {
    // Counted before the thread exists, which may end the object at once.
    m_liveCount.Arm();
    if (async) {
        HANDLE waiter = ::CreateThread(nullptr, 0, &CHttpThreadBase::StartThread, this, 0, nullptr);
        if (waiter != nullptr)
            ::CloseHandle(waiter);
        else
            m_liveCount.Disarm();
        return;
    }

    m_hThread = ::CreateThread(nullptr, 0, &CHttpThreadBase::HttpSendProc, this, 0, nullptr);
    if (m_hThread == nullptr) {
        m_liveCount.Disarm();
        return;
    }

    if (::WaitForSingleObject(m_hThread, m_dwTimeOut) == WAIT_TIMEOUT) {
        // No TimeoutExit in this mode. The request is cancelled, not killed.
        StopRequest();
        if (::WaitForSingleObject(m_hThread, kUnwindGraceMs) == WAIT_TIMEOUT) {
            HANDLE reaper = ::CreateThread(nullptr, 0, &CHttpThreadBase::ReapThread, this, 0, nullptr);
            if (reaper != nullptr) {
                ::CloseHandle(reaper);
                return;
            }
            // Nobody to hand the clean-up to: freeing the object under a
            // running request is not an option, so wait here.
            ::WaitForSingleObject(m_hThread, INFINITE);
        }
    }
    Close();
}

DWORD WINAPI CHttpThreadBase::StartThread(LPVOID param) {
    auto* self = static_cast<CHttpThreadBase*>(param);
    self->m_hThread = ::CreateThread(nullptr, 0, &CHttpThreadBase::HttpSendProc, self, 0, nullptr);
    if (self->m_hThread == nullptr) {
        self->m_liveCount.Disarm();   // the request never runs: nothing to wait for
        return 0;
    }

    if (::WaitForSingleObject(self->m_hThread, self->m_dwTimeOut) == WAIT_TIMEOUT) {
        self->TimeoutExit();
        self->StopRequest();
        // This is already a helper thread: wait here until Run has returned.
        ::WaitForSingleObject(self->m_hThread, INFINITE);
    }
    self->Close();
    return 0;
}

DWORD WINAPI CHttpThreadBase::ReapThread(LPVOID param) {
    auto* self = static_cast<CHttpThreadBase*>(param);
    ::WaitForSingleObject(self->m_hThread, INFINITE);
    self->Close();
    return 0;
}

void CHttpThreadBase::StopRequest() {
    m_stopRequested = true;
    m_HttpClient.Cancel();
}

void CHttpThreadBase::Close() {
    if (m_hThread != nullptr) {
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        m_HttpClient.Cancel();
        DWORD exitCode = 0;
        if (!::GetExitCodeThread(m_hThread, &exitCode)) return;
        ::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    delete this;
}
