// Threads: CreateThread and the thread object a handle refers to.
//
// A thread runs detached; its state lives in a shared object that both the
// thread and the handles reference, so closing every handle neither stops
// nor joins the thread, and a thread that outlives its handles is fine.
#include "Handles.h"
#include "SyncObjects.h"
#include "ThreadPriority.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <climits>

namespace jov::kernel {

namespace {

class ThreadObject : public Waitable {
public:
    explicit ThreadObject(DWORD suspendCount) : suspendCount_(suspendCount) {}

    // Called by the new thread: publishes its id and blocks while suspended.
    void Started() {
        std::unique_lock lock(gateMutex_);
        tid_ = GetCurrentThreadId();
        started_ = true;
        gateCv_.notify_all();
        gateCv_.wait(lock, [&] { return suspendCount_ == 0; });
    }

    // Called by the creator: the id of the new thread, once it is known.
    DWORD WaitStarted() {
        std::unique_lock lock(gateMutex_);
        gateCv_.wait(lock, [&] { return started_; });
        return tid_;
    }

    // A thread that CreateThread did not start, seen from inside itself.
    void Adopt() {
        std::lock_guard lock(gateMutex_);
        tid_ = GetCurrentThreadId();
        started_ = true;
    }

    DWORD Resume() {
        std::lock_guard lock(gateMutex_);
        DWORD previous = suspendCount_;
        if (suspendCount_ > 0 && --suspendCount_ == 0) gateCv_.notify_all();
        return previous;
    }

    DWORD Id() {
        std::lock_guard lock(gateMutex_);
        return tid_;
    }

    void Finish(DWORD exitCode) {
        std::lock_guard lock(KernelLock());
        if (done_) return;
        exitCode_ = exitCode;
        done_ = true;
        WakeWaiters();
    }

    DWORD ExitCode() {
        std::lock_guard lock(KernelLock());
        return done_ ? exitCode_ : STILL_ACTIVE;
    }

    bool IsReady(DWORD) override { return done_; }
    std::optional<DWORD> TryAcquire(DWORD) override {
        if (done_) return WAIT_OBJECT_0;
        return std::nullopt;
    }

private:
    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    DWORD suspendCount_;
    bool started_ = false;
    DWORD tid_ = 0;
    // Guarded by KernelLock().
    bool done_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

// The calling thread's object. For threads not started by CreateThread it
// is made on demand and becomes signalled when the thread ends.
struct SelfThread {
    std::shared_ptr<ThreadObject> object;
    ~SelfThread() {
        if (!object) return;
        AbandonOwnedMutexes();
        object->Finish(0);
    }
};
thread_local SelfThread t_self;

struct StartInfo {
    std::shared_ptr<ThreadObject> object;
    LPTHREAD_START_ROUTINE start;
    LPVOID param;
};

void* ThreadMain(void* arg) {
    std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(arg));
    t_self.object = info->object;
    info->object->Started();
    DWORD exitCode = info->start(info->param);
    // Waiters on the handle must find the thread's mutexes released already.
    AbandonOwnedMutexes();
    info->object->Finish(exitCode);
    return nullptr;
}

}  // namespace

std::shared_ptr<KernelObject> CurrentThreadObject() {
    if (!t_self.object) {
        t_self.object = std::make_shared<ThreadObject>(0);
        t_self.object->Adopt();
    }
    return t_self.object;
}

}  // namespace jov::kernel

using namespace jov::kernel;

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }
HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>((flags & CREATE_SUSPENDED) ? 1 : 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        SIZE_T size = std::max<SIZE_T>(stackSize, static_cast<SIZE_T>(PTHREAD_STACK_MIN));
        pthread_attr_setstacksize(&attr, size);
    }
    auto* info = new StartInfo{object, start, param};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadMain, info);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete info;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid = object->WaitStarted();
    if (threadId) *threadId = tid;
    return InsertHandle(std::move(object));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = LookupObject<ThreadObject>(thread);
    if (!object) return static_cast<DWORD>(-1);
    return object->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = LookupObject<ThreadObject>(thread);
    if (!object) return FALSE;
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
    auto object = LookupObject<ThreadObject>(thread);
    if (!object) return 0;
    return object->Id();
}

// ---- priorities ----------------------------------------------------------------
//
// A level above normal is a shorter requested time slice of the fair
// scheduler (sched_attr.sched_runtime for SCHED_OTHER, no privilege needed):
// a woken thread with a shorter slice gets an earlier deadline and so
// preempts a busy thread at once, while its weight (its share) stays.

namespace {

struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

// The slices asked for, in nanoseconds (the scheduler's floor is 0.1 ms).
constexpr uint64_t kSliceAboveNormal = 500000;
constexpr uint64_t kSliceHighest = 200000;
constexpr uint64_t kSliceTimeCritical = 100000;

bool ReadAttr(DWORD tid, SchedAttr& attr) {
    std::memset(&attr, 0, sizeof attr);
    return ::syscall(SYS_sched_getattr, static_cast<pid_t>(tid), &attr, sizeof attr, 0) == 0;
}

}  // namespace

BOOL SetThreadPriority(HANDLE thread, int priority) {
    uint64_t slice = 0;
    switch (priority) {
    case THREAD_PRIORITY_NORMAL: slice = 0; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: slice = kSliceAboveNormal; break;
    case THREAD_PRIORITY_HIGHEST: slice = kSliceHighest; break;
    case THREAD_PRIORITY_TIME_CRITICAL: slice = kSliceTimeCritical; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    const DWORD tid = GetThreadId(thread);
    SchedAttr attr;
    if (tid == 0 || !ReadAttr(tid, attr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the fair scheduler's threads have a slice to shorten; others
    // (batch, idle, real-time set from outside) are left as they are.
    if (attr.sched_policy != SCHED_OTHER) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    attr.size = sizeof attr;
    attr.sched_flags = 0;
    attr.sched_runtime = slice;
    if (::syscall(SYS_sched_setattr, static_cast<pid_t>(tid), &attr, 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    const DWORD tid = GetThreadId(thread);
    SchedAttr attr;
    if (tid == 0 || !ReadAttr(tid, attr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    if (attr.sched_policy != SCHED_OTHER || attr.sched_runtime == 0) return THREAD_PRIORITY_NORMAL;
    if (attr.sched_runtime <= kSliceTimeCritical) return THREAD_PRIORITY_TIME_CRITICAL;
    if (attr.sched_runtime <= kSliceHighest) return THREAD_PRIORITY_HIGHEST;
    if (attr.sched_runtime <= kSliceAboveNormal) return THREAD_PRIORITY_ABOVE_NORMAL;
    return THREAD_PRIORITY_NORMAL;
}
