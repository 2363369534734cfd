// The install payload: written to a private temporary folder, unpacked with
// progress into the install folder, the temporary archive removed.
#include "ArchiveMaker.h"
#include "InstallTask.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

namespace {

using archive_test::D;
using archive_test::F;
using jov::testing::Exists;
using jov::testing::Read;
namespace fs = std::filesystem;

LRESULT CALLBACK Receiver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class InstallPayloadTest : public setup_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Receiver;
        wc.lpszClassName = L"InstallPayloadTestReceiver";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        Dir("games");
    }
    void TearDown() override {
        DestroyWindow(window_);
        SandboxTest::TearDown();
    }

    std::string Payload(const std::vector<archive_test::Item>& items) {
        const std::string path = P("payload.zip");
        EXPECT_EQ("", archive_test::MakeArchive(path, bit7z::BitFormat::Zip, items));
        std::string bytes = Read(path);
        fs::remove(path);
        return bytes;
    }

    // Runs the worker to its end; the messages it posted, in order, as
    // "message:wParam" texts with the install messages' short names.
    std::vector<std::string> Install(const std::string& payload, const std::string& folder) {
        InstallTask task;
        EXPECT_TRUE(task.Start(window_, W(folder), payload.data(), payload.size()));
        std::vector<std::string> seen;
        MSG msg;
        // The end message is the event the test waits for.
        while (GetMessageW(&msg, window_, 0, 0) > 0) {
            const char* name = msg.message == WM_INSTALL_RANGE      ? "range"
                               : msg.message == WM_INSTALL_PROGRESS ? "progress"
                               : msg.message == WM_INSTALL_SUCCESS  ? "success"
                               : msg.message == WM_INSTALL_FAILED   ? "failed"
                                                                    : "other";
            seen.push_back(std::string(name) + ":" + std::to_string(msg.wParam));
            if (msg.message == WM_INSTALL_SUCCESS || msg.message == WM_INSTALL_FAILED) break;
        }
        task.Stop();
        return seen;
    }
    // What lies in the games folder's parent beside the install folder.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(P("games"))) names.push_back(entry.path().filename());
        return names;
    }

    HWND window_ = nullptr;
};

TEST_F(InstallPayloadTest, ProgressForEveryEntryAndNoTemporaryArchiveLeft) {
    const std::string payload = Payload({
        D("VYLInstall/"),
        F("VYLInstall/JOVClient", "client"),
        F("VYLInstall/JOVCConfig.fig", "<VYLSystem/>"),
        F("VYLInstall/locales/en-US.pak", "pak"),  // no folder entry for "locales"
    });
    // An older client in place is replaced.
    Dir("games/Hub");
    Dir("games/Hub/VYLInstall");
    File("games/Hub/VYLInstall/JOVClient", "old client, longer than the new one");

    EXPECT_EQ((std::vector<std::string>{"range:4", "progress:1", "progress:2", "progress:3", "progress:4",
                                        "success:0"}),
              Install(payload, P("games/Hub")));
    EXPECT_EQ("client", Read(P("games/Hub/VYLInstall/JOVClient")));
    EXPECT_EQ("pak", Read(P("games/Hub/VYLInstall/locales/en-US.pak")));
    EXPECT_EQ(std::vector<std::string>{"Hub"}, Leftovers());
}

TEST_F(InstallPayloadTest, AnEntryLeadingOutsideFailsAndWritesNothing) {
    const std::string payload = Payload({
        D("VYLInstall/"),
        F("VYLInstall/JOVClient", "client"),
        F("VYLInstall/../../escaped", "evil"),
    });
    const std::vector<std::string> seen = Install(payload, P("games/Hub"));
    EXPECT_EQ(std::vector<std::string>{"failed:0"}, seen);
    EXPECT_FALSE(Exists(P("escaped")));
    EXPECT_FALSE(Exists(P("games/escaped")));
    EXPECT_FALSE(Exists(P("games/Hub/VYLInstall/JOVClient")));
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
}

TEST_F(InstallPayloadTest, NotAnArchiveFails) {
    EXPECT_EQ(std::vector<std::string>{"failed:0"}, Install("this is no zip", P("games/Hub")));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(InstallPayloadTest, AFailedWriteOfTheArchiveFails) {
    // A full disk, as the writer sees it: files may not grow past a few bytes.
    std::string noise(64 * 1024, '\0');
    uint32_t state = 12345;  // bytes that do not compress
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    const std::string payload = Payload({D("VYLInstall/"), F("VYLInstall/JOVClient", noise)});
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{}, saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 4096;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
    const std::vector<std::string> seen = Install(payload, P("games/Hub"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(std::vector<std::string>{"failed:0"}, seen);
    EXPECT_TRUE(Leftovers().empty());
}

// A worker that has told its end no longer counts as running: the same task
// starts the next install without a Stop first.
TEST_F(InstallPayloadTest, AFinishedWorkerLetsTheNextInstallStart) {
    const std::string payload = Payload({D("VYLInstall/"), F("VYLInstall/JOVClient", "client")});
    InstallTask task;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(task.Start(window_, W(P("games/Hub")), payload.data(), payload.size()));
        MSG msg;
        while (GetMessageW(&msg, window_, 0, 0) > 0) {
            if (msg.message == WM_INSTALL_SUCCESS || msg.message == WM_INSTALL_FAILED) break;
        }
        EXPECT_EQ(static_cast<UINT>(WM_INSTALL_SUCCESS), msg.message);
        EXPECT_FALSE(task.Running());
    }
    task.Stop();
}

TEST_F(InstallPayloadTest, StopEndsTheWorkerWithoutKillingIt) {
    std::vector<archive_test::Item> items{D("VYLInstall/")};
    for (int i = 0; i < 2000; ++i) items.push_back(F("VYLInstall/f" + std::to_string(i), std::string(512, 'a')));
    const std::string payload = Payload(items);
    InstallTask task;
    ASSERT_TRUE(task.Start(window_, W(P("games/Hub")), payload.data(), payload.size()));
    task.Stop();  // returns once the worker has returned
    EXPECT_FALSE(task.Running());
    // It reported an end either way, and cleaned up after itself.
    MSG msg;
    bool ended = false;
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
        ended = ended || msg.message == WM_INSTALL_SUCCESS || msg.message == WM_INSTALL_FAILED;
    }
    EXPECT_TRUE(ended);
    for (const std::string& name : Leftovers()) EXPECT_EQ("Hub", name) << "no temporary folder is left";
}

}  // namespace
