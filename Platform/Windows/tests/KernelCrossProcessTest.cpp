// Named events and mutexes between processes. The other process is
// PlatformWindowsPeer (next to this test program), driven by the steps on its
// command line; see that program for the steps and what it prints.
#include <windows.h>

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string("KernelCrossProcessTest-") + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "-" + tag;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// One PlatformWindowsPeer running the given steps.
class Peer : public peer_process::Peer {
public:
    explicit Peer(const std::vector<std::string>& steps) : peer_process::Peer("PlatformWindowsPeer", steps) {}

    // Ends a "line" step.
    void Continue() { Say(""); }

    // Ends "hold" and waits for the peer to exit.
    void Finish() {
        CloseInput();
        EXPECT_NE(Wait(std::chrono::seconds(10)), kStillRunning);
    }
};

std::string Result(DWORD value) { return std::to_string(value); }

TEST(KernelCrossProcess, SetEventInThePeerReleasesAWaitHere) {
    std::string name = UniqueName("event-from-peer");
    Peer peer({"create-event", name, "auto", "0", "line", "sleep", "100", "set", "hold"});
    ASSERT_EQ(peer.ReadLine(), "create-event 0");
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    peer.Continue();
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
    // A wait that only ends with its time-out would see the set event too.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the set did not wake the wait";
    EXPECT_EQ(peer.ReadLine(), "sleep");
    EXPECT_EQ(peer.ReadLine(), "set 1");
    CloseHandle(event);
}

TEST(KernelCrossProcess, SetEventHereReleasesAWaitInThePeer) {
    std::string name = UniqueName("event-to-peer");
    // Our spelling with a prefix and the peer's bare one name the same event.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Wide("Local\\" + name).c_str());
    ASSERT_NE(event, nullptr);
    // Longer than ReadLine waits, so a wait that is not woken fails.
    Peer peer({"open-event", name, "ready", "wait", "30000", "hold"});
    ASSERT_EQ(peer.ReadLine(), "open-event 0");
    ASSERT_EQ(peer.ReadLine(), "ready");
    Sleep(100);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(peer.ReadLine(), "wait " + Result(WAIT_OBJECT_0));
    CloseHandle(event);
}

TEST(KernelCrossProcess, OneSetReleasesOnePeerOfAnAutoResetEventAndAllOfAManualOne) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        std::string name = UniqueName("one-or-all");
        HANDLE event = CreateEventW(nullptr, manual, FALSE, Wide(name).c_str());
        std::vector<std::string> steps{"open-event", name, "ready", "wait", "1500"};
        Peer first(steps);
        Peer second(steps);
        for (Peer* peer : {&first, &second}) {
            ASSERT_EQ(peer->ReadLine(), "open-event 0");
            ASSERT_EQ(peer->ReadLine(), "ready");
        }
        Sleep(100);
        SetEvent(event);
        int released = 0;
        for (Peer* peer : {&first, &second}) {
            std::string line = peer->ReadLine();
            EXPECT_TRUE(line == "wait " + Result(WAIT_OBJECT_0) || line == "wait " + Result(WAIT_TIMEOUT)) << line;
            if (line == "wait " + Result(WAIT_OBJECT_0)) ++released;
        }
        EXPECT_EQ(released, manual ? 2 : 1);
        CloseHandle(event);
    }
}

TEST(KernelCrossProcess, SecondCreatorOfAMutexSeesAlreadyExistsInEitherOrder) {
    {
        std::string name = UniqueName("mutex-peer-first");
        Peer peer({"create-mutex", name, "0", "hold"});
        ASSERT_EQ(peer.ReadLine(), "create-mutex 0");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(mutex);
    }
    {
        std::string name = UniqueName("mutex-here-first");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        Peer peer({"create-mutex", name, "0"});
        EXPECT_EQ(peer.ReadLine(), "create-mutex " + Result(ERROR_ALREADY_EXISTS));
        CloseHandle(mutex);
    }
}

TEST(KernelCrossProcess, MutexOwnershipExcludesTheOtherProcessBothWays) {
    std::string name = UniqueName("mutex-exclusion");
    // We own it: the peer's first wait times out; after our release it gets it.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
    Peer peer({"open-mutex", name, "wait", "100", "line", "wait", "10000", "ready", "line", "release", "hold"});
    ASSERT_EQ(peer.ReadLine(), "open-mutex 0");
    EXPECT_EQ(peer.ReadLine(), "wait " + Result(WAIT_TIMEOUT));
    ASSERT_TRUE(ReleaseMutex(mutex));
    peer.Continue();
    EXPECT_EQ(peer.ReadLine(), "wait " + Result(WAIT_OBJECT_0));
    ASSERT_EQ(peer.ReadLine(), "ready");
    // The peer owns it: our wait times out until it releases, also when we
    // wait for it together with an object of our own.
    EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {never, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 100), WAIT_TIMEOUT);
    peer.Continue();
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(peer.ReadLine(), "release 1 0");
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(never);
    CloseHandle(mutex);
}

TEST(KernelCrossProcess, KilledHolderAbandonsTheMutexAndTheNameEndsWithTheLastHandle) {
    std::string name = UniqueName("mutex-killed");
    Peer peer({"create-mutex", name, "1", "ready", "hold"});
    ASSERT_EQ(peer.ReadLine(), "create-mutex 0");
    ASSERT_EQ(peer.ReadLine(), "ready");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);

    peer.Kill();
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Our handle still keeps the name.
    HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, Wide(name).c_str());
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);
    CloseHandle(mutex);

    HANDLE fresh = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0) << "the new mutex carries nothing over";
    ReleaseMutex(fresh);
    CloseHandle(fresh);
}

TEST(KernelCrossProcess, MutexReleasedByThePeerIsNotAbandoned) {
    std::string name = UniqueName("mutex-released");
    Peer peer({"create-mutex", name, "1", "line", "release", "hold"});
    ASSERT_EQ(peer.ReadLine(), "create-mutex 0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);
    peer.Continue();
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(peer.ReadLine(), "release 1 0");
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(KernelCrossProcess, EventNameEndsWithItsLastProcessHowEverItEnds) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "exited");
        std::string name = UniqueName("event-gone");
        Peer peer({"create-event", name, "manual", "1", "ready", "hold"});
        ASSERT_EQ(peer.ReadLine(), "create-event 0");
        ASSERT_EQ(peer.ReadLine(), "ready");
        if (kill)
            peer.Kill();
        else
            peer.Finish();
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // A new event of that name starts from its creator's state, not the
        // old one's.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Wide(name).c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

}  // namespace

// Without JOV_RUNTIME_DIR and XDG_RUNTIME_DIR the runtime folder is in the
// user's state folder: a name planted in /tmp by another user (here a folder
// open to everyone, which the layer refuses) changes nothing, and two
// processes still share their named objects.
TEST(KernelCrossProcess, WithoutARuntimeFolderSetTheStateFolderIsUsedNotTmp) {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("KernelCrossProcessTest-state-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::filesystem::path planted = "/tmp/jovgames-" + std::to_string(::geteuid());
    std::error_code ignored;
    const bool plantedHere = std::filesystem::create_directory(planted, ignored);
    if (plantedHere) ::chmod(planted.c_str(), 0777);

    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"JOV_RUNTIME_DIR", "XDG_RUNTIME_DIR", "JOV_STATE_DIR"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::unsetenv("JOV_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("JOV_STATE_DIR", (scratch / "state").c_str(), 1);   // the peer inherits all three

    {
        const std::string name = UniqueName("state-runtime");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        Peer peer({"create-mutex", name, "0"});
        EXPECT_EQ(peer.ReadLine(), "create-mutex " + Result(ERROR_ALREADY_EXISTS));
        CloseHandle(mutex);
        struct stat st {};
        ASSERT_EQ(::stat((scratch / "state" / "run").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    if (plantedHere) std::filesystem::remove(planted, ignored);
    std::filesystem::remove_all(scratch);
}
