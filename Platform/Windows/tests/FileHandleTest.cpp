// File handles: opening by disposition, reading and writing, pointers and
// sizes beyond 4 GiB, times, identity, and attributes of what a path names.
#include "FileTestSupport.h"
#include "ThreadState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <functional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace filetest;

class FileHandleTest : public FileFixture {};

// Shares reading and writing, so a test can hold several handles to one file. The security
// attributes are null; tests that need others call CreateFileW directly.
HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags,
                       nullptr);
}

// ---- dispositions --------------------------------------------------------------

struct OpenCase {
    // The label doubles as the test's name, so it must be unique and contain only characters
    // GoogleTest allows there.
    const char* label;
    DWORD disposition;
    bool existsBefore;
    bool succeeds;
    // Checked on success as well, since some dispositions succeed and still report
    // ERROR_ALREADY_EXISTS.
    DWORD error;              // last error after the call
    // An empty string means the file exists with no content, which differs from null.
    const char* contentAfter; // null: no file afterwards
};

// GoogleTest finds this by argument lookup and prints the label in place of the struct's raw
// bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

class CreateFileDispositionTest : public FileHandleTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CreateFileDispositionTest, GivesTheWindowsResult) {
    const OpenCase& c = GetParam();
    if (c.existsBefore) File("f", "old");
    // A value none of the cases expects, so a call that leaves the last error alone is caught,
    // even where ERROR_SUCCESS is due.
    SetLastError(12345);
    HANDLE h = Open(WP("f"), GENERIC_READ | GENERIC_WRITE, c.disposition);
    // Read at once, before the checks or CloseHandle can change it.
    DWORD error = GetLastError();
    EXPECT_EQ(c.succeeds, h != INVALID_HANDLE_VALUE);
    EXPECT_EQ(c.error, error);
    if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter) {
        // Distinguishes the ways of opening an existing file: CREATE_ALWAYS and TRUNCATE_EXISTING
        // leave it empty, OPEN_ALWAYS and OPEN_EXISTING keep "old".
        EXPECT_EQ(c.contentAfter, Read(P("f")));
    } else {
        EXPECT_FALSE(Exists(P("f")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CreateFileDispositionTest,
    ::testing::Values(
        OpenCase{"CreateNewMissing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        OpenCase{"CreateNewExisting", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        OpenCase{"CreateAlwaysMissing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        OpenCase{"CreateAlwaysExisting", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        OpenCase{"OpenExistingMissing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        OpenCase{"OpenExistingExisting", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        OpenCase{"OpenAlwaysMissing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        OpenCase{"OpenAlwaysExisting", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        OpenCase{"TruncateExistingMissing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        OpenCase{"TruncateExistingExisting", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        OpenCase{"UnknownDisposition", 77, true, false, ERROR_INVALID_PARAMETER, "old"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileHandleTest, OpenFailuresNameTheMissingPart) {
    Dir("d");
    struct Case {
        std::wstring path;
        DWORD flags;
        DWORD error;
    };
    // A missing parent folder gives ERROR_PATH_NOT_FOUND, while a missing last part in an existing
    // folder gives ERROR_FILE_NOT_FOUND. The empty path counts as the first kind.
    for (const Case& c : std::vector<Case>{
             {WP("missing-folder/f"), FILE_ATTRIBUTE_NORMAL, ERROR_PATH_NOT_FOUND},
             {WP("d/missing"), FILE_ATTRIBUTE_NORMAL, ERROR_FILE_NOT_FOUND},
             {WP("d"), FILE_ATTRIBUTE_NORMAL, ERROR_ACCESS_DENIED},  // a folder needs backup semantics
             {L"", FILE_ATTRIBUTE_NORMAL, ERROR_PATH_NOT_FOUND}}) {
        HANDLE h = Open(c.path, GENERIC_READ, OPEN_EXISTING, c.flags);
        EXPECT_EQ(INVALID_HANDLE_VALUE, h);
        EXPECT_EQ(c.error, GetLastError());
    }
    // A null path is a bad argument, reported differently from the empty path above.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    // Access 0 asks for neither reading nor writing, which is enough to query information about
    // the folder.
    HANDLE folder = Open(WP("d"), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(INVALID_HANDLE_VALUE, folder);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    char byte;
    DWORD read = 0;
    // Opening a folder does not make its content readable as bytes.
    EXPECT_FALSE(ReadFile(folder, &byte, 1, &read, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(folder);
}

// ---- reading, writing, pointers ----------------------------------------------------

TEST_F(FileHandleTest, ReadWriteSeekAndCut) {
    HANDLE h = Open(WP("f"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    // Leaves the file pointer at 11, the end of the text.
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &written, nullptr));
    EXPECT_EQ(11u, written);

    LARGE_INTEGER to{};
    LARGE_INTEGER at{};
    // Offset 6 is the "w"; the 5 bytes from there to the end are read although the buffer holds
    // 32.
    to.QuadPart = 6;
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    EXPECT_EQ(6, at.QuadPart);
    char buf[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(5u, read);
    EXPECT_EQ("world", std::string(buf, read));
    // At the end: success with nothing read.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(0u, read);

    // From the end at 11, six back is 5. SetEndOfFile then cuts at the pointer, which leaves
    // "hello".
    to.QuadPart = -6;
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
    EXPECT_EQ(5, at.QuadPart);
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(5, size.QuadPart);
    ASSERT_TRUE(FlushFileBuffers(h));

    // From position 5 this would land at -95. A pointer before the start of the file is refused.
    to.QuadPart = -100;
    EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_CURRENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
    // The offset is still -100, so this also shows that an unknown move method is reported ahead
    // of the negative result.
    EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, 9));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ("hello", Read(P("f")));
}

TEST_F(FileHandleTest, AccessRightsAreChecked) {
    File("f", "data");
    HANDLE reader = Open(WP("f"), GENERIC_READ, OPEN_EXISTING);
    // Both handles are open at once, which the shared modes in Open permit.
    HANDLE writer = Open(WP("f"), GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    DWORD n = 0;
    char buf[4];
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Changing the length counts as writing, so a handle opened for reading is refused.
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(ReadFile(writer, buf, 4, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // TRUNCATE_EXISTING needs the right to write.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(WP("f"), GENERIC_READ, TRUNCATE_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    CloseHandle(reader);
    CloseHandle(writer);
    // None of the refused calls changed the file, including the open that asked to truncate it.
    EXPECT_EQ("data", Read(P("f")));

    // A folder flushes only when opened for writing, as on Windows.
    ::mkdir(P("d").c_str(), 0755);
    HANDLE folderReader = Open(WP("d"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    HANDLE folderWriter = Open(WP("d"), GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(INVALID_HANDLE_VALUE, folderReader);
    ASSERT_NE(INVALID_HANDLE_VALUE, folderWriter);
    EXPECT_FALSE(FlushFileBuffers(folderReader));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(FlushFileBuffers(folderWriter));
    // Write access on a folder handle permits flushing but still no writing of bytes.
    EXPECT_FALSE(WriteFile(folderWriter, "x", 1, &n, nullptr));
    CloseHandle(folderReader);
    CloseHandle(folderWriter);
}

// Every writer refuses a read-only file, whoever runs it: the permission
// bits alone would let root through (the CI runs as root).
struct ReadOnlyWriter {
    const char* label;
    // Gets the read-only file and a second, ordinary one for operations that replace a target. It
    // must leave the last error of its failing call in place, because the test reads it
    // afterwards.
    std::function<BOOL(const std::wstring& readOnly, const std::wstring& other)> write;  // FALSE expected
};

void PrintTo(const ReadOnlyWriter& c, std::ostream* os) { *os << c.label; }

class ReadOnlyFileTest : public FileHandleTest, public ::testing::WithParamInterface<ReadOnlyWriter> {};

// Closes the handle only on success, so after a refusal the last error is still the one
// CreateFileW set.
BOOL Opens(const std::wstring& path, DWORD access, DWORD disposition) {
    HANDLE h = Open(path, access, disposition);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(h);
    return TRUE;
}

TEST_P(ReadOnlyFileTest, IsRefusedAndLeftAsItWas) {
    File("ro", "data");
    // Its content differs from the read-only file's, so a move or copy that went through would
    // show.
    File("other", "other");
    ASSERT_TRUE(SetFileAttributesW(WP("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    // Clears what the setup left behind, so the error checked below comes from the writer.
    SetLastError(0);
    EXPECT_FALSE(GetParam().write(WP("ro"), WP("other")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("data", Read(P("ro")));
    // Compared exactly: the refused writer must not have cleared the attribute on its way.
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesW(WP("ro").c_str()));
    // Reading is still allowed.
    EXPECT_TRUE(Opens(WP("ro"), GENERIC_READ, OPEN_EXISTING));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ReadOnlyFileTest,
    ::testing::Values(
        ReadOnlyWriter{"OpenForWriting", [](const std::wstring& ro, const std::wstring&) { return Opens(ro, GENERIC_WRITE, OPEN_EXISTING); }},
        ReadOnlyWriter{"OpenAlwaysForReadAndWrite",
                       [](const std::wstring& ro, const std::wstring&) { return Opens(ro, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); }},
        ReadOnlyWriter{"CreateAlwaysEvenToRead", [](const std::wstring& ro, const std::wstring&) { return Opens(ro, GENERIC_READ, CREATE_ALWAYS); }},
        ReadOnlyWriter{"TruncateExisting", [](const std::wstring& ro, const std::wstring&) { return Opens(ro, GENERIC_WRITE, TRUNCATE_EXISTING); }},
        ReadOnlyWriter{"MoveOverIt",
                       [](const std::wstring& ro, const std::wstring& other) {
                           // Even with permission to replace an existing target, a read-only one
                           // is kept.
                           return MoveFileExW(other.c_str(), ro.c_str(), MOVEFILE_REPLACE_EXISTING);
                       }},
        ReadOnlyWriter{"CopyOverIt", [](const std::wstring& ro, const std::wstring& other) { return CopyFileW(other.c_str(), ro.c_str(), FALSE); }},
        ReadOnlyWriter{"Delete", [](const std::wstring& ro, const std::wstring&) { return DeleteFileW(ro.c_str()); }},
        ReadOnlyWriter{"ProfileWrite",
                       [](const std::wstring& ro, const std::wstring&) {
                           // Profile functions open the file themselves, so this checks that the
                           // rule holds there too and not just for handles the caller opens.
                           return WritePrivateProfileStringW(L"S", L"K", L"v", ro.c_str());
                       }}),
    [](const ::testing::TestParamInfo<ReadOnlyWriter>& info) { return std::string(info.param.label); });

TEST_F(FileHandleTest, ANewReadOnlyFileCanBeWrittenThroughTheHandleThatMadeIt) {
    // The attribute applies to later opens. This handle keeps the write access it was created
    // with.
    HANDLE h = Open(WP("new"), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ("abc", Read(P("new")));
    // The same request made after creation is refused, which shows that the attribute was really
    // stored.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(WP("new"), GENERIC_WRITE, OPEN_EXISTING));
}

// Files and folders made with OwnerOnlySecurity are the owner's alone
// whatever the umask; RestrictToOwnerW narrows what exists, never through a link.
TEST_F(FileHandleTest, OwnerOnlySecurityMakesPrivateEntriesWhateverTheUmask) {
    // Uses lstat, so a link would report its own mode and not its target's. The value for a
    // missing entry lies outside the 07777 bits and can never equal an expected mode.
    auto mode = [&](const std::string& rel) {
        struct stat st {};
        return ::lstat(P(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    // A common mask, none at all, and one that already removes everything for group and others.
    // The tags are the decimal values: 18, 0 and 63.
    for (mode_t mask : {022u, 0u, 077u}) {
        const std::string tag = std::to_string(mask);
        // The umask belongs to the whole process. It is put back before the modes are checked, and
        // the checks in between do not leave the function early.
        const mode_t old = ::umask(mask);
        HANDLE h = Open(WP("file" + tag), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        CloseHandle(h);
        // Only the security argument asks for privacy here; the attributes are the same as for the
        // ordinary file above.
        h = CreateFileW(WP("private" + tag).c_str(), GENERIC_WRITE, 0, OwnerOnlySecurity(), CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
        EXPECT_TRUE(CreateDirectoryW(WP("dir" + tag).c_str(), OwnerOnlySecurity()));
        ::umask(old);
        // Must be the same for all three masks. With mask 0 an ordinary file comes out as 0666, so
        // here the restriction cannot come from the umask.
        EXPECT_EQ(0600u, mode("private" + tag)) << tag;
        EXPECT_EQ(0700u, mode("dir" + tag)) << tag;
        // For 022 this is 0644, for 0 it is 0666, and for 077 it is 0600.
        EXPECT_EQ(0666u & ~mask, mode("file" + tag)) << "without it the umask decides, " << tag;
    }

    Dir("open");
    ::chmod(P("open").c_str(), 0755);
    File("open/f", "x");
    ::chmod(P("open/f").c_str(), 0664);
    // Restricting the folder first does not hinder the second call, because its owner keeps the
    // right to enter it.
    EXPECT_TRUE(RestrictToOwnerW(WP("open").c_str()));
    EXPECT_TRUE(RestrictToOwnerW(WP("open/f").c_str()));
    EXPECT_EQ(0700u, mode("open"));
    EXPECT_EQ(0600u, mode("open/f"));
    ::chmod(P("open/f").c_str(), 0644);
    // The target was just widened to 0644, so a change made through the link would be visible in
    // its mode.
    Link(P("open/f"), "link");
    SetLastError(0);
    EXPECT_FALSE(RestrictToOwnerW(WP("link").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), GetLastError());
    EXPECT_EQ(0644u, mode("open/f")) << "the link's target is not touched";
    EXPECT_FALSE(RestrictToOwnerW(WP("missing").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FileHandleTest, SizesBeyondFourGiB) {
    HANDLE h = Open(WP("big"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Five GiB plus 3 is 5368709123, which does not fit in 32 bits. A cut-off offset would land at
    // 1073741827 instead.
    const LONGLONG far = (LONGLONG{5} << 30) + 3;  // sparse: costs no disk space
    LARGE_INTEGER to{};
    to.QuadPart = far;
    // Moving past the end is allowed and does not lengthen the file; the write that follows does.
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "END", 3, &n, nullptr));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(far + 3, size.QuadPart);
    to.QuadPart = far;
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    char buf[3];
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ("END", std::string(buf, n));
    CloseHandle(h);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(WP("big").c_str(), GetFileExInfoStandard, &data));
    // The size is 5368709126, or 1 times 2^32 plus 1073741830, so the high half is 1 and the low
    // half 1073741830.
    EXPECT_EQ(1u, data.nFileSizeHigh);
    EXPECT_EQ(static_cast<DWORD>((far + 3) & 0xFFFFFFFF), data.nFileSizeLow);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(WP("big").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    // The search results split the size the same way, through a separate call.
    EXPECT_EQ(1u, found.nFileSizeHigh);
    FindClose(find);
}

// ---- the handle table ----------------------------------------------------------------

TEST_F(FileHandleTest, FileHandlesAreKernelHandles) {
    HANDLE h = Open(WP("f"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    HANDLE copy = nullptr;
    // The access argument 0 is ignored, because DUPLICATE_SAME_ACCESS copies the rights of the
    // source handle.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(h, copy);
    DWORD n = 0;
    // Moves the shared pointer to 2. The later write through the copy continues there and gives
    // "abcd"; a pointer of its own would start at 0 and leave "cd".
    ASSERT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
    ASSERT_TRUE(CloseHandle(h));
    // The duplicate shares the open file and its pointer.
    ASSERT_TRUE(WriteFile(copy, "cd", 2, &n, nullptr));
    // No handle was opened since h was closed, so its value cannot have been given out again and
    // must be invalid.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    ASSERT_TRUE(CloseHandle(copy));
    // Closing the first handle did not close the file beneath the second.
    EXPECT_EQ("abcd", Read(P("f")));

    // Other kinds of handle are not files, and file handles are not finds.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char c;
    EXPECT_FALSE(ReadFile(event, &c, 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    CloseHandle(event);
    HANDLE file = Open(WP("f"), GENERIC_READ, OPEN_EXISTING);
    // FindClose must refuse the handle without consuming it; the CloseHandle below still succeeds.
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileHandleTest, IdentityComesFromTheFileNotThePath) {
    File("a");
    File("b");
    // A second name for the same file, so its identity must match although the path differs.
    ASSERT_EQ(0, ::link(P("a").c_str(), P("hard").c_str()));
    // Volume serial number and both index halves together identify a file. The link count is added
    // so the test can check it as well.
    auto id = [&](const std::string& rel) {
        HANDLE h = Open(WP(rel), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(GetFileInformationByHandle(h, &info));
        CloseHandle(h);
        return std::make_tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                               info.nNumberOfLinks);
    };
    EXPECT_EQ(id("a"), id("hard"));
    // The names "a" and "hard" make two links.
    EXPECT_EQ(2u, std::get<3>(id("a")));
    EXPECT_NE(id("a"), id("b"));
}

// ---- times ------------------------------------------------------------------------------

TEST_F(FileHandleTest, FileTimesCount100NanosecondsSince1601) {
    File("f");
    HANDLE h = Open(WP("f"), GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    auto at = [](ULONGLONG unixSeconds) {
        // 11644473600 seconds lie between 1601 and 1970, and a second has 10000000 ticks of 100
        // ns. The extra 1234500 ticks check that fractions of a second survive.
        ULONGLONG ticks = (unixSeconds + 11644473600ULL) * 10000000ULL + 1234500;  // +0.12345 s
        // FILETIME holds the 64-bit count as two halves; the first cast keeps the low 32 bits.
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    FILETIME write = at(1600000000);
    FILETIME access = at(1500000000);
    // The null creation time leaves that one alone.
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, &write));
    struct stat st {};
    ASSERT_EQ(0, ::stat(P("f").c_str(), &st));
    EXPECT_EQ(1600000000, st.st_mtim.tv_sec);
    // 1234500 ticks of 100 ns are 123450000 ns, so nothing was rounded to whole seconds or
    // microseconds.
    EXPECT_EQ(123450000, st.st_mtim.tv_nsec);
    EXPECT_EQ(1500000000, st.st_atim.tv_sec);

    // A null time stays as it is.
    FILETIME later = at(1700000000);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
    FILETIME c{}, a{}, w{};
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(later.dwLowDateTime, w.dwLowDateTime);
    EXPECT_EQ(later.dwHighDateTime, w.dwHighDateTime);
    // Changing only the write time must keep the access time set earlier.
    EXPECT_EQ(access.dwLowDateTime, a.dwLowDateTime);
    EXPECT_NE(0u, c.dwHighDateTime);
    CloseHandle(h);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(WP("f").c_str(), GetFileExInfoStandard, &data));
    // A query by path gives the same write time as the one through the handle.
    EXPECT_EQ(later.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
    EXPECT_EQ(later.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
}

// ---- attributes ------------------------------------------------------------------------

TEST_F(FileHandleTest, AttributesDescribeTheEntryItself) {
    Dir("d");
    File("f");
    File("ro");
    ::chmod(P("ro").c_str(), 0444);
    Link(P("f"), "to-file");
    Link(P("d"), "to-folder");
    // The target does not exist, so this entry can be described only by looking at the link
    // itself.
    Link("/nonexistent/target", "dangling");
    // A pipe is neither file, folder nor link. Its attributes must be found without opening it,
    // since opening a FIFO can block until the other end is opened.
    ASSERT_EQ(0, ::mkfifo(P("pipe").c_str(), 0600));
    struct Case {
        std::wstring path;
        DWORD attributes;
    };
    // A trailing slash is accepted after a folder or a link to one, but makes a plain file's path
    // invalid. Backslashes separate as slashes do. A link is always a reparse point, and also a
    // directory when it leads to one.
    for (const Case& c : std::vector<Case>{
             {WP("f"), FILE_ATTRIBUTE_NORMAL},
             {WP("ro"), FILE_ATTRIBUTE_READONLY},
             {WP("d"), FILE_ATTRIBUTE_DIRECTORY},
             {WP("d/"), FILE_ATTRIBUTE_DIRECTORY},
             {W(root_) + L"\\d", FILE_ATTRIBUTE_DIRECTORY},
             {WP("to-file"), FILE_ATTRIBUTE_REPARSE_POINT},
             {WP("to-folder"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
             {WP("to-folder/"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
             {WP("dangling"), FILE_ATTRIBUTE_REPARSE_POINT},
             {WP("pipe"), FILE_ATTRIBUTE_DEVICE},
             {WP("missing"), INVALID_FILE_ATTRIBUTES},
             {WP("f/"), INVALID_FILE_ATTRIBUTES}}) {
        EXPECT_EQ(c.attributes, GetFileAttributesW(c.path.c_str())) << std::string(c.path.begin(), c.path.end());
    }
    // The same invalid result has two causes, told apart by the last error: a missing parent here,
    // a missing last part below.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(WP("missing/deeper").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(WP("missing").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FileHandleTest, LinksAreFollowedOnlyWithoutTheReparseFlag) {
    File("target", "12345");
    Link(P("target"), "link");
    HANDLE followed = Open(WP("link"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, followed);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(followed, &info));
    // Without the flag the handle is the target's: no reparse attribute, and the size of "12345".
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), info.dwFileAttributes);
    EXPECT_EQ(5u, info.nFileSizeLow);
    CloseHandle(followed);

    HANDLE itself = Open(WP("link"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(INVALID_HANDLE_VALUE, itself);
    ASSERT_TRUE(GetFileInformationByHandle(itself, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // The link itself reports size 0, not the 5 bytes of its target.
    EXPECT_EQ(0u, info.nFileSizeLow);
    CloseHandle(itself);
}

TEST_F(FileHandleTest, ReadOnlyAttributeIsTheOwnersWriteRight) {
    File("f");
    Dir("d");
    ASSERT_TRUE(SetFileAttributesW(WP("f").c_str(), FILE_ATTRIBUTE_READONLY));
    struct stat st {};
    ASSERT_EQ(0, ::stat(P("f").c_str(), &st));
    // Read-only takes the write right from group and others too, not just from the owner.
    EXPECT_EQ(0u, st.st_mode & 0222);
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), GetFileAttributesW(WP("f").c_str()));
    ASSERT_TRUE(SetFileAttributesW(WP("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(0, ::stat(P("f").c_str(), &st));
    // Clearing the attribute gives back at least the owner's right; the test leaves the other bits
    // open.
    EXPECT_TRUE(st.st_mode & S_IWUSR);

    ::chmod(P("d").c_str(), 0500);
    // A folder the owner may not write to, mode 0500, is reported as read-only as well.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), GetFileAttributesW(WP("d").c_str()));
    // Leaving out the read-only flag clears it, so the owner's bits go from 0500 back to 0700.
    ASSERT_TRUE(SetFileAttributesW(WP("d").c_str(), FILE_ATTRIBUTE_DIRECTORY));
    ASSERT_EQ(0, ::stat(P("d").c_str(), &st));
    EXPECT_EQ(static_cast<mode_t>(S_IRWXU), st.st_mode & S_IRWXU);
    EXPECT_FALSE(SetFileAttributesW(WP("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// ---- locks -------------------------------------------------------------------------

BOOL TryLock(HANDLE h, DWORD flags = LOCKFILE_EXCLUSIVE_LOCK) {
    OVERLAPPED ov{};
    return LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &ov);
}

// Names the same start and length as TryLock, because a lock is released by the range it was taken
// with.
BOOL Unlock(HANDLE h) {
    OVERLAPPED ov{};
    return UnlockFileEx(h, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &ov);
}

// What another process sees: 0 it took the exclusive lock at once,
// 1 ERROR_LOCK_VIOLATION, 2 anything else. A child that took the lock ends
// without releasing it.
int LockInOtherProcess(const std::wstring& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The child leaves through _exit, so it never returns into the test and runs no exit
        // handlers or destructors inherited from the parent.
        if (h == INVALID_HANDLE_VALUE) ::_exit(2);
        if (TryLock(h)) ::_exit(0);  // ends holding it: the system releases it
        ::_exit(GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 2);
    }
    int status = 0;
    // This -1 differs from every code the child can return, so a broken helper is not mistaken for
    // a lock result.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(FileHandleTest, LockFileExKeepsEveryOtherHandleOut) {
    HANDLE a = Open(WP("lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    HANDLE b = Open(WP("lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(INVALID_HANDLE_VALUE, a);
    ASSERT_NE(INVALID_HANDLE_VALUE, b);

    ASSERT_TRUE(TryLock(a));
    SetLastError(0);
    // The lock belongs to the handle, not to the process, so a second handle is shut out although
    // the same thread uses both.
    EXPECT_FALSE(TryLock(b)) << "a second handle of this process";
    EXPECT_EQ(static_cast<DWORD>(ERROR_LOCK_VIOLATION), GetLastError());
    // An exclusive lock also keeps shared ones out.
    EXPECT_FALSE(TryLock(b, 0)) << "not even shared";
    EXPECT_EQ(1, LockInOtherProcess(WP("lock")));

    ASSERT_TRUE(Unlock(a));
    EXPECT_TRUE(TryLock(b)) << "free after unlock";
    // Now the second handle is the holder, and it shuts out other processes just the same.
    EXPECT_EQ(1, LockInOtherProcess(WP("lock")));
    EXPECT_TRUE(CloseHandle(b));
    // The handle a is still open on the file at this point but holds no lock, so only closing b
    // mattered.
    EXPECT_EQ(0, LockInOtherProcess(WP("lock"))) << "free after close";
    // The child of the line above ended while holding the lock; this second child can take it only
    // if the system released it.
    EXPECT_EQ(0, LockInOtherProcess(WP("lock"))) << "an ended process holds nothing";
    EXPECT_TRUE(TryLock(a));
    EXPECT_TRUE(CloseHandle(a));
}

TEST_F(FileHandleTest, LockFileExWaitsForTheHolderWithoutFailImmediately) {
    HANDLE a = Open(WP("lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // Opened for reading only, which is enough to take even an exclusive lock.
    HANDLE b = Open(WP("lock"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(TryLock(a));
    std::atomic<bool> locked{false};
    std::atomic<pid_t> waiterTid{0};
    std::latch started(1);
    std::thread waiter([&] {
        // Stored before the latch opens, so the main thread cannot read the id while it is still
        // 0.
        waiterTid = jov::testing::ThisThreadTid();
        started.count_down();
        OVERLAPPED ov{};
        // Waits here because the fail-immediately flag is absent. The single byte at offset 0 lies
        // inside the range that a holds.
        locked = LockFileEx(b, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov) != FALSE;
    });
    // Once the waiter sleeps in the call, it must still be waiting there.
    started.wait();
    // Seeing the thread asleep makes the next check meaningful; without it, false might only mean
    // that the call had not begun.
    EXPECT_TRUE(jov::testing::WaitUntilAsleep(waiterTid));
    EXPECT_FALSE(locked.load());
    // Must come before the join, since the waiter cannot finish until the range is free.
    ASSERT_TRUE(Unlock(a));
    waiter.join();
    EXPECT_TRUE(locked.load());
    // The one byte b now holds is enough to refuse the whole range to a.
    EXPECT_FALSE(TryLock(a));
    CloseHandle(b);
    CloseHandle(a);
}

TEST_F(FileHandleTest, LockFileExChecksItsArguments) {
    HANDLE a = Open(WP("lock"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // A handle with neither read nor write access, used to show that locking needs one of them.
    HANDLE info = Open(WP("lock"), 0, OPEN_EXISTING);
    OVERLAPPED ov{};
    // The OVERLAPPED is required even for a waiting lock, because it carries the range's start.
    EXPECT_FALSE(LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // Both length halves are 0, and an empty range is refused.
    EXPECT_FALSE(LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK, 0, 0, 0, &ov));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // The missing access is reported as an invalid handle, not as access denied.
    EXPECT_FALSE(LockFileEx(info, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(LockFileEx(nullptr, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov));
    EXPECT_TRUE(Unlock(a)) << "nothing held is no error";
    CloseHandle(info);
    CloseHandle(a);
}

}  // namespace
