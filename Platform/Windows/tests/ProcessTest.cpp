// Processes: command-line splitting, CreateProcessW, waits and exit codes,
// OpenProcess rights, TerminateProcess, reaping and /proc snapshots.
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

using namespace shelltest;

namespace {

// Runs the Win32 process calls against real child processes and checks the results, error codes
// and rights they give. Command-line splitting comes first and needs no child: a table of lines,
// then names quoted and split back. The later tests mostly put the peer program's quoted path in a
// line, start it, and pick what it does by its first argument, such as exit, hold or record. A
// child told to hold has to be ended by its test, and a FIFO has to exist before the child that
// writes to it starts. The snapshot tests look for this process and a child by id in the process
// list.
std::wstring Quoted(const std::string& path) { return L"\"" + Wide(path) + L"\""; }

// ---- CommandLineToArgvW ---------------------------------------------------------

struct SplitCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as googletest demands.
    const char* name;
    const wchar_t* line;
    // Expected items in order, the program's name first.
    std::vector<std::wstring> items;
};

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

// Splits the case's line, copies the result into a vector and compares that with the expected
// list, so a mismatch prints both lists whole.
TEST_P(CommandLineSplit, GivesTheItemsWindowsGives) {
    const SplitCase& c = GetParam();
    int count = -1;
    LPWSTR* argv = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(argv, nullptr);
    // Copied before LocalFree, which releases the pointer array and the strings together; the
    // comparison below must not touch argv any more.
    std::vector<std::wstring> items(argv, argv + count);
    // The array ends with a null pointer one place after the last item, like the argv of main, so
    // it can be walked without the count.
    EXPECT_EQ(argv[count], nullptr);
    LocalFree(argv);
    EXPECT_EQ(items, c.items);
}

// The program's name and the arguments follow different rules. In the name a backslash is plain,
// so two before the closing quote stay two. In an argument, backslashes before a quote are halved:
// an even number leaves the quote to open or close, an odd number makes it a literal quote. Thus
// a\\"b c" gives a\b c, and a\\\"b gives a\"b. Inside quotes, a doubled quote stands for one
// literal quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplit,
    ::testing::Values(
        SplitCase{"Plain", L"prog a b", {L"prog", L"a", L"b"}},
        SplitCase{"BlanksAndTabs", L"prog \t a\t\tb  ", {L"prog", L"a", L"b"}},
        SplitCase{"QuotedProgramWithBlank", L"\"C:\\Program Files\\x.exe\" -y", {L"C:\\Program Files\\x.exe", L"-y"}},
        SplitCase{"ProgramBackslashesArePlain", L"\"a\\\\\" b", {L"a\\\\", L"b"}},
        SplitCase{"QuotedArgument", L"p \"a b\" c", {L"p", L"a b", L"c"}},
        SplitCase{"QuotesInsideAWord", L"p ab\"c d\"e", {L"p", L"abc de"}},
        SplitCase{"EscapedQuote", L"p a\\\"b", {L"p", L"a\"b"}},
        SplitCase{"EvenBackslashesBeforeQuote", L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        SplitCase{"OddBackslashesBeforeQuote", L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        SplitCase{"BackslashesNotBeforeQuote", L"p C:\\dir\\\\x", {L"p", L"C:\\dir\\\\x"}},
        SplitCase{"DoubledQuoteInsideQuotes", L"p \"a\"\"b\"", {L"p", L"a\"b"}},
        SplitCase{"EmptyQuotedArgument", L"p \"\" x", {L"p", L"", L"x"}},
        SplitCase{"GameArguments", L"\"/g/game.exe\" port_id=-5 action_id=ab language=en ",
                  {L"/g/game.exe", L"port_id=-5", L"action_id=ab", L"language=en"}},
        // Names here may hold a quote: doubled inside the program's quotes.
        SplitCase{"DoubledQuoteInTheProgram", L"\"/a/\u00fcn \"\"x\"\"/p\" --UrlParam %1",
                  {L"/a/\u00fcn \"x\"/p", L"--UrlParam", L"%1"}},
        SplitCase{"EmptyQuotedProgram", L"\"\" x", {L"", L"x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line leaves a quote open: the program's, an argument's, one after two backslashes (which
// make one plain backslash and leave the quote active), and one where the doubled quote in the
// middle is literal and closes nothing.
TEST(CommandLine, UnbalancedQuotesFailWithInvalidParameter) {
    for (const wchar_t* line : {L"\"prog a b", L"prog \"a b", L"prog a\\\\\"b", L"p \"a\"\"b"}) {
        // Cleared on each pass, or the same error left by the pass before would satisfy the check.
        SetLastError(0);
        int count = -1;
        EXPECT_EQ(CommandLineToArgvW(line, &count), nullptr) << Narrow(line);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << Narrow(line);
    }
}

// What the writers of command lines quote comes back as it was.
TEST(CommandLine, QuotedProgramsAndArgumentsSplitBackUnchanged) {
    // Each name goes in twice because the program and argument positions need different quoting.
    // The name ending in a backslash is the hard one: as an argument, that backslash would escape
    // the closing quote unless the writer doubles it.
    for (const wchar_t* name : {L"/opt/jov/JOVService", L"/home/p/My Games/\u00fcn\u00ef \"x\"/JOVService",
                                L"C:\\Program Files\\x.exe", L"/a/\"", L"\"", L"/a b\\"}) {
        // The trailing -y shows where the second name ended: if its closing quote were lost, -y
        // would join it and the count would not be 3.
        const std::wstring line = JovQuoteCommandLineProgram(name) + L" " + JovQuoteCommandLineArgument(name) + L" -y";
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(nullptr, argv) << Narrow(line.c_str());
        // Stops here on a wrong count, since argv[1] is read below.
        ASSERT_EQ(3, count) << Narrow(line.c_str());
        EXPECT_EQ(std::wstring(name), argv[0]);
        EXPECT_EQ(std::wstring(name), argv[1]);
        LocalFree(argv);
    }
}

// With no text to split, the result is a single item: the running program's path, the same one
// GetModuleFileNameW gives for a null module.
TEST(CommandLine, EmptyLineGivesTheRunningProgram) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(L"", &count);
    ASSERT_NE(argv, nullptr);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(argv[0], self);
    LocalFree(argv);
}

// ---- CreateProcessW -------------------------------------------------------------------

class ProcessTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so the files made here are not shared between tests.
    TempDir dir_;
    // Helper program started as the child; its first argument selects its behaviour.
    std::string peer_ = PeerPath();
};

// Uses two children so that both states can be seen: one still runs while its code is asked for,
// the other ends by itself with 7.
TEST_F(ProcessTest, ExitCodeIsStillActiveThenTheProgramsOwn) {
    HANDLE running = Start(Quoted(peer_) + L" hold 30");
    HANDLE done = Start(Quoted(peer_) + L" exit 7");
    ASSERT_NE(running, nullptr);
    ASSERT_NE(done, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(running, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A short wait on a live child must time out and leave it running; it is ended further down.
    EXPECT_EQ(WaitForSingleObject(running, 20), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(done, &code));
    EXPECT_EQ(code, 7u);

    // The variable still holds 7 from the other child, so reading 0 afterwards proves that the
    // call stored the code given here.
    ASSERT_TRUE(TerminateProcess(running, 0));
    EXPECT_EQ(WaitForSingleObject(running, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(running, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(running);
    CloseHandle(done);
}

// The child writes its working folder and its arguments to a FIFO, and the test compares that
// record with what the command line should split into.
TEST_F(ProcessTest, ArgumentsWorkingFolderAndQuotedProgramPathReachTheChild) {
    // A program folder with a blank, as "Program Files" has.
    std::string folder = dir_ / "my programs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string program = CopyPeer(folder, "child");
    std::string fifo = dir_ / "record";
    // Made before the child starts, because the child gets only its path and writes to it.
    MakeFifo(fifo);
    // After the C++ escapes, the tail reads "a b" c\"d "" e\\"f g". It splits into four items: a
    // b, then c"d, then an empty one, then e\f g.
    std::wstring line = Quoted(program) + L" record " + Quoted(fifo) + L" \"a b\" c\\\"d \"\" e\\\\\"f g\"";
    std::wstring work = Wide(dir_.Path());
    HANDLE process = Start(line, work.c_str());
    ASSERT_NE(process, nullptr) << GetLastError();
    // Read before waiting for the child: opening a FIFO for writing normally blocks until a reader
    // opens it, so a wait placed first could run out.
    auto record = ReadFifo(fifo, 10000);
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> items = SplitNul(*record);
    // The record starts with the working folder; the program's path follows as the child's own
    // first argument.
    std::vector<std::string> expected = {dir_.Path(), program, "record", fifo, "a b", "c\"d", "", "e\\f g"};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// Runs one program named in five ways. The exit code 3 shows in each case that the copied peer was
// found and got its arguments.
TEST_F(ProcessTest, ApplicationNameAndBackslashPathsAndExeSuffixFindTheProgram) {
    std::string program = CopyPeer(dir_.Path(), "JovChild");
    struct Case {
        const char* what;
        std::wstring application;   // empty: none
        std::wstring line;
    };
    // Same folder written with backslashes, so /tmp/x becomes \tmp\x, as a caller using Windows
    // paths would pass it.
    std::wstring windowsPath = Wide(dir_.Path());
    for (wchar_t& c : windowsPath) {
        if (c == L'/') c = L'\\';
    }
    // Where an application name is given, the first word of the line is a dummy that names no
    // program; the program must come from the application name while the arguments still come from
    // the line.
    const Case cases[] = {
        {"application name", Wide(program), L"whatever exit 3"},
        {"backslashes", L"", L"\"" + windowsPath + L"\\JovChild\" exit 3"},
        {"exe suffix", L"", L"\"" + Wide(program) + L".exe\" exit 3"},
        {"exe suffix any case", L"", Wide(program) + L".EXE exit 3"},
        {"application name with exe", Wide(program) + L".exe", L"x exit 3"},
    };
    for (const Case& c : cases) {
        // CreateProcessW takes a writable buffer for the line, and the case is const, so a copy is
        // passed.
        std::wstring line = c.line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // An empty application name is turned into null, which tells the call to take the program
        // from the line.
        ASSERT_TRUE(CreateProcessW(c.application.empty() ? nullptr : c.application.c_str(), line.data(), nullptr,
                                   nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            << c.what << " error " << GetLastError();
        // Waits on the thread handle on purpose: it must be signalled at the child's end just as
        // the process handle is, since callers may hold either.
        EXPECT_EQ(WaitForSingleObject(info.hThread, 10000), WAIT_OBJECT_0) << c.what;
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_EQ(code, 3u) << c.what;
        EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

// Each case breaks one thing and names the error expected for it. The null startup argument is
// accepted, so it is not what makes these calls fail.
TEST_F(ProcessTest, FailuresGiveTheWindowsErrors) {
    std::string text = dir_ / "notes.txt";
    // Mode 0644 has no execute bit for anyone, so starting the file is refused even when the tests
    // run as root.
    WriteFile(text, "hello", 0644);
    struct Case {
        const char* what;
        std::wstring line;
        const wchar_t* workingDir;
        DWORD error;
    };
    // Kept in a variable because the case below stores only a pointer to its characters; a
    // temporary would be gone by the time the loop runs.
    std::wstring missingDir = Wide(dir_ / "missing");
    const Case cases[] = {
        {"missing program", Quoted(dir_ / "nothing-here") + L" x", nullptr, ERROR_FILE_NOT_FOUND},
        {"missing program.exe", Quoted(dir_ / "nothing-here.exe"), nullptr, ERROR_FILE_NOT_FOUND},
        {"not executable", Quoted(text), nullptr, ERROR_ACCESS_DENIED},
        {"unbalanced program quote", L"\"" + Wide(peer_) + L" exit 0", nullptr, ERROR_INVALID_PARAMETER},
        {"unbalanced argument quote", Quoted(peer_) + L" exit \"0", nullptr, ERROR_INVALID_PARAMETER},
        {"empty line", L"", nullptr, ERROR_INVALID_PARAMETER},
        {"bad working folder", Quoted(peer_) + L" exit 0", missingDir.c_str(), ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        std::wstring line = c.line;
        PROCESS_INFORMATION info{};
        SetLastError(0);
        EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, c.workingDir, nullptr,
                                    &info))
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // No line and no place for the result. The last case above left ERROR_DIRECTORY, so the error
    // read next must come from this call.
    EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, EnvironmentBlockReplacesOurs) {
    std::string fifo = dir_ / "record";
    MakeFifo(fifo);
    // The child prints only its arguments, so pass the variable through a
    // shell that expands it into one.
    std::wstring line = L"/bin/sh -c \"exec \\\"$PEER\\\" record \\\"$FIFO\\\" \\\"$MARK\\\"\"";
    // The terminators are added as single characters, because a literal with \0 inside would be
    // cut there when appended. Each NAME=value entry ends with one, and one more ends the block.
    std::wstring block = L"PEER=" + Wide(peer_) + L'\0' + L"FIFO=" + Wide(fifo) + L'\0' + L"MARK=from-block" +
                         L'\0' + L'\0';
    PROCESS_INFORMATION info{};
    // The flag says that the block holds wide characters; without it, Windows takes the block as
    // narrow text.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               block.data(), nullptr, nullptr, &info))
        << GetLastError();
    auto record = ReadFifo(fifo, 10000);
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> items = SplitNul(*record);
    ASSERT_FALSE(items.empty());
    // The shell puts the value of MARK last on the peer's line, so the last item shows what the
    // child found in its environment. Because the shell uses exec, the handle waited for below
    // belongs to the peer itself.
    EXPECT_EQ(items.back(), "from-block");
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

// Starts two children that exit at once, keeps one handle and closes the other, then checks that
// neither id is left in the process table.
TEST_F(ProcessTest, ChildrenAreReapedWhetherOrNotTheHandleIsKept) {
    DWORD kept = 0;
    DWORD dropped = 0;
    HANDLE process = Start(Quoted(peer_) + L" exit 0", nullptr, &kept);
    HANDLE other = Start(Quoted(peer_) + L" exit 0", nullptr, &dropped);
    ASSERT_NE(process, nullptr);
    ASSERT_NE(other, nullptr);
    // Closing the handle neither ends the child nor frees the platform from reaping it. Nothing is
    // left to wait on, so its id is polled below.
    CloseHandle(other);
    ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    // The wait ends only once the child is reaped: no zombie is left.
    EXPECT_FALSE(Exists("/proc/" + std::to_string(kept)));
    EXPECT_TRUE(WaitGone(dropped, 10000));
    CloseHandle(process);
}

// Checks both wait modes on one set: the process is signalled first, and the event only when the
// test sets it.
TEST_F(ProcessTest, WaitForMultipleObjectsMixesProcessesAndEvents) {
    // Manual reset, initially unset: it stays signalled once set, and a wait does not use it up.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE process = Start(Quoted(peer_) + L" exit 5");
    ASSERT_NE(process, nullptr);
    HANDLE handles[] = {event, process};
    // Waiting for any one returns the index of the signalled handle, here 1 for the process.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), WAIT_OBJECT_0 + 1);
    // The process has ended, but the event is still unset, so waiting for all must time out.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 20), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
    CloseHandle(event);
}

TEST_F(ProcessTest, HandlesAreNotInheritedUnlessAsked) {
    // A pipe without close-on-exec: the child must not keep its write end,
    // or the read below would never see the end of the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    HANDLE process = Start(Quoted(peer_) + L" hold 30");
    ASSERT_NE(process, nullptr);
    ::close(fds[1]);
    char byte;
    // A result of 0 means that no write end is open anywhere. The child is still holding at this
    // point, so its exit cannot be what closed the pipe; a leaked descriptor would block this read
    // until the child ended.
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// ---- OpenProcess / TerminateProcess -----------------------------------------------------

TEST_F(ProcessTest, OpenProcessSharesTheChildsStateAndChecksRights) {
    DWORD pid = 0;
    HANDLE process = Start(Quoted(peer_) + L" hold 30", nullptr, &pid);
    ASSERT_NE(process, nullptr);
    // The two handles carry separate rights: this one may wait and read the exit code, the next
    // may only end the process. Each is then tried on what it lacks.
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
    HANDLE terminate = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(query, nullptr);
    ASSERT_NE(terminate, nullptr);

    EXPECT_FALSE(TerminateProcess(query, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(terminate, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Ended through one handle, then waited for through the second and read through the second and
    // the first: 42 on both shows that the state belongs to the process, not to the handle.
    ASSERT_TRUE(TerminateProcess(terminate, 42));
    EXPECT_EQ(WaitForSingleObject(query, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(query, &code));
    EXPECT_EQ(code, 42u);
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 42u);
    // Ending an ended process is no error.
    EXPECT_TRUE(TerminateProcess(terminate, 1));
    for (HANDLE h : {process, query, terminate}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ProcessTest, OpenProcessOfNoProcessFails) {
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // As a number this is 2147483632, far above the largest process id Linux gives out, so no
    // process can have it.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0x7ffffff0u), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(TerminateProcess(nullptr, 0));
    DWORD code = 0;
    // A handle value that was not given out must make the call fail, not be followed as a pointer.
    EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x12345), &code));
}

TEST_F(ProcessTest, AProcessNotStartedHereCanBeWaitedForAndEnded) {
    // A child of ours that the platform did not start: followed by id only.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                                 static_cast<DWORD>(pid));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The event is never set; it is there so that a process known only by its id is also tried in
    // a mixed wait.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {event, process};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(process, 9));
    // Index 1 is the process; the unset event at 0 must not be reported.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 9u);
    int status = 0;
    // Getting the id back proves that the platform left this child unreaped. The waits above
    // therefore succeeded while it was an ended process still waiting for its parent.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    CloseHandle(process);
    CloseHandle(event);
}

TEST_F(ProcessTest, AnotherUsersProcessCannotBeOpenedToEndIt) {
    // Only root may change to another user id, so an ordinary run has no such process to offer.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    // The other user needs search permission on the folder to start the copy inside it.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    std::string program = CopyPeer(dir_.Path(), "foreign");
    // The pipe closes when the child has changed user and started the program.
    int started[2];
    // Close-on-exec closes the child's write end at the moment execl succeeds; leaving through
    // _exit closes it too, so the read below cannot hang on a failed start.
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first: after setuid has given up root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::execl(program.c_str(), program.c_str(), "hold", "30", nullptr);
        ::_exit(98);
    }
    ASSERT_GT(pid, 0);
    ::close(started[1]);
    char byte;
    // Waits until the child is past its change of user. Opened earlier, it would still belong to
    // root and the refusal below would not be tested.
    EXPECT_EQ(::read(started[0], &byte, 1), 0);
    ::close(started[0]);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Only ending the process is refused; a handle just for waiting is given.
    HANDLE watch = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    EXPECT_NE(watch, nullptr);
    if (watch) CloseHandle(watch);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// ---- snapshots ----------------------------------------------------------------------------

std::vector<PROCESSENTRY32W> Snapshot() {
    std::vector<PROCESSENTRY32W> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line leaves with an empty list.
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    if (snapshot == INVALID_HANDLE_VALUE) return entries;
    PROCESSENTRY32W entry{};
    // Must be set before the first call, which refuses an entry whose size is too small.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        entries.push_back(entry);
    }
    // Tells the normal end of the list from a failure halfway; read before CloseHandle, which
    // could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    return entries;
}

TEST_F(ProcessTest, SnapshotListsProcessesByExecutableFileName) {
    std::string name = UniqueName("Snap.Child");
    std::string program = CopyPeer(dir_.Path(), name);
    DWORD pid = 0;
    HANDLE process = Start(Quoted(program) + L" hold 30", nullptr, &pid);
    ASSERT_NE(process, nullptr);

    char self[PATH_MAX] = {};
    // readlink adds no terminator. The zeroed buffer and the size less one leave a zero at the
    // end, which the search for the last slash relies on.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string selfName = std::string(self, static_cast<size_t>(n)).substr(std::string(self).rfind('/') + 1);
    // The checks in the loop run only for entries that are found, so these flags keep a missing
    // entry from passing unnoticed.
    bool sawSelf = false;
    bool sawChild = false;
    for (const auto& entry : Snapshot()) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            sawSelf = true;
            EXPECT_EQ(Narrow(entry.szExeFile), selfName);
            EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(::getppid()));
            EXPECT_GE(entry.cntThreads, 1u);
        }
        if (entry.th32ProcessID == pid) {
            sawChild = true;
            // The whole file name, longer than the kernel's 15-character command name.
            EXPECT_EQ(Narrow(entry.szExeFile), name);
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
        }
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_TRUE(sawChild);

    TerminateProcess(process, 0);
    // The second snapshot is worth taking only after the end is certain, so a failed wait stops
    // the test.
    ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    for (const auto& entry : Snapshot()) EXPECT_NE(entry.th32ProcessID, pid) << "ended process still listed";
    CloseHandle(process);
}

TEST(Snapshot, RefusesShortEntriesAndOtherKinds) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // Smaller than the structure, as if the caller had been built with another layout; the call
    // must refuse it and not write past what the caller declared.
    entry.dwSize = 8;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    CloseHandle(snapshot);
    // Failure here is INVALID_HANDLE_VALUE, not null, so a null check would miss it.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
