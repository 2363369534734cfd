// Base of a self-deleting worker: `Start` runs `Run` on a thread of its own,
// gives it a fixed time (3000 ms unless the derived class sets another before
// `Start`) and deletes the object afterwards. Create it with new and never
// touch it after `Start`.
//
// Threads are never killed. When `Run` overruns, the object is asked to stop
// (`IsStopRequested` turns true; a long `Run` should poll it or abort its
// blocking call) and is deleted only once `Run` has returned; the caller of
// `Start(false)` still gets control back after the time-out.
#pragma once

#include <atomic>

#include "UtilityExport.h"
#include "windows.h"

class UTILITY_API CThreadBase {
public:
    CThreadBase();
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // async false: the caller waits up to the time-out. async true: a second
    // thread does the waiting (and calls TimeoutExit on a time-out) and Start
    // returns at once. When the worker cannot be started the object stays.
    void Start(bool async);

protected:
    virtual void Run() = 0;
    // Called on the waiting thread when the worker overran in the async mode.
    virtual void TimeoutExit() {}
    bool IsStopRequested() const { return m_stopRequested.load(); }

    DWORD m_dwTimeOut = 3000;

private:
    void Close();
    // After a time-out: flags the stop, then frees the object once the
    // worker has returned.
    void AbandonAfterTimeout();
    static DWORD WINAPI ThreadBaseProc(LPVOID param);
    static DWORD WINAPI StartThread(LPVOID param);
    static DWORD WINAPI ReapThread(LPVOID param);

    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_stopRequested{false};
};
