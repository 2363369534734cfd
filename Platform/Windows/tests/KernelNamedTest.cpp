// Named events and mutexes as seen from one process: existence, sharing,
// name spelling and the runtime folder.
#include <windows.h>
#include <PlatformNotice.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Joins the process id, a count that rises with each call, and the tag, so neither another test
// nor another process running the same tests meets this name. In process 812 the first call with
// "event" gives KernelNamedTest-812-1-event. The widening copies char by char, so tags must stay
// plain ASCII.
std::wstring UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    std::string name = std::string("KernelNamedTest-") + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++counter) + "-" + tag;
    return std::wstring(name.begin(), name.end());
}

// Lets one test body run for events and mutexes alike. Both functions return straight from the API
// call, so the caller can still read the GetLastError value it left.
struct Kind {
    const char* what;
    std::function<HANDLE(LPCWSTR)> create;
    std::function<HANDLE(LPCWSTR)> open;
};

const Kind kKinds[] = {
    {"event", [](LPCWSTR n) { return CreateEventW(nullptr, TRUE, FALSE, n); },
     [](LPCWSTR n) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, n); }},
    {"mutex", [](LPCWSTR n) { return CreateMutexW(nullptr, FALSE, n); },
     [](LPCWSTR n) { return OpenMutexW(MUTEX_ALL_ACCESS, FALSE, n); }},
};

TEST(KernelNamed, ExistenceFollowsTheOpenHandles) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        std::wstring name = UniqueName(kind.what);
        // Cleared first, so the not-found code below can only come from the failed open.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(kind.open(name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

        SetLastError(ERROR_INVALID_DATA);  // must be overwritten
        HANDLE first = kind.create(name.c_str());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        // Creating an existing name succeeds with a further handle, and only the last error tells
        // the two cases apart. That handle counts as a user of the name and needs its own
        // CloseHandle.
        HANDLE second = kind.create(name.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        HANDLE opened = kind.open(name.c_str());
        ASSERT_NE(opened, nullptr);

        // The name lives while any handle does.
        CloseHandle(first);
        CloseHandle(second);
        // Only `opened` keeps the object alive here. A create that finds it shows that an opened
        // handle counts as much as a created one.
        HANDLE again = kind.create(name.c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(again);
        CloseHandle(opened);

        // With all four handles closed the name is gone, so the open fails and the next create
        // starts afresh, without ERROR_ALREADY_EXISTS.
        EXPECT_EQ(kind.open(name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        HANDLE fresh = kind.create(name.c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        CloseHandle(fresh);
    }
}

TEST(KernelNamed, HandlesOfOneNameShareOneEvent) {
    std::wstring name = UniqueName("shared-event");
    // Auto-reset and not set. The second create asks for manual-reset and set; both wishes must be
    // ignored, or the waits below would give other results.
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    // The existing event keeps its own kind and state.
    HANDLE b = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
    // SYNCHRONIZE is enough here, since this handle is only waited on.
    HANDLE c = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    // A timeout shows that the second create did not set the event. The SetEvent through b then
    // satisfies one wait through c and leaves nothing for a.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT) << "auto-reset: consumed through another handle";
    for (HANDLE h : {a, b, c}) CloseHandle(h);
}

TEST(KernelNamed, HandlesOfOneNameShareOneMutex) {
    std::wstring name = UniqueName("shared-mutex");
    HANDLE mine = CreateMutexW(nullptr, TRUE, name.c_str());
    // These start with values the checks below reject, so a thread that stored nothing could not
    // pass.
    DWORD otherWait = WAIT_FAILED;
    BOOL otherRelease = TRUE;
    DWORD otherCreateError = 0;
    std::thread([&] {
        // Another creator of an existing mutex does not become its owner.
        HANDLE theirs = CreateMutexW(nullptr, TRUE, name.c_str());
        // Read before ReleaseMutex, whose expected failure would replace the last error.
        otherCreateError = GetLastError();
        otherRelease = ReleaseMutex(theirs);
        // The mutex is owned by the main thread, which is blocked in join and cannot release it,
        // so this wait has to run into its 50 ms limit.
        otherWait = WaitForSingleObject(theirs, 50);
        CloseHandle(theirs);
    }).join();
    EXPECT_EQ(otherCreateError, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    // Ownership is per thread, not per handle.
    HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    // Creation gave this thread one level of ownership and this wait adds a second. Two releases,
    // through either handle, bring it to zero, and the third fails.
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mine));
    EXPECT_TRUE(ReleaseMutex(opened));
    EXPECT_FALSE(ReleaseMutex(mine));
    CloseHandle(mine);
    CloseHandle(opened);
}

TEST(KernelNamed, LocalAndGlobalPrefixesNameTheSameObject) {
    std::wstring bare = UniqueName("prefix");
    // Stays open through the loop, so each spelling has a living object to find. An open, unlike a
    // create, cannot pass by making a new one.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + bare).c_str());
    for (const std::wstring& spelling : {bare, L"Global\\" + bare, L"Local\\" + bare}) {
        HANDLE other = OpenEventW(EVENT_ALL_ACCESS, FALSE, spelling.c_str());
        EXPECT_NE(other, nullptr) << std::string(spelling.begin(), spelling.end());
        CloseHandle(other);
    }
    CloseHandle(event);
}

TEST(KernelNamed, DifferentSpellingsAreDifferentNames) {
    std::wstring base = UniqueName("spelling");
    // Pads to 259 characters (MAX_PATH is 260), so the letter added in the last pair makes a name
    // of exactly 260, the longest these tests expect to be accepted. The two names differ only in
    // that final character, so cutting them short would make them collide.
    std::wstring longName = base + std::wstring(MAX_PATH - base.size() - 1, L'x');
    // The second name of a pair is what a careless mapping to file names might make of the first:
    // an escape, a replaced character, folded case or a dropped accent. Each pair must still give
    // two objects.
    const std::pair<std::wstring, std::wstring> pairs[] = {
        {base + L"/a", base + L"%2fa"},   // escaping is not ambiguous
        {base + L"/a", base + L"_a"},
        {base + L"a", base + L"A"},       // names are case sensitive
        {base + L"\u00e4", base + L"%e4"},
        {base + L"\u00e4", base + L"a"},
        {base + L"\U0001F600", base + L"%u0001f600"},
        {base + L"..", base + L"."},
        {base + L"\\x", base + L"x"},     // only the leading prefixes are special
        {longName + L"a", longName + L"b"},  // long names are hashed
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(second.begin(), second.end()));
        HANDLE a = CreateEventW(nullptr, TRUE, FALSE, first.c_str());
        ASSERT_NE(a, nullptr);
        // Success, not ERROR_ALREADY_EXISTS, proves the name was new. For the second name it
        // proves that it did not land on the first one's object.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        HANDLE b = CreateEventW(nullptr, TRUE, FALSE, second.c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        // And each spelling finds its own object again.
        HANDLE again = CreateEventW(nullptr, TRUE, FALSE, first.c_str());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        // Must happen within the pass: several pairs begin with the same name, and a handle left
        // open would make the next first create report ERROR_ALREADY_EXISTS.
        for (HANDLE h : {a, b, again}) CloseHandle(h);
    }
}

TEST(KernelNamed, UnusableNamesFail) {
    // 261 characters, one more than the longest name accepted above.
    std::wstring tooLong(MAX_PATH + 1, L'n');
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // An open has to say which object it wants, so a null name is an error here, while a create
    // takes null to mean a private object.
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelNamed, EmptyNameGivesAPrivateObject) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"");
    // The same empty string again must not find the first event, and setting one must leave the
    // other clear.
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

// Points JOV_RUNTIME_DIR somewhere else for one test.
class RuntimeDirOverride {
public:
    explicit RuntimeDirOverride(const std::string& dir) {
        // Copied into a string before setenv, because the pointer from getenv may not survive a
        // change to the variable.
        if (const char* old = std::getenv("JOV_RUNTIME_DIR")) old_ = old;
        ::setenv("JOV_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Restores a variable that was set, even to an empty value, and removes one that was not there
    // before.
    ~RuntimeDirOverride() {
        if (old_)
            ::setenv("JOV_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("JOV_RUNTIME_DIR");
    }

private:
    // Empty when the variable did not exist at construction.
    std::optional<std::string> old_;
};

// Names the folder after the process and the running test, so it must be called from inside a
// test; elsewhere current_test_info() is null. A leftover of the same name is deleted first. The
// caller removes the folder at the end.
std::filesystem::path ScratchFolder() {
    auto dir = std::filesystem::temp_directory_path() /
               ("KernelNamedTest-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(KernelNamedRuntimeFolder, IsCreatedPrivateAndHoldsTheNamesFiles) {
    auto scratch = ScratchFolder();
    // Neither level exists yet, so the first named object has to create the parent as well.
    auto runtime = scratch / "nested" / "run";
    {
        // The inner scope ends the override before the folder it points to is deleted.
        RuntimeDirOverride override(runtime.string());
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, UniqueName("folder").c_str());
        ASSERT_NE(event, nullptr);
        struct stat st {};
        ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
        // The mask keeps only the permission bits: read, write and search for the owner, nothing
        // for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(std::filesystem::is_empty(runtime));
        CloseHandle(event);
        // The last handle took the name's files away (the guard file stays).
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(runtime)) ++files;
        EXPECT_EQ(files, 1u);
    }
    std::filesystem::remove_all(scratch);
}

TEST(KernelNamedRuntimeFolder, UnsafeOrUnusableFoldersAreRefused) {
    auto scratch = ScratchFolder();
    auto file = scratch / "file";
    std::ofstream(file) << "x";
    auto open = scratch / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);  // others could plant or lock names
    auto link = scratch / "link";
    std::filesystem::create_directory_symlink(scratch, link);
    // A plain file, a directory that everyone may write to, and a symbolic link to a directory are
    // each tried in turn.
    for (const auto& place : {file, open, link}) {
        SCOPED_TRACE(place.string());
        RuntimeDirOverride override(place.string());
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, UniqueName("refused").c_str()), nullptr);
        // Only checks that some error was reported, not which one.
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        // Private objects do not need the folder.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
        EXPECT_NE(mutex, nullptr);
        CloseHandle(mutex);
    }
    // Refusing the folder must not quietly tighten its mode either, so it still has 0777.
    EXPECT_EQ(std::filesystem::status(open).permissions(), std::filesystem::perms::all) << "left as it was";
    std::filesystem::remove_all(scratch);
}

// The notice handler captures nothing, so it reaches its list through this function. The list
// outlives the test body.
std::vector<std::string>& Notices() {
    static std::vector<std::string> notices;
    return notices;
}

TEST(KernelNamedRuntimeFolder, AnUnusableFolderIsReportedOnce) {
    auto scratch = ScratchFolder();
    auto open = scratch / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    {
        RuntimeDirOverride override(open.string());
        // A notice raised before the handler was set is handed over to it.
        SetPlatformNoticeHandler([](const char* text) { Notices().push_back(text); });
        // Three failures may add up to one notice only. If an earlier test already raised it
        // unheard, it is handed over when the handler is set, and the count is still one.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(CreateMutexW(nullptr, FALSE, UniqueName("told").c_str()), nullptr);
        SetPlatformNoticeHandler(nullptr);
    }
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_NE(Notices()[0].find("cannot be used"), std::string::npos) << Notices()[0];
    std::filesystem::remove_all(scratch);
}

}  // namespace
