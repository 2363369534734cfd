// Kernel objects and the process-wide handle table.
//
// Every kernel object kind derives from KernelObject; the ones a thread can
// wait on derive from Waitable and implement its hooks, so the wait functions
// work on any mix of kinds without knowing them. To add a kind (a process,
// say): derive from Waitable, keep the state that decides "signalled" under
// KernelLock(), implement IsReady/TryAcquire, and call WakeWaiters() (with
// the lock held) whenever the state may have become signalled. State that
// another process changes behind our back is polled by multi-object waits:
// return true from SharedAcrossProcesses() and, if the kind can block on the
// other process's change directly, implement WaitAlone() for single waits.
#pragma once

#include "WinBase.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace jov::kernel {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    virtual ~KernelObject() = default;
    // True for an object that stands for this very process (a future process
    // kind), so DuplicateHandle can accept it as source or target process.
    virtual bool IsCurrentProcess() const { return false; }
};

// A point in time a wait gives up at; "never" for INFINITE.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(DWORD milliseconds);
    bool Infinite() const { return infinite_; }
    bool Passed() const { return !infinite_ && Clock::now() >= at_; }
    Clock::time_point At() const { return at_; }
    // Time left, never negative; meaningless when Infinite().
    Clock::duration Left() const;

private:
    bool infinite_;
    Clock::time_point at_;
};

// One thread blocked in a wait. Objects it waits on keep a pointer to it and
// notify it when their state changes. Guarded by KernelLock().
struct Waiter {
    std::condition_variable cv;
    bool woken = false;
    // Also called (with KernelLock() held) by a thread that waits somewhere
    // else as well: MsgWaitForMultipleObjects waits on its message queue.
    // It must take no lock.
    void (*poke)(void* context) = nullptr;
    void* context = nullptr;
};

// The one lock that guards the in-process state of every waitable object, so
// WaitForMultipleObjects(waitAll) can take several objects atomically.
std::mutex& KernelLock();

class Waitable : public KernelObject {
public:
    // The hooks below are called with KernelLock() held, by the waiting
    // thread (`tid` is its GetCurrentThreadId()).

    // Whether a wait by `tid` would be satisfied now, without changing the
    // object. For state kept in another process this may be a "maybe"; the
    // answer that counts is TryAcquire's.
    virtual bool IsReady(DWORD tid) = 0;
    // Satisfies the wait of `tid` if possible: consumes what a wait consumes
    // (an auto-reset event's signal, a mutex's ownership). Returns
    // WAIT_OBJECT_0 or WAIT_ABANDONED on success, nothing if not signalled.
    virtual std::optional<DWORD> TryAcquire(DWORD tid) = 0;
    // Gives back what TryAcquire took, when a wait for all objects could not
    // take the others.
    virtual void UndoAcquire(DWORD tid) {}

    // True when part of the state lives outside this process, so that
    // changes are not announced through WakeWaiters and must be polled.
    virtual bool SharedAcrossProcesses() const { return false; }
    // A wait on this object alone, called WITHOUT KernelLock(), for kinds
    // that can sleep until another process changes them. Nothing means "use
    // the generic wait".
    virtual std::optional<DWORD> WaitAlone(DWORD tid, const Deadline& deadline) {
        return std::nullopt;
    }

    // Registration of blocked threads; KernelLock() held.
    void AddWaiter(Waiter* waiter);
    void RemoveWaiter(Waiter* waiter);
    // Wakes every registered waiter so it re-checks; KernelLock() held.
    void WakeWaiters();

private:
    std::vector<Waiter*> waiters_;
};

// Handle table. Values are multiples of 4 from a counter that only grows,
// so a handle value is never given to a second object.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle (GetCurrentThread() resolves to the calling
// thread's object); null and ERROR_INVALID_HANDLE if unknown.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes a handle; the object lives on while other handles or waiters
// reference it. Null if the handle was unknown.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupObject(HANDLE handle) {
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Pseudo handles, as on Windows.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// The calling thread's own thread object (Threads.cpp); created on first use
// for threads that CreateThread did not start.
std::shared_ptr<KernelObject> CurrentThreadObject();

// Satisfies a wait on all or any of `objects` if it can now (KernelLock()
// held): WAIT_OBJECT_0 + index or WAIT_ABANDONED + index; nothing when not.
std::optional<DWORD> TryCompleteWait(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                                     DWORD tid);
// The waitable objects behind `handles`; false (and the error set) when one
// is not a waitable object's handle, or appears twice in a wait for all.
bool LookupWaitables(const HANDLE* handles, DWORD count, bool waitAll,
                     std::vector<std::shared_ptr<Waitable>>& objects);

// The wait engine behind WaitForSingleObject/WaitForMultipleObjects.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                     DWORD milliseconds);

}  // namespace jov::kernel
