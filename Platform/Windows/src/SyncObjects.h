// Events and mutexes, private to the process or named (shared with the
// other processes of the user through NamedObjects).
#pragma once

#include "Handles.h"
#include "NamedObjects.h"

#include <atomic>
#include <cstdint>

namespace jov::kernel {

// The state of a named event, in a shared mapping of its name file.
// `signaled` is also the futex word waiters of every process sleep on.
struct SharedEventState {
    static constexpr uint32_t kMagic = 0x4A455631;  // "JEV1"
    uint32_t magic;
    uint32_t manualReset;
    uint32_t signaled;
    uint32_t reserved;
};

class EventObject : public Waitable {
public:
    EventObject(bool manualReset, bool initialState);
    // Maps the name file of a named event; initialises it when `isNew`.
    static std::shared_ptr<EventObject> FromName(std::unique_ptr<NamedHold> hold, bool isNew,
                                                 bool manualReset, bool initialState);
    ~EventObject() override;

    void Set();
    void Reset();

    bool IsReady(DWORD tid) override;
    std::optional<DWORD> TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD tid) override;
    bool SharedAcrossProcesses() const override { return shared_ != nullptr; }
    std::optional<DWORD> WaitAlone(DWORD tid, const Deadline& deadline) override;

private:
    EventObject(std::unique_ptr<NamedHold> hold, SharedEventState* shared);
    std::atomic_ref<uint32_t> Word() { return std::atomic_ref<uint32_t>(shared_ ? shared_->signaled : localWord_); }
    bool Consume();
    void WakeOtherProcesses();

    std::unique_ptr<NamedHold> hold_;  // released after the mapping is gone
    bool manualReset_;
    alignas(4) uint32_t localWord_ = 0;
    SharedEventState* shared_ = nullptr;
};

class MutexObject : public Waitable {
public:
    MutexObject() = default;
    // Opens the ownership lock file of a named mutex; initialises the name
    // file when `isNew`.
    static std::shared_ptr<MutexObject> FromName(std::unique_ptr<NamedHold> hold, bool isNew);
    ~MutexObject() override;

    // Releases one level of ownership of `tid`; false if `tid` is not the owner.
    bool Release(DWORD tid);
    // Gives up the ownership of a thread that ends while it holds the mutex;
    // the next owner's wait reports WAIT_ABANDONED. KernelLock() held.
    void Abandon(DWORD tid);

    bool IsReady(DWORD tid) override;
    std::optional<DWORD> TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD tid) override;
    bool SharedAcrossProcesses() const override { return hold_ != nullptr; }

private:
    void ReleaseLocked(DWORD tid);

    std::unique_ptr<NamedHold> hold_;  // named only; byte 0 of the name file
                                       // is 1 while some process owns it
    int ownerFd_ = -1;                 // named only: flock'ed while we own it
    // Guarded by KernelLock().
    DWORD owner_ = 0;
    DWORD count_ = 0;
    bool abandoned_ = false;  // private mutexes only
};

// Abandons the mutexes the calling thread still owns; called when a thread
// ends (CreateThread's threads before their handle becomes signalled).
void AbandonOwnedMutexes();

}  // namespace jov::kernel
