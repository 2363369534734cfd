// The process-wide handle table, CloseHandle and DuplicateHandle, and the
// parts of the waitable base that every object kind shares.
#include "Handles.h"

#include <algorithm>
#include <unordered_map>

namespace jov::kernel {

namespace {

// Keeps each open object alive through a shared pointer stored under its handle value.
// InsertHandle adds an entry, LookupHandle copies the pointer out, and RemoveHandle moves it out
// for the caller to drop; CloseHandle and DuplicateHandle are built on these. The table has its
// own mutex, separate from KernelLock(), which guards the waiter lists and must be held around the
// Waitable methods.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t last = 0;
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& Table() {
    static auto* table = new HandleTable;
    return *table;
}

bool IsPseudoHandle(HANDLE handle) {
    return handle == CurrentProcessPseudoHandle() || handle == CurrentThreadPseudoHandle();
}

bool IsThisProcess(HANDLE process) {
    // The pseudo handle is matched first because it has no table entry and LookupHandle would
    // report it as unknown.
    if (process == CurrentProcessPseudoHandle()) return true;
    std::shared_ptr<KernelObject> object = LookupHandle(process);
    return object && object->IsCurrentProcess();
}

}  // namespace

// infinite_ is declared before at_ and so is set first, which the choice inside at_ relies on.
Deadline::Deadline(DWORD milliseconds)
    : infinite_(milliseconds == INFINITE),
      at_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : milliseconds)) {}

Deadline::Clock::duration Deadline::Left() const {
    auto left = at_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

std::mutex& KernelLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void Waitable::AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }

void Waitable::RemoveWaiter(Waiter* waiter) {
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end()) waiters_.erase(it);
}

void Waitable::WakeWaiters() {
    for (Waiter* waiter : waiters_) {
        // The flag is set under KernelLock() before the notify, so a thread that checks it under
        // that lock cannot miss the wake. Waiters stay listed until RemoveWaiter.
        waiter->woken = true;
        waiter->cv.notify_one();
        if (waiter->poke) waiter->poke(waiter->context);
    }
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Counts up before use, so the first handle is 4 and the next 8.
    table.last += 4;
    table.objects.emplace(table.last, std::move(object));
    return reinterpret_cast<HANDLE>(table.last);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    if (handle == CurrentThreadPseudoHandle()) return CurrentThreadObject();
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::shared_ptr<KernelObject> object;
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return nullptr;
    // Moved out rather than destroyed here, so that a destructor runs in the caller, after the
    // table is unlocked.
    object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

}  // namespace jov::kernel

using namespace jov::kernel;

BOOL CloseHandle(HANDLE handle) {
    // Closing a pseudo handle has no effect, as on Windows.
    if (IsPseudoHandle(handle)) return TRUE;
    std::shared_ptr<KernelObject> object = RemoveHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The last reference may go here, outside every lock: named objects
    // release their name under a lock between processes.
    object.reset();
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD access, BOOL inherit, DWORD options) {
    if (!IsThisProcess(sourceProcess) || !IsThisProcess(targetProcess)) {
        // Handles only live inside one process here.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current-thread pseudo handle resolves here to the calling thread's object, so the
    // duplicate is an ordinary handle that other threads can use for it.
    std::shared_ptr<KernelObject> object = LookupHandle(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = InsertHandle(object);
    if ((options & DUPLICATE_CLOSE_SOURCE) && !IsPseudoHandle(source)) {
        std::shared_ptr<KernelObject> closed = RemoveHandle(source);
    }
    return TRUE;
}
