// Events, mutexes and the waits on any waitable object.
#include "SyncObjects.h"

#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace jov::kernel {

namespace {

// The name file of an event is this long; the state sits at its start.
constexpr off_t kEventFileSize = 4096;

// Cross-process polling of multi-object waits starts fast and settles here.
constexpr auto kMaxPollSlice = std::chrono::milliseconds(4);

// A wait passes the value the word must still hold. The kernel sleeps only if it does, so a store
// that lands just before the call is not missed. A null timeout sleeps without limit.
long Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
    // Shared (not FUTEX_PRIVATE) operations: the word is in a mapping that
    // other processes share.
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// Splits the duration into whole seconds and the remaining nanoseconds, because tv_nsec must stay
// below one second: 2.5 s becomes {2, 500000000}.
timespec ToTimespec(std::chrono::steady_clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Mutexes the calling thread owns, so they can be abandoned when it ends.
// Weak: closing the last handle of an owned mutex still destroys it.
struct OwnedMutex {
    // Used as an identity to compare and is not dereferenced, so an entry can be matched without
    // locking the weak pointer.
    const MutexObject* raw;
    std::weak_ptr<MutexObject> weak;
};
// The destructor runs at thread exit and catches mutexes still held then. If AbandonOwnedMutexes()
// already ran, the list is empty and the second call returns at once.
struct OwnedMutexes {
    std::vector<OwnedMutex> list;
    ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

// Called from the first acquisition and not from recursive ones, so a mutex locked three times has
// one entry.
void RememberOwned(const std::shared_ptr<MutexObject>& mutex) {
    t_owned.list.push_back({mutex.get(), mutex});
}

// Must run on the owning thread, since the list is thread-local. Entries of mutexes that have
// since been destroyed are swept out in the same pass.
void ForgetOwned(const MutexObject* mutex) {
    // Compares addresses only: locking the weak pointers here could make us
    // the last owner of another mutex and destroy it under KernelLock().
    auto& list = t_owned.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const OwnedMutex& owned) { return owned.raw == mutex || owned.weak.expired(); }),
               list.end());
}

// A failed or empty read counts as "not owned", so a name file without its first byte does not
// report an abandoned mutex.
bool ReadOwnedFlag(int fd) {
    char flag = 0;
    return ::pread(fd, &flag, 1, 0) == 1 && flag == 1;
}

void WriteOwnedFlag(int fd, bool owned) {
    char flag = owned ? 1 : 0;
    (void)::pwrite(fd, &flag, 1, 0);
}

// The shared pointers in `objects` keep each object alive for the whole wait, even if another
// thread closes its handle meanwhile.
DWORD WaitForHandles(const HANDLE* handles, DWORD count, bool waitAll, DWORD milliseconds) {
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!LookupWaitables(handles, count, waitAll, objects)) return WAIT_FAILED;
    return WaitForObjects(objects, waitAll, milliseconds);
}

}  // namespace

// Fills `objects` in handle order, which the wait result depends on because it encodes an index.
// On false the vector may be partly filled and must not be used.
bool LookupWaitables(const HANDLE* handles, DWORD count, bool waitAll,
                     std::vector<std::shared_ptr<Waitable>>& objects) {
    objects.clear();
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupObject<Waitable>(handles[i]);
        if (!object) return false;
        // Duplicates are refused for wait-all but accepted for wait-any, where the first of the
        // equal entries gives the index.
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
            // Owning "all of" one object twice has no meaning.
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        objects.push_back(std::move(object));
    }
    return true;
}

// One attempt that does not block; nullopt means the wait is not satisfied yet. KernelLock() must
// be held, because the mutex fields read and changed here are guarded by it.
std::optional<DWORD> TryCompleteWait(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                                     DWORD tid) {
    if (!waitAll) {
        for (size_t i = 0; i < objects.size(); ++i) {
            // The lowest ready index wins, and later objects are left untouched. The index is
            // added to the object's own result, so an abandoned mutex at index 2 gives
            // WAIT_ABANDONED + 2.
            if (auto result = objects[i]->TryAcquire(tid)) return *result + static_cast<DWORD>(i);
        }
        return std::nullopt;
    }
    // Check first, so that objects are not taken and given back (which other
    // processes could observe) while some of them are plainly not ready.
    for (const auto& object : objects) {
        if (!object->IsReady(tid)) return std::nullopt;
    }
    DWORD result = WAIT_OBJECT_0;
    for (size_t i = 0; i < objects.size(); ++i) {
        // This can fail even after the check above: another process may consume a shared event in
        // between, and IsReady() of a named mutex looks at this process's owner only, not at the
        // file lock. The objects before index i are then given back in reverse order, so a failed
        // wait-all keeps nothing.
        std::optional<DWORD> taken = objects[i]->TryAcquire(tid);
        if (!taken) {
            while (i-- > 0) objects[i]->UndoAcquire(tid);
            return std::nullopt;
        }
        // With several abandoned mutexes the highest index is reported: if 0 and 2 were abandoned,
        // the result is WAIT_ABANDONED + 2. All objects are owned either way.
        if (*taken == WAIT_ABANDONED) result = WAIT_ABANDONED + static_cast<DWORD>(i);
    }
    return result;
}

// ---- the wait engine ----------------------------------------------------------

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                     DWORD milliseconds) {
    // Taken once and passed down, because mutex ownership is recorded by thread id and the whole
    // wait acts for this thread.
    const DWORD tid = GetCurrentThreadId();
    const Deadline deadline(milliseconds);
    if (objects.size() == 1) {
        // A lone named event is waited for completely here, on its futex and without KernelLock().
        // nullopt means the object has no such wait of its own and the general loop below takes
        // over.
        if (auto result = objects[0]->WaitAlone(tid, deadline)) return *result;
    }
    // Another process can change a shared object but cannot notify this process's condition
    // variable, so one such object is enough to make the whole wait poll.
    const bool poll = std::any_of(objects.begin(), objects.end(),
                                  [](const auto& object) { return object->SharedAcrossProcesses(); });
    auto slice = std::chrono::steady_clock::duration(std::chrono::milliseconds(1));

    Waiter waiter;
    std::unique_lock lock(KernelLock());
    // Registration happens under the same lock as the first attempt. Set() and the mutex releases
    // also wake under that lock, so no local change can slip in between the two unseen.
    for (const auto& object : objects) object->AddWaiter(&waiter);
    DWORD result;
    for (;;) {
        // The attempt comes before the deadline check, so a timeout of 0 still tests the objects
        // once, and an object that becomes ready right at the deadline is still taken.
        if (auto done = TryCompleteWait(objects, waitAll, tid)) {
            result = *done;
            break;
        }
        if (deadline.Passed()) {
            result = WAIT_TIMEOUT;
            break;
        }
        // Cleared while the lock is held; the wait below releases the lock atomically, so a wake
        // after this point is seen by the predicate.
        waiter.woken = false;
        if (poll) {
            auto until = std::chrono::steady_clock::now() + slice;
            // The last slice is cut to the deadline, so polling does not stretch the timeout.
            if (!deadline.Infinite()) until = std::min(until, deadline.At());
            waiter.cv.wait_until(lock, until, [&] { return waiter.woken; });
            // The slices run 1, 2, 4, 4, ... ms. A local wake ends a slice early, so the delay
            // concerns changes made by other processes.
            slice = std::min<std::chrono::steady_clock::duration>(slice * 2, kMaxPollSlice);
        } else if (deadline.Infinite()) {
            waiter.cv.wait(lock, [&] { return waiter.woken; });
        } else {
            waiter.cv.wait_until(lock, deadline.At(), [&] { return waiter.woken; });
        }
    }
    // `waiter` lives on this stack frame, so each object must drop its pointer before the function
    // returns. Both exits of the loop pass through here with the lock held.
    for (const auto& object : objects) object->RemoveWaiter(&waiter);
    return result;
}

// ---- events -------------------------------------------------------------------

EventObject::EventObject(bool manualReset, bool initialState)
    : manualReset_(manualReset), localWord_(initialState ? 1 : 0) {}

// The reset mode comes from the mapping, not from the caller, so every process that opens the
// event agrees with its creator.
EventObject::EventObject(std::unique_ptr<NamedHold> hold, SharedEventState* shared)
    : hold_(std::move(hold)), manualReset_(shared->manualReset != 0), shared_(shared) {}

// The destructor body runs before the members are destroyed, which is why `hold_` outlives the
// mapping.
EventObject::~EventObject() {
    if (shared_) ::munmap(shared_, sizeof(SharedEventState));
}

// When `isNew` is false, `manualReset` and `initialState` are ignored and the state already in the
// file is used. On every failure path `hold` is released as the function returns.
std::shared_ptr<EventObject> EventObject::FromName(std::unique_ptr<NamedHold> hold, bool isNew,
                                                   bool manualReset, bool initialState) {
    int fd = hold->Fd();
    // Cutting the file to zero first makes the regrown 4096 bytes read as zeros; a single
    // ftruncate to the same size would keep the old content.
    if (isNew) {
        // Whatever a killed process left in the file is not this event's.
        if (::ftruncate(fd, 0) == -1 || ::ftruncate(fd, kEventFileSize) == -1) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        struct stat st {};
        // Touching a mapped page that lies beyond the end of the file raises SIGBUS, so a short
        // file is refused before it is mapped.
        if (::fstat(fd, &st) == -1 || st.st_size < static_cast<off_t>(sizeof(SharedEventState))) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    void* mapping = ::mmap(nullptr, sizeof(SharedEventState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* state = static_cast<SharedEventState*>(mapping);
    if (isNew) {
        // The magic is stored last: a process that sees it also sees the mode and the initial
        // state. Storing it earlier could expose a half-filled event.
        state->manualReset = manualReset ? 1 : 0;
        std::atomic_ref<uint32_t>(state->signaled).store(initialState ? 1 : 0);
        std::atomic_ref<uint32_t>(state->magic).store(SharedEventState::kMagic);
    } else if (std::atomic_ref<uint32_t>(state->magic).load() != SharedEventState::kMagic) {
        ::munmap(mapping, sizeof(SharedEventState));
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return std::shared_ptr<EventObject>(new EventObject(std::move(hold), state));
}

void EventObject::WakeOtherProcesses() {
    if (shared_) Futex(&shared_->signaled, FUTEX_WAKE, INT_MAX, nullptr);
}

void EventObject::Set() {
    {
        // The store and the local wake share one critical section, so a thread in WaitForObjects()
        // is either still before its attempt and sees the 1, or already waiting and is woken.
        std::lock_guard lock(KernelLock());
        Word().store(1);
        WakeWaiters();
    }
    // Every sleeper wakes; for an auto-reset event one of them wins the flag.
    WakeOtherProcesses();
}

void EventObject::Reset() {
    std::lock_guard lock(KernelLock());
    Word().store(0);
}

// Takes the signal if there is one. A manual-reset event is only read and stays set. For an
// auto-reset event the exchange from 1 to 0 succeeds for one waiter, even across processes. It has
// to be atomic because WaitAlone() calls it without KernelLock().
bool EventObject::Consume() {
    if (manualReset_) return Word().load() != 0;
    uint32_t expected = 1;
    return Word().compare_exchange_strong(expected, 0);
}

bool EventObject::IsReady(DWORD) { return Word().load() != 0; }

std::optional<DWORD> EventObject::TryAcquire(DWORD) {
    if (Consume()) return WAIT_OBJECT_0;
    return std::nullopt;
}

// Gives back the signal a failed wait-all took. Others may have gone to sleep while it was
// missing, so both local and foreign waiters are woken again. A manual-reset event lost nothing
// and needs no repair.
void EventObject::UndoAcquire(DWORD) {
    if (manualReset_) return;
    Word().store(1);
    WakeWaiters();
    WakeOtherProcesses();
}

std::optional<DWORD> EventObject::WaitAlone(DWORD, const Deadline& deadline) {
    if (!shared_) return std::nullopt;
    // Sleeps on the shared word itself: a SetEvent in any process wakes us.
    for (;;) {
        // Runs again after every return of the futex call, whether by a wake, a timeout or a
        // signal handler, which is why the call's result is not examined. A waiter that loses an
        // auto-reset signal to another goes back to sleep.
        if (Consume()) return WAIT_OBJECT_0;
        if (deadline.Passed()) return WAIT_TIMEOUT;
        timespec left{};
        // FUTEX_WAIT takes a relative timeout, so the rest is recomputed in each round; reusing
        // the first value would extend the wait after each early wake.
        if (!deadline.Infinite()) left = ToTimespec(deadline.Left());
        Futex(&shared_->signaled, FUTEX_WAIT, 0, deadline.Infinite() ? nullptr : &left);
    }
}

// ---- mutexes ------------------------------------------------------------------

std::shared_ptr<MutexObject> MutexObject::FromName(std::unique_ptr<NamedHold> hold, bool isNew) {
    // A leftover 1 from an earlier mutex of this name would make the first owner see
    // WAIT_ABANDONED.
    if (isNew) WriteOwnedFlag(hold->Fd(), false);
    std::string ownerPath = hold->SiblingPath(".owner");
    // The ownership lock belongs to this open file description. O_CLOEXEC keeps a program started
    // by exec from inheriting it and holding the lock on; O_NOFOLLOW makes the open fail on a
    // symbolic link.
    int ownerFd = ::open(ownerPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (ownerFd == -1) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto mutex = std::make_shared<MutexObject>();
    mutex->hold_ = std::move(hold);
    mutex->ownerFd_ = ownerFd;
    return mutex;
}

MutexObject::~MutexObject() {
    // Closing the description drops an ownership lock we may still hold.
    if (ownerFd_ != -1) ::close(ownerFd_);
}

bool MutexObject::IsReady(DWORD tid) { return owner_ == 0 || owner_ == tid; }

// KernelLock() must be held. `owner_` settles the contest between threads of this process first,
// then the file lock settles it between processes.
std::optional<DWORD> MutexObject::TryAcquire(DWORD tid) {
    // Recursive acquisition: each one needs its own release, and the file lock and the owned mark
    // stay as they are.
    if (owner_ == tid) {
        ++count_;
        return WAIT_OBJECT_0;
    }
    if (owner_ != 0) return std::nullopt;
    // Serves private mutexes; for a named one the mark in the name file replaces it below.
    bool abandoned = abandoned_;
    if (hold_) {
        if (::flock(ownerFd_, LOCK_EX | LOCK_NB) == -1) return std::nullopt;  // another process owns it
        // Still marked owned: the last owner died holding it.
        abandoned = ReadOwnedFlag(hold_->Fd());
        // Written after the old mark is read and while the file lock is held. If this process dies
        // now, the kernel drops the lock but the 1 stays behind for the next owner to find.
        WriteOwnedFlag(hold_->Fd(), true);
    }
    owner_ = tid;
    count_ = 1;
    abandoned_ = false;
    // shared_from_this() requires that a shared_ptr already manages the mutex, as it does for
    // those made with make_shared here.
    RememberOwned(std::static_pointer_cast<MutexObject>(shared_from_this()));
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// Needs KernelLock() and must run on the owning thread. After two acquisitions the first call just
// lowers the count from 2 to 1; the second gives the mutex up.
void MutexObject::ReleaseLocked(DWORD tid) {
    if (--count_ > 0) return;
    owner_ = 0;
    if (hold_) {
        // The mark is cleared before the unlock. In the other order another process could take the
        // lock, still read 1 and report an abandoned mutex.
        WriteOwnedFlag(hold_->Fd(), false);
        ::flock(ownerFd_, LOCK_UN);
    }
    ForgetOwned(this);
    WakeWaiters();
}

void MutexObject::UndoAcquire(DWORD tid) { ReleaseLocked(tid); }

bool MutexObject::Release(DWORD tid) {
    std::lock_guard lock(KernelLock());
    if (owner_ != tid || count_ == 0) return false;
    ReleaseLocked(tid);
    return true;
}

// Drops all recursion levels at once. It leaves the thread's list alone, as AbandonOwnedMutexes()
// has already emptied it.
void MutexObject::Abandon(DWORD tid) {
    if (owner_ != tid) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
    // A named mutex keeps its "owned" mark, so the next owner in any process
    // learns that it was abandoned.
    if (hold_) ::flock(ownerFd_, LOCK_UN);
    WakeWaiters();
}

void AbandonOwnedMutexes() {
    // Strong references are collected before KernelLock() is taken, so each mutex stays alive
    // while it is abandoned. Mutexes whose last handle is gone fail to lock and are skipped.
    std::vector<std::shared_ptr<MutexObject>> owned;
    for (auto& entry : t_owned.list) {
        if (auto mutex = entry.weak.lock()) owned.push_back(std::move(mutex));
    }
    t_owned.list.clear();
    if (owned.empty()) return;
    const DWORD tid = GetCurrentThreadId();
    {
        std::lock_guard lock(KernelLock());
        for (auto& mutex : owned) mutex->Abandon(tid);
    }
    // `owned` may hold the last references: released here, unlocked.
}

}  // namespace jov::kernel

using namespace jov::kernel;

namespace {

// A null and an empty name both mean an unnamed object, private to the process.
bool HasName(LPCWSTR name) { return name != nullptr && name[0] != L'\0'; }

// The last error is set after the handle is inserted, so it is what the caller reads:
// ERROR_ALREADY_EXISTS is how a successful create call tells that it opened an existing object.
HANDLE FinishCreate(std::shared_ptr<KernelObject> object, bool existed) {
    HANDLE handle = InsertHandle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (!HasName(name))
        return FinishCreate(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), false);
    bool existed = false;
    auto object = OpenNamedObject(
        NameSpace::Event, name, NamedMode::CreateOrOpen,
        [&](std::unique_ptr<NamedHold> hold, bool isNew) -> std::shared_ptr<KernelObject> {
            return EventObject::FromName(std::move(hold), isNew, manualReset != FALSE, initialState != FALSE);
        },
        existed);
    if (!object) return nullptr;
    return FinishCreate(std::move(object), existed);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto object = OpenNamedObject(
        NameSpace::Event, name, NamedMode::OpenExisting,
        [](std::unique_ptr<NamedHold> hold, bool isNew) -> std::shared_ptr<KernelObject> {
            // The two false values matter only for a new event; an existing one brings its own
            // mode and state.
            return EventObject::FromName(std::move(hold), isNew, false, false);
        },
        existed);
    if (!object) return nullptr;
    // Passes false although the object existed: for an open call that is plain success, not
    // ERROR_ALREADY_EXISTS.
    return FinishCreate(std::move(object), false);
}

BOOL SetEvent(HANDLE event) {
    auto object = LookupObject<EventObject>(event);
    if (!object) return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = LookupObject<EventObject>(event);
    if (!object) return FALSE;
    object->Reset();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    std::shared_ptr<MutexObject> mutex;
    bool existed = false;
    if (!HasName(name)) {
        mutex = std::make_shared<MutexObject>();
    } else {
        auto object = OpenNamedObject(
            NameSpace::Mutex, name, NamedMode::CreateOrOpen,
            [](std::unique_ptr<NamedHold> hold, bool isNew) -> std::shared_ptr<KernelObject> {
                return MutexObject::FromName(std::move(hold), isNew);
            },
            existed);
        if (!object) return nullptr;
        mutex = std::static_pointer_cast<MutexObject>(object);
    }
    // Only the creator of a mutex can own it from the start.
    if (initialOwner && !existed) {
        std::lock_guard lock(KernelLock());
        mutex->TryAcquire(GetCurrentThreadId());
    }
    return FinishCreate(std::move(mutex), existed);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    auto object = OpenNamedObject(
        NameSpace::Mutex, name, NamedMode::OpenExisting,
        [](std::unique_ptr<NamedHold> hold, bool isNew) -> std::shared_ptr<KernelObject> {
            return MutexObject::FromName(std::move(hold), isNew);
        },
        existed);
    if (!object) return nullptr;
    return FinishCreate(std::move(object), false);
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = LookupObject<MutexObject>(mutex);
    if (!object) return FALSE;
    if (!object->Release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForHandles(&handle, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    // The upper bound also keeps results unambiguous: with at most 64 objects, WAIT_OBJECT_0 +
    // index ends at 63, below WAIT_ABANDONED at 128.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WaitForHandles(handles, count, waitAll != FALSE, milliseconds);
}
