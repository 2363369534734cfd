// Named events and mutexes between processes. The other process is
// PlatformWindowsPeer (next to this test program), driven by the steps on its
// command line; see that program for the steps and what it prints.
#include <windows.h>

#include "PeerProcess.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string("KernelCrossProcessTest-") + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "-" + tag;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string PeerPath() { return peer_process::SiblingProgram("PlatformWindowsPeer"); }

using peer_process::PeerEnvironment;

// One peer process with a pipe to its standard input and one from its
// standard output.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& steps) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string path = PeerPath();
        std::vector<char*> argv{path.data()};
        std::vector<std::string> copies = steps;
        for (auto& step : copies) argv.push_back(step.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = PeerEnvironment();
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << path << ": " << rc;
        }
    }

    ~Peer() {
        if (toPeer_ != -1) ::close(toPeer_);  // ends "line" and "hold"
        if (pid_ > 0 && !Reap(std::chrono::seconds(10))) Kill();
        if (fromPeer_ != -1) ::close(fromPeer_);
    }

    // The next line the peer prints; empty after 10 s or at its end.
    std::string ReadLine() {
        auto until = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return {};
            pollfd pfd{fromPeer_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[256];
            ssize_t n = ::read(fromPeer_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    void Continue() { ASSERT_EQ(::write(toPeer_, "\n", 1), 1); }

    void Kill() {
        ::kill(pid_, SIGKILL);
        Reap(std::chrono::seconds(30));
    }

    // Ends "hold" and waits for the peer to exit.
    void Finish() {
        ::close(toPeer_);
        toPeer_ = -1;
        EXPECT_TRUE(Reap(std::chrono::seconds(10)));
    }

private:
    bool Reap(std::chrono::seconds timeout) {
        auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            ::usleep(2000);
        }
        return false;
    }

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string buffer_;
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
