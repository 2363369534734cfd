// CSystemOperate: the start-at-logon value, versions from the registry,
// ending processes by name, opening with the shell and the local address.
#include "CSystemOperate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// nftw must hand over the contents of a folder before the folder itself, since remove() takes only
// empty directories.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// Each byte becomes one wide character without decoding. That is right for ASCII only, which
// covers the paths and names built in these tests.
std::wstring Wide(const std::string& text) {
    std::wstring out;
    for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
    return out;
}

// A temporary folder that also holds the test's registry (JOV_STATE_DIR) and
// the record of what the shell was asked to open.
class CSystemOperateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jov-sysop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The registry location has to be redirected before the first registry call, because
        // StartupRun writes a machine-wide value and a user value.
        Save("JOV_STATE_DIR", dir_ + "/state");
        Save("JOV_SHELL_OPEN_LOG", dir_ + "/opened.log");
    }
    void TearDown() override {
        // The values are put back in the order they were saved, so a name may be saved only once
        // per test. After a second Save of the same name the later record, holding the temporary
        // value, would win.
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        ::nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    void Save(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Ending a process by name looks beyond this test, so names carry the process id and a
    // counter, as in "JOVThirdLogin-4321-1". Test programs running side by side then don't end
    // each other's processes.
    std::string UniqueName(const std::string& tag) {
        static std::atomic<int> counter{0};
        return tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
    // A copy of the system's sleep program under another file name.
    std::string CopySleep(const std::string& name) {
        std::string target = dir_ + "/" + name;
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::ofstream out(target, std::ios::binary);
        out << in.rdbuf();
        // The stream must be closed before the copy is started, because Linux refuses to execute a
        // file that is still open for writing.
        out.close();
        ::chmod(target.c_str(), 0755);
        return target;
    }
    // The caller owns the returned process handle and must close it. A failed start is recorded as
    // a test failure and gives null.
    HANDLE Start(const std::string& program, const std::string& args) {
        std::wstring line = L"\"" + Wide(program) + L"\" " + Wide(args);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            ADD_FAILURE() << "CreateProcessW " << GetLastError();
            return nullptr;
        }
        CloseHandle(info.hThread);
        return info.hProcess;
    }
    // The markers in angle brackets tell apart a missing key, a missing value and a badly stored
    // one, so a failed comparison names its cause.
    static std::wstring RunValue(HKEY root = HKEY_LOCAL_MACHINE) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return L"<no key>";
        }
        wchar_t buffer[MAX_PATH + 8] = {};
        DWORD bytes = sizeof buffer;
        DWORD type = 0;
        LSTATUS status = RegQueryValueExW(key, L"Q7GamesVYL", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return L"<no value>";
        // The stored size must include the terminator. For "ab" that is three characters, and the
        // one at index 2 has to be NUL.
        if (type != REG_SZ || bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0') {
            return L"<bad value>";
        }
        return buffer;
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The machine-wide value as written, and the user's, which the desktop
// session starts: its autostart entry comes and goes with it.
TEST_F(CSystemOperateTest, StartupRunStoresTheWholeExecutablePathAndDeleteRemovesIt) {
    // The autostart entry goes below the configuration folder. Without this line the test would
    // write into the real user's session setup.
    Save("XDG_CONFIG_HOME", dir_ + "/config");
    const std::string autostart = dir_ + "/config/autostart/jovgames-run-Q7GamesVYL.desktop";
    EXPECT_FALSE(CSystemOperate::DeleteStartupRun());   // no key yet
    EXPECT_FALSE(CSystemOperate::HasStartupRun());
    ASSERT_TRUE(CSystemOperate::StartupRun());
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(RunValue(), self);   // REG_SZ with its terminating NUL
    // The user's value is quoted because it is a command line, while the machine-wide one is the
    // bare path.
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), std::wstring(L"\"") + self + L"\"");
    std::ifstream entry(autostart);
    std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    std::string selfPath;
    // Narrowing character by character undoes only ASCII, so the test program's own path must be
    // plain ASCII.
    for (wchar_t c : std::wstring(self)) selfPath.push_back(static_cast<char>(c));
    // The line breaks on both sides make this a match of a whole line: the path stands in Exec
    // without quotes or arguments.
    EXPECT_NE(std::string::npos, text.find("\nExec=" + selfPath + "\n")) << text;
    ASSERT_TRUE(CSystemOperate::StartupRun());   // again: replaced, not added
    EXPECT_EQ(RunValue(), self);
    EXPECT_TRUE(CSystemOperate::HasStartupRun());
    EXPECT_TRUE(CSystemOperate::DeleteStartupRun());
    EXPECT_EQ(RunValue(), L"<no value>");
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), L"<no value>");
    EXPECT_FALSE(std::ifstream(autostart).is_open());
    // A second removal finds no value and returns false, just as the first call did when there was
    // no key at all.
    EXPECT_FALSE(CSystemOperate::DeleteStartupRun());
    EXPECT_FALSE(CSystemOperate::HasStartupRun());
}

TEST_F(CSystemOperateTest, VersionsComeFromTheRegistry) {
    using Getter = bool (*)(wchar_t*);
    struct Case {
        const char* what;
        // Both getters are static and share one signature, so a plain function pointer runs them
        // through the same steps.
        Getter get;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Case cases[] = {
        {"browser", &CSystemOperate::GetIeVersion, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version"},
        {"flash", &CSystemOperate::GetFlashVersion, L"SOFTWARE\\Macromedia\\FlashPlayer", L"CurrentVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t out[CSystemOperate::kVersionChars] = L"untouched";
        // No key: false, and the buffer is left as it was.
        EXPECT_FALSE(c.get(out));
        EXPECT_STREQ(out, L"untouched");

        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The key alone decides the result. If it exists without the value, the call succeeds and
        // clears the buffer, while a missing key leaves the buffer alone.
        EXPECT_TRUE(c.get(out));   // key without the value: empty text
        EXPECT_STREQ(out, L"");

        // The size is passed separately from the text so that a value can be stored without its
        // NUL. "32.0" is written with 4 characters where the complete string has 5.
        auto set = [&](const std::wstring& text, DWORD bytes) {
            ASSERT_EQ(RegSetValueExW(key, c.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
                      ERROR_SUCCESS);
        };
        std::wstring version = L"11.0.22621.1";
        set(version, static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
        EXPECT_TRUE(c.get(out));
        EXPECT_EQ(std::wstring(out), version);

        // Longer than the buffer: cut to 31 characters, terminated.
        std::wstring longer(50, L'9');
        set(longer, static_cast<DWORD>((longer.size() + 1) * sizeof(wchar_t)));
        EXPECT_TRUE(c.get(out));
        EXPECT_EQ(std::wstring(out), std::wstring(31, L'9'));

        // Stored without its NUL: still terminated.
        set(L"32.0", 4 * sizeof(wchar_t));
        EXPECT_TRUE(c.get(out));
        EXPECT_EQ(std::wstring(out), L"32.0");
        RegCloseKey(key);
    }
}

TEST_F(CSystemOperateTest, KillProcessFromNameEndsEveryInstanceWhateverTheCase) {
    std::string name = UniqueName("JOVThirdLogin");
    std::string program = CopySleep(name);
    // A second program with another name runs alongside, to show that only matching processes are
    // ended.
    std::string bystander = CopySleep(UniqueName("Bystander"));
    HANDLE first = Start(program, "30");
    HANDLE second = Start(program, "30");
    HANDLE other = Start(bystander, "30");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(other, nullptr);

    std::wstring mixed = Wide(name) + L".EXE";
    // The two loops alternate the case, turning "JOVThirdLogin" into "jOvThIrDlOgIn". The added
    // ".EXE" isn't part of the file's name, so the match has to ignore both the case and that
    // extension.
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<wchar_t>(std::towlower(mixed[i]));
    for (size_t i = 1; i < mixed.size(); i += 2) mixed[i] = static_cast<wchar_t>(std::towupper(mixed[i]));
    EXPECT_TRUE(CSystemOperate::KillProcessFromName(mixed.c_str()));

    for (HANDLE process : {first, second}) {
        // The programs would sleep for 30 seconds. Ending within 10 shows that the call did it,
        // which the exit code of 0 alone could not, since sleep also returns 0 when it finishes.
        EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeProcess(process, &code));
        EXPECT_EQ(code, 0u);
        CloseHandle(process);
    }
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The bystander was meant to survive, so the test has to end it itself.
    TerminateProcess(other, 1);
    WaitForSingleObject(other, 10000);
    CloseHandle(other);

    // Nothing left of that name is no failure; no name is.
    EXPECT_TRUE(CSystemOperate::KillProcessFromName(mixed.c_str()));
    EXPECT_FALSE(CSystemOperate::KillProcessFromName(nullptr));
}

TEST_F(CSystemOperateTest, KillProcessFromNameLeavesOtherUsersProcessesAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    // mkdtemp makes the folder accessible to its owner only. The other user needs access to
    // execute the copy in it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    std::string name = UniqueName("JOVThirdLogin");
    std::string program = CopySleep(name);
    int started[2];
    // The close-on-exec flag turns the pipe into a start signal: the child's write end closes at
    // the moment execl succeeds. Without that wait, the search by name could run while the child
    // is still a copy of the test program.
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the child no longer has the right to do
        // it. The child leaves through _exit so that it doesn't run the test program's own exit
        // handling.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::execl(program.c_str(), program.c_str(), "30", nullptr);
        ::_exit(98);
    }
    ASSERT_GT(pid, 0);
    ::close(started[1]);
    char byte;
    // The read returns 0 only when no write end is left, which is why the parent closes its own
    // before this.
    EXPECT_EQ(::read(started[0], &byte, 1), 0);   // closed once the program runs
    ::close(started[0]);

    // Leaving the foreign process alone isn't reported as a failure: the result is still true.
    EXPECT_TRUE(CSystemOperate::KillProcessFromName(Wide(name).c_str()));
    int status = 0;
    // With WNOHANG, 0 means the child is still running. If it had ended, its process id would be
    // returned.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the other user's process was ended";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

TEST_F(CSystemOperateTest, RunExecuteReportsWhetherTheStartHappened) {
    // A program that writes its two arguments into the FIFO named by the last.
    std::string program = dir_ + "/JOVClearCache";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$3\"\n";
    }
    ::chmod(program.c_str(), 0755);
    std::string fifo = dir_ + "/fifo";
    // A FIFO lets the test wait for the program's output without guessing how long the start
    // takes. The script blocks on opening it until the test has the reading end open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The quoted pair must arrive as one argument. The script prints its first two arguments
    // joined by "|", and the third tells it where to write.
    std::wstring params = L"Q7gamesClient \"two words\" \"" + Wide(fifo) + L"\"";
    // The file on disk has no extension, so the start succeeds only if ".exe" is dropped from the
    // name.
    EXPECT_TRUE(CSystemOperate::RunExecute(nullptr, (Wide(program) + L".exe").c_str(), params.c_str()));

    // Without O_NONBLOCK this open would hang forever if the script had never started.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The remaining time is worked out anew on each pass, so all waits together stay within
        // ten seconds.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of 0 counts as the end only once something has arrived, because a FIFO that no
        // writer has opened yet also reads as 0.
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 && !got.empty()) break;
        else if (n < 0 && errno != EAGAIN) break;
    }
    ::close(fd);
    EXPECT_EQ(got, "Q7gamesClient|two words");

    // A program that doesn't exist, parameters with an unclosed quotation mark and a null file
    // name each make the call return false.
    EXPECT_FALSE(CSystemOperate::RunExecute(nullptr, Wide(dir_ + "/JOVCCatchScreen.exe").c_str(), L""));
    EXPECT_FALSE(CSystemOperate::RunExecute(nullptr, Wide(program).c_str(), L"\"unbalanced"));
    EXPECT_FALSE(CSystemOperate::RunExecute(nullptr, nullptr, nullptr));
    EXPECT_TRUE(CSystemOperate::RunExecute(nullptr, L"https://127.0.0.1/pay", nullptr));
    std::ifstream log(dir_ + "/opened.log");
    std::stringstream opened;
    opened << log.rdbuf();
    // The log has one line of target and parameters separated by a tab, the latter empty for null.
    // The programs started above don't appear in it.
    EXPECT_EQ(opened.str(), "https://127.0.0.1/pay\t\n");
}

TEST_F(CSystemOperateTest, IpAddressIsDottedDecimalWhenFound) {
    EXPECT_FALSE(CSystemOperate::GetIPAddress(nullptr));
    wchar_t out[32] = L"untouched";
    // Whether the host name resolves to an IPv4 address depends on the machine, so a missing one
    // skips the test and doesn't fail it.
    if (!CSystemOperate::GetIPAddress(out)) GTEST_SKIP() << "the host name has no IPv4 address here";
    std::string text;
    for (const wchar_t* p = out; *p; ++p) text.push_back(static_cast<char>(*p));
    in_addr address{};
    // inet_pton accepts nothing but four decimal numbers with dots and returns 1 only for those,
    // so leftover or appended text would be noticed.
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &address), 1) << text;
}

}  // namespace
