// Windows of another process: lookup by class and title, WM_COPYDATA in both
// directions with exactly its bytes, time-outs, refused messages, and the
// traces a killed process leaves. The other process is
// PlatformWindowsWindowPeer (see that program for its commands).
#include "PeerProcess.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using peer_process::Clock;
using peer_process::Peer;

const char* const kPeer = "PlatformWindowsWindowPeer";

// Window lookup spans processes, so names must not collide: the process id separates test programs
// running at the same time, and the counter separates calls within one. A result looks like
// "XProc-title-1234-2".
std::string Unique(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string("XProc-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

// Widens char by char without decoding, which is correct for ASCII only. The names from Unique are
// ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// As the peer prints a block.
std::string Hex(const std::vector<char>& bytes) {
    // An empty block still needs a visible word in the space-separated line.
    if (bytes.empty()) return "-";
    // Longer blocks are compared by a 64-bit FNV-1a hash, which keeps the peer's line short. A
    // block of exactly 4096 bytes is still written out, as 8192 digits.
    if (bytes.size() > 4096) {
        uint64_t hash = 14695981039346656037ull;
        // Without the cast a negative char such as 0xff would be sign-extended and flip the upper
        // bits of the hash as well.
        for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return "fnv" + std::to_string(hash);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // High half first, so 'z' (0x7a) becomes "7a".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// A peer with one window, started and ready.
struct WindowPeer {
    // className and title must stay declared before peer: members are initialized in declaration
    // order, and peer's initializer reads both to build the command line.
    std::string className = Unique("class");
    std::string title = Unique("title");
    Peer peer;
    explicit WindowPeer(std::vector<std::string> extra = {})
        : peer(kPeer, [&] {
              std::vector<std::string> args{"--class", className, "--title", title};
              args.insert(args.end(), extra.begin(), extra.end());
              return args;
          }()) {
        // Blocks until the peer reports itself, so a test may look for the window as soon as the
        // constructor returns. The process id in the line ties the answer to the process that was
        // started.
        EXPECT_EQ(peer.ReadLine(), "ready " + std::to_string(peer.Pid()));
    }
};

// Sends the block with a null wParam and returns what the receiving window procedure answered. An
// empty vector travels as a null pointer with size 0, which is valid; a null pointer with a size
// above 0 is refused, as a later test checks.
LRESULT Copy(HWND target, ULONG_PTR dwData, std::vector<char>& bytes) {
    COPYDATASTRUCT cds{dwData, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    return SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

// Whether the runtime folder holds a window socket of process `pid`.
bool HasWindowSocket(pid_t pid) {
    const char* dir = std::getenv("JOV_RUNTIME_DIR");
    // The closing dot keeps process 12 from matching a socket of process 123.
    std::string prefix = "window." + std::to_string(pid) + ".";
    bool found = false;
    if (DIR* folder = dir ? ::opendir(dir) : nullptr) {
        while (dirent* entry = ::readdir(folder))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) found = true;
        ::closedir(folder);
    }
    return found;
}

TEST(UserCrossProcess, FindsAWindowOfAnotherProcessByClassAndTitleAndSeesTitleChanges) {
    WindowPeer p;
    std::wstring title = Wide(p.title), className = Wide(p.className);
    HWND byTitle = FindWindowW(nullptr, title.c_str());
    ASSERT_NE(byTitle, nullptr);
    EXPECT_EQ(FindWindowW(className.c_str(), title.c_str()), byTitle);
    EXPECT_EQ(FindWindowW(className.c_str(), nullptr), byTitle);
    // The title alone would match, so a null result shows that both conditions have to hold.
    EXPECT_EQ(FindWindowW(L"NoSuchClass-XProc", title.c_str()), nullptr);
    EXPECT_TRUE(IsWindow(byTitle));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(byTitle, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(p.peer.Pid()));
    wchar_t text[128] = {};
    EXPECT_EQ(GetWindowTextW(byTitle, text, 128), static_cast<int>(title.size()));
    EXPECT_EQ(std::wstring(text), title);

    std::string renamed = Unique("renamed");
    // The peer's answer has to be read before the next lookup, or the lookup could run ahead of
    // the title change.
    p.peer.Say("title " + renamed);
    ASSERT_EQ(p.peer.ReadLine(), "title 1");
    EXPECT_EQ(FindWindowW(nullptr, Wide(renamed).c_str()), byTitle);  // the same handle again
    EXPECT_EQ(FindWindowW(nullptr, title.c_str()), nullptr);

    p.peer.Say("quit");
    // Waiting for the exit comes first, because the checks below are about a process that has
    // ended, not one that is still closing.
    ASSERT_EQ(p.peer.Wait(std::chrono::seconds(10)), 0);
    EXPECT_FALSE(IsWindow(byTitle));
    EXPECT_EQ(FindWindowW(nullptr, Wide(renamed).c_str()), nullptr);
}

TEST(UserCrossProcess, CopyDataArrivesWithExactlyItsBytesOnTheWindowsThread) {
    WindowPeer p({"--reply", "4242"});
    HWND target = FindWindowW(nullptr, Wide(p.title).c_str());
    ASSERT_NE(target, nullptr);
    // Zeros inside and at the end would be lost if the block were handled as a string, and 0xff
    // shows up any sign mistake.
    std::vector<char> withZeros{'a', '\0', 'b', '\0', '\0', static_cast<char>(0xff)};
    // At 3140 bytes this stays under the 4096 limit in Hex, so it is compared digit by digit.
    // Every seventh byte is set from its index, the rest stay zero.
    std::vector<char> record(3140, '\0');
    for (size_t i = 0; i < record.size(); i += 7) record[i] = static_cast<char>(i);
    // One MiB, so this case is compared by hash and size. The pattern changes from byte to byte,
    // which makes lost or swapped pieces show.
    std::vector<char> large(1 << 20);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + 7);
    struct Case {
        const char* what;
        ULONG_PTR dwData;
        std::vector<char> bytes;
    } cases[] = {
        {"empty", 0, {}},
        {"bytes with zeros", 1, withZeros},
        {"hand-off record", 6, record},
        {"large block", 0xFFFFFFFFull, large},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 4242 is the value given to the peer with --reply, so the result has come back from the
        // other process.
        EXPECT_EQ(Copy(target, c.dwData, c.bytes), 4242);
        // The line holds wParam, dwData, size, block and thread. Its first number is 0 here, where
        // wParam is null, and 1 in the echo test, where wParam names a window.
        EXPECT_EQ(p.peer.ReadLine(), "copydata 0 " + std::to_string(c.dwData) + " " +
                                         std::to_string(c.bytes.size()) + " " + Hex(c.bytes) + " main");
    }
}

// The receiving side in this process: the window procedure records what came.
struct Received {
    DWORD thread = 0;
    WPARAM wParam = 0;
    ULONG_PTR dwData = 0;
    std::vector<char> bytes;
    int count = 0;
    WPARAM nestedWParam = 0;
    DWORD sender = 0;
};
// Global because the window procedure gets no pointer to the test. Each ReceiverWindow clears it
// on construction, so only one may be in use at a time.
Received g_received;

// Handles three messages. WM_COPYDATA is recorded and ends Pump with 0, WM_USER + 5 is the peer's
// nested send, and WM_TIMER ends Pump with 1. The return values 777 and 9000 + wParam are
// distinctive, so the tests can recognize them on the sending side.
LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        g_received.thread = GetCurrentThreadId();
        g_received.wParam = wParam;
        // Must be asked here: the sender is known only while its message is being handled, and is
        // 0 afterwards.
        g_received.sender = JovGetSendMessageSenderProcessId();
        g_received.dwData = cds->dwData;
        const char* data = static_cast<const char*>(cds->lpData);
        // The block is valid only during this call, so the bytes are copied rather than the
        // pointer kept.
        g_received.bytes.assign(data, data + cds->cbData);
        ++g_received.count;
        PostQuitMessage(0);
        return 777;
    }
    if (message == WM_USER + 5) {  // sent back by the peer while we wait for it
        g_received.nestedWParam = wParam;
        return 9000 + static_cast<LRESULT>(wParam);
    }
    if (message == WM_TIMER) {
        PostQuitMessage(1);  // the peer never came: end the loop, the test fails
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window in this process for the peer to find by title. It must be created and pumped
// on the same thread, since GetMessageW sees only the windows of its own thread.
struct ReceiverWindow {
    std::wstring className = Wide(Unique("receiver-class"));
    std::wstring title = Wide(Unique("receiver"));
    HWND hwnd = nullptr;
    ReceiverWindow() {
        // Clears what an earlier test recorded before any message can reach the new window.
        g_received = Received{};
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ReceiverProc;
        wc.lpszClassName = className.c_str();
        EXPECT_NE(RegisterClassExW(&wc), 0);
        hwnd = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
    }
    ~ReceiverWindow() {
        // The window goes first, because a class cannot be unregistered while one of its windows
        // exists.
        DestroyWindow(hwnd);
        UnregisterClassW(className.c_str(), nullptr);
    }
    // Runs the message loop until the first WM_COPYDATA (or 10 s).
    int Pump() {
        // Without this timer a peer that never sends would leave GetMessageW waiting for good.
        SetTimer(hwnd, 1, 10000, nullptr);
        MSG msg;
        BOOL rc;
        while ((rc = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
        KillTimer(hwnd, 1);
        // GetMessageW returns 0 on WM_QUIT, whose wParam is the code given to PostQuitMessage: 0
        // after a WM_COPYDATA, 1 after the timer.
        return static_cast<int>(msg.wParam);
    }
};

TEST(UserCrossProcess, ASendFromAnotherProcessReachesAWindowFoundByTitleAndReturnsItsResult) {
    ReceiverWindow receiver;
    WindowPeer p;
    std::vector<char> payload{'{', '"', 'c', 'o', 'd', 'e', '"', ':', '2', '0', '0', '}'};
    // The peer is told the title, the dwData and the block in the form Hex writes.
    p.peer.Say("send " + std::string(receiver.title.begin(), receiver.title.end()) + " 1 " + Hex(payload) + " 5000");
    // Pump has to run before the peer's line is read. The peer's send finishes only once this
    // thread handles the message, so reading first would leave each side waiting for the other.
    EXPECT_EQ(receiver.Pump(), 0) << "no WM_COPYDATA arrived";
    // 777 is what ReceiverProc returned, now seen by the sender.
    EXPECT_EQ(p.peer.ReadLine(), "send 1 777 0");
    EXPECT_EQ(g_received.count, 1);
    EXPECT_EQ(g_received.thread, GetCurrentThreadId());
    EXPECT_EQ(g_received.wParam, 0u);
    EXPECT_EQ(g_received.dwData, 1u);
    EXPECT_EQ(g_received.bytes, payload);
    EXPECT_EQ(g_received.sender, static_cast<DWORD>(p.peer.Pid())) << "the receiver can tell who sent it";
    EXPECT_EQ(0u, JovGetSendMessageSenderProcessId()) << "outside the procedure";

    // "-" stands for an empty block, as in Hex.
    p.peer.Say("send " + Unique("nobody") + " 1 - 1000");
    EXPECT_EQ(p.peer.ReadLine(), "send nowindow");
}

TEST(UserCrossProcess, TheReceiverMaySendBackToTheWaitingSender) {
    ReceiverWindow receiver;
    WindowPeer p({"--echo"});
    HWND target = FindWindowW(nullptr, Wide(p.title).c_str());
    ASSERT_NE(target, nullptr);
    char byte = 'x';
    COPYDATASTRUCT cds{33, 1, &byte};
    // wParam names our window; the peer answers through it while we wait.
    LRESULT result = SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(receiver.hwnd),
                                  reinterpret_cast<LPARAM>(&cds));
    // The 33 makes a full round. It goes out as dwData, the peer sends it back as the wParam of
    // WM_USER + 5, ReceiverProc answers 9000 + 33, and the peer returns that as its own result. No
    // Pump runs here, so the nested message was handled inside the waiting SendMessageW.
    EXPECT_EQ(result, 9033);
    EXPECT_EQ(g_received.nestedWParam, 33u);
    // 78 is the hex of 'x'.
    EXPECT_EQ(p.peer.ReadLine(), "copydata 1 33 1 78 main");
}

TEST(UserCrossProcess, ASendToABusyWindowTimesOut) {
    WindowPeer p({"--reply", "5"});
    HWND target = FindWindowW(nullptr, Wide(p.title).c_str());
    ASSERT_NE(target, nullptr);
    p.peer.Say("busy");
    // The answer shows that the peer has taken the command before the send begins.
    ASSERT_EQ(p.peer.ReadLine(), "busy");
    char byte = 'z';
    COPYDATASTRUCT cds{2, 1, &byte};
    // Starts at a value no answer uses, so the 0 expected below shows that the time-out cleared
    // it.
    DWORD_PTR result = 99;
    auto start = Clock::now();
    EXPECT_EQ(SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 200,
                                  &result),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    // Far above the 200 ms limit to allow for a slow machine, yet it still catches a send that
    // ignores its time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    p.peer.Say("free");
    EXPECT_EQ(p.peer.ReadLine(), "free");
    // Free again, the window answers the next send.
    EXPECT_EQ(SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000,
                                  &result),
              TRUE);
    EXPECT_EQ(result, 5u);
    // Only that one arrived: the timed-out send was withdrawn, not delivered late.
    EXPECT_EQ(p.peer.ReadLine(), "copydata 0 2 1 7a main");
    // The next line has to be "pong". A late delivery of the first block would have printed
    // another "copydata" line ahead of it.
    p.peer.Say("ping");
    EXPECT_EQ(p.peer.ReadLine(), "pong");
}

TEST(UserCrossProcess, MessagesCarryingPointersAndBadBlocksAreRefused) {
    WindowPeer p;
    std::wstring title = Wide(p.title);
    HWND target = FindWindowW(nullptr, title.c_str());
    ASSERT_NE(target, nullptr);
    // The lParam of WM_SETTEXT is an address in this process and means nothing in the other one.
    EXPECT_EQ(SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"hijacked")), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A null lParam gives no COPYDATASTRUCT to read at all.
    EXPECT_EQ(SendMessageW(target, WM_COPYDATA, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Claims ten bytes but points to none.
    COPYDATASTRUCT noData{1, 10, nullptr};
    EXPECT_EQ(SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&noData)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A post returns at once, so nothing would keep the sender's block valid until it is read.
    // Windows sends WM_COPYDATA, never posts it.
    EXPECT_FALSE(PostMessageW(target, WM_COPYDATA, 0, 0));
    EXPECT_EQ(FindWindowW(nullptr, title.c_str()), target);  // the title did not change
    // A message without pointers may be posted: WM_CLOSE ends the peer.
    EXPECT_TRUE(PostMessageW(target, WM_CLOSE, 0, 0));
    EXPECT_EQ(p.peer.Wait(std::chrono::seconds(10)), 0);
}

TEST(UserCrossProcess, AKilledProcessLeavesNoWindowBehind) {
    WindowPeer p;
    std::wstring title = Wide(p.title);
    HWND target = FindWindowW(nullptr, title.c_str());
    ASSERT_NE(target, nullptr);
    pid_t pid = p.peer.Pid();
    // Looked up while the peer still lives, but checked only at the end, where it is known whether
    // a runtime folder is set.
    bool hadSocket = HasWindowSocket(pid);
    p.peer.Kill();  // no chance to remove its socket
    EXPECT_EQ(FindWindowW(nullptr, title.c_str()), nullptr);
    EXPECT_FALSE(IsWindow(target));
    char byte = 1;
    COPYDATASTRUCT cds{1, 1, &byte};
    auto start = Clock::now();
    EXPECT_EQ(SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    // The send has to fail because the window is gone, not by waiting for an answer.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    if (std::getenv("JOV_RUNTIME_DIR")) {
        EXPECT_TRUE(hadSocket);
        // The lookups and the send above have met the dead process, and its socket is gone after
        // them. The next test makes no such call and finds the socket still there after the kill.
        EXPECT_FALSE(HasWindowSocket(pid)) << "stale socket kept";
    }
}

// The next process that announces windows removes the sockets of processes
// that are gone, even when nobody looked for a window in between.
TEST(UserCrossProcess, TheNextStartRemovesTheSocketsOfKilledProcesses) {
    if (!std::getenv("JOV_RUNTIME_DIR")) GTEST_SKIP() << "no runtime folder of this test's own";
    pid_t killed = 0;
    {
        // The scope ends this peer completely before the next one starts.
        WindowPeer gone;
        killed = gone.peer.Pid();
        ASSERT_TRUE(HasWindowSocket(killed));
        gone.peer.Kill();
    }
    ASSERT_TRUE(HasWindowSocket(killed)) << "the killed process could not remove its own";
    // The constructor returns only after the "ready" line, so the start, and the clearing that
    // belongs to it, is done when the next line looks.
    WindowPeer next;
    EXPECT_FALSE(HasWindowSocket(killed));
    EXPECT_TRUE(HasWindowSocket(next.peer.Pid()));
}

}  // namespace

namespace {

// A runtime folder that others may read is not used: windows stay private
// to their process rather than be announced there.
TEST(UserCrossProcess, ARuntimeFolderOthersCanEnterIsNotUsed) {
    const char* base = std::getenv("JOV_RUNTIME_DIR");
    // Copied because setenv below may invalidate the pointer getenv returned.
    std::string saved = base ? base : "";
    std::string folder = (base ? saved : std::string("/tmp")) + "/" + Unique("open");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, while chmod sets 0755 exactly. The folder must really be
    // open to others for this test to mean anything.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ::setenv("JOV_RUNTIME_DIR", folder.c_str(), 1);  // the peer inherits it
    {
        // Lives in an inner scope so that the peer has ended before the variable is restored and
        // the folder removed.
        WindowPeer p;
        EXPECT_EQ(FindWindowW(nullptr, Wide(p.title).c_str()), nullptr);
        bool announced = false;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (std::strncmp(entry->d_name, "window.", 7) == 0) announced = true;
            ::closedir(dir);
        }
        EXPECT_FALSE(announced);
    }
    // A variable that was unset is removed again rather than left empty, since other tests decide
    // by its presence whether to run their socket checks.
    if (base)
        ::setenv("JOV_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("JOV_RUNTIME_DIR");
    ::rmdir(folder.c_str());
}

}  // namespace

namespace {

// 99 means that the procedure has not run, which must differ from 0, the answer for a message
// without a sender.
DWORD g_seenSender = 99;

// Asks for the sender while WM_USER + 20 is being handled, whether it was sent or posted, and
// leaves the answer in g_seenSender.
LRESULT CALLBACK SenderProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 20) {
        g_seenSender = JovGetSendMessageSenderProcessId();
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Within one process: a send (from another thread or this one) names this
// process, a posted message nobody.
TEST(UserCrossProcess, TheSenderOfAMessageWithinTheProcessIsTheProcessItself) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SenderProbeProc;
    const std::wstring className = Wide(Unique("probe"));
    wc.lpszClassName = className.c_str();
    ASSERT_NE(0, RegisterClassExW(&wc));
    // A message-only window: it is never shown, yet it receives sent and posted messages like any
    // other.
    HWND hwnd = CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);

    // The send is handled inside this thread's wait; the post that follows
    // it ends the wait.
    std::thread other([&] {
        // Blocks the other thread until the window's thread has handled it, so the post below
        // cannot overtake it.
        SendMessageW(hwnd, WM_USER + 20, 0, 0);
        PostMessageW(hwnd, WM_USER + 21, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, hwnd, 0, 0) > 0 && msg.message != WM_USER + 21) DispatchMessageW(&msg);
    other.join();
    EXPECT_EQ(GetCurrentProcessId(), g_seenSender);

    // Reset, so that the value from the first send cannot satisfy the next check.
    g_seenSender = 99;
    SendMessageW(hwnd, WM_USER + 20, 0, 0);
    EXPECT_EQ(GetCurrentProcessId(), g_seenSender);

    // g_seenSender still holds this process's id here, so the 0 expected below can only come from
    // handling the posted message.
    PostMessageW(hwnd, WM_USER + 20, 0, 0);
    ASSERT_TRUE(GetMessageW(&msg, hwnd, 0, 0) > 0);
    DispatchMessageW(&msg);
    EXPECT_EQ(0u, g_seenSender);
    DestroyWindow(hwnd);
    UnregisterClassW(className.c_str(), nullptr);
}

}  // namespace
