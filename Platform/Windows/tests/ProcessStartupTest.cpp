// Start-up calls of a client program: the command line, the environment,
// loading libraries, GDI+ start-up, the wWinMain entry and path text.
#include <windows.h>

#include <Shlwapi.h>
#include <gdiplus.h>

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shelltest::Narrow;
using shelltest::Wide;

// Takes the folder from the /proc/self/exe link, so the current folder plays no part. readlink
// adds no NUL, so its returned length bounds the string; a failed read (-1) gives an empty path,
// and the result is then empty too.
std::string TestBinDir() {
    char self[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/'));
}

// Reads the arguments as the kernel holds them, each ended by a NUL, so the expected list does not
// come from GetCommandLineW, the call under test.
std::vector<std::wstring> ProcArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::wstring> out;
    for (const std::string& item : shelltest::SplitNul(ss.str())) out.push_back(Wide(item));
    return out;
}

// ---- GetCommandLineW ------------------------------------------------------------

TEST(CommandLine, SplitsBackIntoTheRealArgumentsAndStaysPut) {
    LPWSTR line = GetCommandLineW();
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(line, GetCommandLineW()) << "built once, same pointer for the process's life";
    int count = 0;
    LPWSTR* items = CommandLineToArgvW(line, &count);
    ASSERT_NE(nullptr, items);
    // The strings are copied before LocalFree, because the pointer array and the text it points to
    // go away with that one block.
    std::vector<std::wstring> got(items, items + count);
    LocalFree(items);
    EXPECT_EQ(ProcArguments(), got);
}

// ---- environment --------------------------------------------------------------------

TEST(Environment, GetFollowsWindowsReturnConventions) {
    shelltest::ScopedEnv restore("JOV_P12_VAR", nullptr);
    wchar_t buffer[8];
    // The last error is cleared first, so the code checked below must have been set by this call
    // and not left by an earlier one.
    SetLastError(0);
    EXPECT_EQ(0u, GetEnvironmentVariableW(L"JOV_P12_VAR", buffer, 8));
    EXPECT_EQ(ERROR_ENVVAR_NOT_FOUND, GetLastError());

    ASSERT_TRUE(SetEnvironmentVariableW(L"JOV_P12_VAR", L"abc\u00E9"));
    // The return value counts characters without the NUL: abc plus U+00E9 is 4, although that last
    // letter takes two bytes in UTF-8.
    EXPECT_EQ(4u, GetEnvironmentVariableW(L"JOV_P12_VAR", buffer, 8));
    EXPECT_STREQ(L"abc\u00E9", buffer);
    EXPECT_EQ(4u, GetEnvironmentVariableW(L"JOV_P12_VAR", buffer, 5)) << "exactly fits with its NUL";
    // A marker: it must survive the next call, which shows that a buffer of 4, one short of the 5
    // needed, is left unwritten at its start.
    buffer[0] = L'#';
    EXPECT_EQ(5u, GetEnvironmentVariableW(L"JOV_P12_VAR", buffer, 4)) << "too small: size needed with NUL";
    EXPECT_EQ(L'#', buffer[0]);
    // A null buffer of size 0 is the usual way to ask for the size: 4 characters and the NUL make
    // 5.
    EXPECT_EQ(5u, GetEnvironmentVariableW(L"JOV_P12_VAR", nullptr, 0));

    ASSERT_TRUE(SetEnvironmentVariableW(L"JOV_P12_VAR", L""));
    // A return of 0 means either empty or missing, and only the last error tells them apart. It
    // starts as "not found" here, so the test passes only if the call itself resets it to success.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(0u, GetEnvironmentVariableW(L"JOV_P12_VAR", buffer, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << "an empty value is not a missing one";

    // A null value deletes the variable, unlike the empty string above. getenv confirms that the C
    // library's environment changed as well.
    ASSERT_TRUE(SetEnvironmentVariableW(L"JOV_P12_VAR", nullptr));
    EXPECT_EQ(nullptr, std::getenv("JOV_P12_VAR"));
    // An empty name cannot be stored, and a name holding '=' would be ambiguous in a NAME=value
    // entry.
    for (const wchar_t* bad : {L"", L"A=B"}) {
        SetLastError(0);
        EXPECT_FALSE(SetEnvironmentVariableW(bad, L"x"));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
    EXPECT_FALSE(SetEnvironmentVariableW(nullptr, L"x"));
}

// ---- libraries ------------------------------------------------------------------------

TEST(Libraries, LoadFindCallAndFree) {
    HMODULE module = LoadLibraryW(L"PlatformWindowsLoadProbe.dll");
    ASSERT_NE(nullptr, module) << GetLastError();
    HMODULE byName = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, L"PlatformWindowsLoadProbe.dll", &byName));
    EXPECT_EQ(module, byName) << "the same handle as the resource calls use";

    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "JovLoadProbeAnswer")));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    // A data export gives the address of the variable, so it is read through the pointer rather
    // than called. Using byName here shows that the looked-up handle serves for exports too.
    auto* value = reinterpret_cast<int*>(GetProcAddress(byName, "JovLoadProbeValue"));
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(5, *value);
    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddress(module, "NoSuchExport"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    // Windows passes an ordinal as a small integer in place of the name pointer, so 1 must be
    // recognised as such and never read as text.
    EXPECT_EQ(nullptr, GetProcAddress(module, reinterpret_cast<LPCSTR>(1))) << "no ordinals";
    // dlsym on a library handle also searches the libraries it depends on, so getpid would be
    // found there unless the result is checked against the module itself.
    EXPECT_EQ(nullptr, GetProcAddress(module, "getpid")) << "a dependency's export is not the module's";

    // Other spellings of the same library count references on the same module.
    std::wstring withPath = Wide(TestBinDir()) + L"\\PlatformWindowsLoadProbe.dll";
    // With the first load these two make three references. Two frees leave one, the third drops
    // it, and the fourth must fail; the GetModuleHandleExW lookups are expected to add none to
    // this count.
    EXPECT_EQ(module, LoadLibraryW(withPath.c_str()));
    EXPECT_EQ(module, LoadLibraryW(L"PlatformWindowsLoadProbe"));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(GetModuleHandleExW(0, L"PlatformWindowsLoadProbe.dll", &byName)) << "one reference left";
    EXPECT_TRUE(FreeLibrary(module));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

// C linkage keeps the name unmangled, so the test below can look it up by its plain text.
extern "C" __attribute__((visibility("default"))) int JovExecutableExport() { return 7; }

TEST(Libraries, MissingLibrariesAndTheExecutable) {
    // The names cover a .dll suffix, a bare upper-case name, an absolute path and a .so suffix;
    // each must end in the same error.
    for (const wchar_t* name : {L"Riched20.dll", L"RICHED20", L"/no/such/folder/x.dll", L"NoSuch.so"}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryW(name)) << name;
        EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError()) << name;
    }
    // The executable's own exports, and only those: the C library's getpid
    // is not the executable's.
    for (HMODULE exe : {HMODULE(nullptr), GetModuleHandleW(nullptr)}) {
        auto exported = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(exe, "JovExecutableExport")));
        ASSERT_NE(nullptr, exported);
        EXPECT_EQ(7, exported());
    }
    for (HMODULE exe : {HMODULE(nullptr), GetModuleHandleW(nullptr)}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, GetProcAddress(exe, "getpid"));
        EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    }
    SetLastError(0);
    // A handle that belongs to no module reports the module as missing, whereas a valid module
    // without the export reports the procedure as missing, as in the loop above.
    EXPECT_EQ(nullptr, GetProcAddress(reinterpret_cast<HMODULE>(0x10), "getpid"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    // The executable's handle can be freed with success even though no LoadLibraryW call here
    // returned it.
    EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

// ---- GDI+ ---------------------------------------------------------------------------------

TEST(GdiplusStartup, CountsLiveStartupsAndChecksArguments) {
    using namespace Gdiplus;
    GdiplusStartupInput input;
    EXPECT_EQ(1u, input.GdiplusVersion);
    ULONG_PTR first = 0, second = 0;
    ASSERT_EQ(Ok, GdiplusStartup(&first, &input, nullptr));
    ASSERT_EQ(Ok, GdiplusStartup(&second, &input, nullptr));
    EXPECT_NE(0u, first);
    EXPECT_NE(first, second);
    // The count covers the whole process, so the exact numbers hold only while no other start-up
    // is live. Each test that starts GDI+ must shut it down again.
    EXPECT_EQ(2, JovGdiplusStartupCount());
    GdiplusShutdown(first);
    GdiplusShutdown(first);   // no longer live: nothing happens
    GdiplusShutdown(12345);   // never given
    EXPECT_EQ(1, JovGdiplusStartupCount());
    GdiplusShutdown(second);
    EXPECT_EQ(0, JovGdiplusStartupCount());

    ULONG_PTR token = 0;
    EXPECT_EQ(InvalidParameter, GdiplusStartup(nullptr, &input, nullptr));
    EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, nullptr, nullptr));
    GdiplusStartupInput newer;
    newer.GdiplusVersion = 2;
    EXPECT_EQ(UnsupportedGdiplusVersion, GdiplusStartup(&token, &newer, nullptr));
    // The second argument suppresses the background thread. The caller then has to run the
    // notification hooks itself, so a start-up without an output structure to receive them is
    // refused.
    GdiplusStartupInput noThread(nullptr, TRUE);
    EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, &noThread, nullptr));
    GdiplusStartupOutput output;
    ASSERT_EQ(Ok, GdiplusStartup(&token, &noThread, &output));
    ASSERT_NE(nullptr, output.NotificationHook);
    ULONG_PTR hookToken = 0;
    EXPECT_EQ(Ok, output.NotificationHook(&hookToken));
    output.NotificationUnhook(hookToken);
    // Still 1: the refused start-ups above left nothing counted, and the hook and unhook pair does
    // not change the count.
    EXPECT_EQ(1, JovGdiplusStartupCount());
    GdiplusShutdown(token);
    EXPECT_EQ(0, JovGdiplusStartupCount());
}

// ---- path text --------------------------------------------------------------------------

TEST(PathText, RemoveFileSpecKeepsRoots) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
        BOOL removed;
    } cases[] = {
        {L"C:\\a\\b.exe", L"C:\\a", TRUE}, {L"C:\\a", L"C:\\", TRUE},   {L"C:\\", L"C:\\", FALSE},
        {L"C:\\a\\", L"C:\\a", TRUE},      {L"C:b.exe", L"C:", TRUE},   {L"/a/b", L"/a", TRUE},
        {L"/a", L"/", TRUE},               {L"/", L"/", FALSE},         {L"b.exe", L"", TRUE},
        {L"", L"", FALSE},                 {L"a/b\\c", L"a/b", TRUE},   {L"\\a", L"\\", TRUE},
    };
    for (const Case& c : cases) {
        wchar_t buffer[MAX_PATH];
        // The call edits its argument in place, so the literal is copied to a writable buffer
        // first.
        std::wcscpy(buffer, c.in);
        EXPECT_EQ(c.removed, PathRemoveFileSpecW(buffer)) << c.in;
        EXPECT_STREQ(c.out, buffer) << c.in;
    }
    EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

TEST(PathText, FileExists) {
    shelltest::TempDir dir;
    shelltest::WriteFile(dir / "f.txt", "x");
    EXPECT_TRUE(PathFileExistsW(Wide(dir / "f.txt").c_str()));
    // A folder counts as existing, not just a regular file.
    EXPECT_TRUE(PathFileExistsW(Wide(dir.Path()).c_str()));
    EXPECT_FALSE(PathFileExistsW(Wide(dir / "none").c_str()));
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

// ---- wWinMain -------------------------------------------------------------------------------

std::string ShellQuote(const std::string& arg) {
    // Within single quotes the shell expands nothing, so only the quote itself needs care: close,
    // add an escaped quote, reopen. The text it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

TEST(WinMainEntry, GetsTheArgumentTextAfterTheProgram) {
    shelltest::TempDir dir;
    const std::string log = dir / "boxes.log";
    // Set before popen, because the child takes its copy of the environment when it starts.
    shelltest::ScopedEnv boxes("JOV_MESSAGEBOX_LOG", log);
    // Each item tests one quoting rule: blanks, an empty argument, inner quotes, and backslashes
    // in the middle, at the end, and at the end of an item that needs quotes.
    const std::vector<std::string> args = {"plain", "two words", "", "say \"hi\"", "back\\slash",
                                           "trail\\", "end space\\", "tab\there"};
    std::string command = ShellQuote(TestBinDir() + "/PlatformWinMainProbe");
    for (const auto& arg : args) command += " " + ShellQuote(arg);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The output has been read to its end by now, so the child cannot be stuck on a full pipe
    // while pclose waits for it.
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(7, WEXITSTATUS(status)) << "main returns what wWinMain returned";

    const std::string text = "plain \"two words\" \"\" \"say \\\"hi\\\"\" back\\slash trail\\ \"end space\\\\\" \"tab\there\"";
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Stops here if the three fixed lines are not all present, as the indexing below relies on
    // them.
    ASSERT_GE(lines.size(), 3u) << output;
    EXPECT_EQ("[" + text + "]", lines[0]);
    EXPECT_EQ(std::to_string(SW_SHOWDEFAULT), lines[1]);
    EXPECT_EQ("instances ok", lines[2]);
    // Everything quoted comes back as it was given ("tab\there" spans a line
    // of the output, so compare the rejoined rest).
    std::string rest;
    // The empty argument prints as an empty line, which getline keeps, so it still appears in the
    // rejoined text.
    for (size_t i = 3; i < lines.size(); ++i) rest += lines[i] + "\n";
    std::string expected;
    for (const auto& arg : args) expected += arg + "\n";
    EXPECT_EQ(expected, rest);
    // The child's message box reached the log.
    EXPECT_EQ("WinMainProbe\t" + text + "\n", shelltest::ReadFile(log));
}

TEST(WinMainEntry, QuotedProgramTokenAndNoArguments) {
    // A program path holding a blank arrives quoted; the text after it is empty.
    shelltest::TempDir dir;
    const std::string copy = dir / "my probe";
    // Mode 0755 gives the copy its execute permission, without which the shell could not run it.
    shelltest::WriteFile(copy, shelltest::ReadFile(TestBinDir() + "/PlatformWinMainProbe"), 0755);
    FILE* pipe = ::popen(ShellQuote(copy).c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // empty brackets must come first, and the later lines are not compared.
    EXPECT_EQ(0u, output.rfind("[]\n", 0)) << output;
}

}  // namespace
