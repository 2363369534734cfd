#include "CThreadBase.h"

#include <exception>

#include "CLogger.h"

CThreadBase::CThreadBase() = default;

CThreadBase::~CThreadBase() = default;

DWORD WINAPI CThreadBase::ThreadBaseProc(LPVOID param) {
    auto* self = static_cast<CThreadBase*>(param);
    try {
        self->Run();
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("worker ended by an exception: {}"), "CThreadBase::Run", e.what());
    } catch (...) {
        LOG_ERROR(CLogger::getOutPutMsg("worker ended by an unknown exception"), "CThreadBase::Run");
    }
    return 0;
}

void CThreadBase::Start(bool async) {
    if (async) {
        HANDLE waiter = ::CreateThread(nullptr, 0, &CThreadBase::StartThread, this, 0, nullptr);
        if (waiter != nullptr) ::CloseHandle(waiter);
        return;
    }

    m_hThread = ::CreateThread(nullptr, 0, &CThreadBase::ThreadBaseProc, this, 0, nullptr);
    if (m_hThread == nullptr) return;

    if (::WaitForSingleObject(m_hThread, m_dwTimeOut) == WAIT_TIMEOUT) {
        AbandonAfterTimeout();
        return;
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeThread(m_hThread, &exitCode)) return;
    Close();
}

DWORD WINAPI CThreadBase::StartThread(LPVOID param) {
    auto* self = static_cast<CThreadBase*>(param);
    self->m_hThread = ::CreateThread(nullptr, 0, &CThreadBase::ThreadBaseProc, self, 0, nullptr);
    if (self->m_hThread == nullptr) return 0;

    if (::WaitForSingleObject(self->m_hThread, self->m_dwTimeOut) == WAIT_TIMEOUT) {
        self->TimeoutExit();
        self->m_stopRequested = true;
        // This is already a helper thread: wait here for the worker to return.
        ::WaitForSingleObject(self->m_hThread, INFINITE);
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeThread(self->m_hThread, &exitCode)) return 0;
    self->Close();
    return 0;
}

void CThreadBase::AbandonAfterTimeout() {
    m_stopRequested = true;
    HANDLE reaper = ::CreateThread(nullptr, 0, &CThreadBase::ReapThread, this, 0, nullptr);
    if (reaper != nullptr) {
        ::CloseHandle(reaper);
        return;
    }
    // No thread to hand the clean-up to: freeing the object under a running
    // worker is not an option, so wait for it here.
    ::WaitForSingleObject(m_hThread, INFINITE);
    Close();
}

DWORD WINAPI CThreadBase::ReapThread(LPVOID param) {
    auto* self = static_cast<CThreadBase*>(param);
    ::WaitForSingleObject(self->m_hThread, INFINITE);
    self->Close();
    return 0;
}

void CThreadBase::Close() {
    if (m_hThread != nullptr) {
        ::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    delete this;
}
