// Folders and names: enumeration with patterns, creating and removing
// folders, deleting, moving and copying entries, moves after a restart.
#include "FileTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace filetest;

// Builds a small tree in a temporary folder with POSIX-side helpers, runs the Win32 folder and
// file calls on it, then looks at the tree again to see what really changed. Relative names go
// through WP for the wide calls and through P for the narrow checks, so an effect is confirmed
// apart from the call's own return value. Tables of cases run in order on one tree, so a row can
// rely on what an earlier step made or removed. GetLastError is read right after the failing call,
// before another can overwrite it. Derived fixtures add a second file system or a private state
// folder; the base sets up first and tears down last.
class FileTreeTest : public FileFixture {};

// Every name FindFirstFileW/FindNextFileW give for `pattern`, in order;
// `error` gets the first call's error when it fails.
std::vector<std::wstring> Names(const std::wstring& pattern, DWORD* error = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        // The error is read before anything else runs, as later calls may overwrite the thread's
        // last error.
        if (error) *error = GetLastError();
        return names;
    }
    // FindFirstFileW has already filled data with the first match, so the name is stored before
    // FindNextFileW is asked for another. A plain while loop would lose that first entry.
    do names.emplace_back(data.cFileName);
    while (FindNextFileW(find, &data));
    // The loop also stops when FindNextFileW fails for another reason. Checking the code here,
    // before FindClose can change it, tells a complete listing from one that was cut short.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(find));
    if (error) *error = ERROR_SUCCESS;
    return names;
}

// Turns a listing into a set where folder order does not matter. Order and duplicates are both
// lost, so a test that cares about either must look at the vector from Names.
std::set<std::wstring> Set(const std::vector<std::wstring>& names) { return {names.begin(), names.end()}; }

// ---- enumeration ------------------------------------------------------------------

TEST_F(FileTreeTest, PatternsMatchLikeWindows) {
    Dir("d");
    for (auto f : {"d/a.txt", "d/B.TXT", "d/abc.txt", "d/abc.log", "d/noext", "d/x.txt.bak"}) File(f);
    Dir("d/sub.txt");
    struct Case {
        const wchar_t* pattern;
        std::set<std::wstring> names;
    };
    // The rows pin down matching rules that differ from a shell's. Letter case is ignored both
    // ways, so ?.TXT finds a.txt and B.TXT, and *.* also takes noext, which has no dot. The
    // pattern must cover the whole name: *.txt leaves out x.txt.bak, while *.txt* takes it.
    // Folders match like files, hence sub.txt.
    for (const Case& c : std::vector<Case>{
             {L"*", {L".", L"..", L"a.txt", L"B.TXT", L"abc.txt", L"abc.log", L"noext", L"x.txt.bak", L"sub.txt"}},
             {L"*.*", {L".", L"..", L"a.txt", L"B.TXT", L"abc.txt", L"abc.log", L"noext", L"x.txt.bak", L"sub.txt"}},
             {L"*.txt", {L"a.txt", L"B.TXT", L"abc.txt", L"sub.txt"}},
             {L"?.TXT", {L"a.txt", L"B.TXT"}},
             {L"a??.*", {L"abc.txt", L"abc.log"}},
             {L"*.txt*", {L"a.txt", L"B.TXT", L"abc.txt", L"x.txt.bak", L"sub.txt"}},
             {L"NOEXT", {L"noext"}}}) {
        DWORD error = 0;
        // A failure message shows the pattern's length, not its text: 1 stands for * and 6 for
        // *.txt*.
        EXPECT_EQ(c.names, Set(Names(W(P("d")) + L"/" + c.pattern, &error))) << std::wstring(c.pattern).size();
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), error);
    }
    // "." and ".." come first, as Windows lists them.
    std::vector<std::wstring> all = Names(W(root_) + L"\\d\\*");
    // Fatal, because the next two checks index the vector and would read past its end in a shorter
    // listing.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(L".", all[0]);
    EXPECT_EQ(L"..", all[1]);
}

TEST_F(FileTreeTest, EnumerationErrors) {
    Dir("empty");
    File("f");
    struct Case {
        std::wstring pattern;
        DWORD error;
    };
    for (const Case& c : std::vector<Case>{{WP("empty/*.txt"), ERROR_FILE_NOT_FOUND},
                                           {WP("missing/*"), ERROR_PATH_NOT_FOUND},
                                           {WP("f/*"), ERROR_PATH_NOT_FOUND},
                                           {WP("empty/"), ERROR_FILE_NOT_FOUND}}) {
        DWORD error = 0;
        EXPECT_TRUE(Names(c.pattern, &error).empty());
        EXPECT_EQ(c.error, error);
    }
    // The same empty folder succeeds with *, because the two dot entries match it; they do not
    // match *.txt above.
    EXPECT_EQ((std::set<std::wstring>{L".", L".."}), Set(Names(WP("empty/*"))));
    // The root folder has no "." or "..".
    std::vector<std::wstring> root = Names(L"/*");
    EXPECT_EQ(root.end(), std::find(root.begin(), root.end(), L".."));
}

TEST_F(FileTreeTest, FoundEntriesDescribeLinksNotTheirTargets) {
    Dir("d");
    Dir("outside");
    File("outside/big", "");
    // Grows the file to 6 GiB without writing data. The shift is done in off_t, since 6 << 30 does
    // not fit a 32-bit int. The size also needs both halves of the find data: followed by mistake,
    // the link would report a high part of 1 and a low part of 2147483648 instead of 0.
    ASSERT_EQ(0, ::truncate(P("outside/big").c_str(), off_t{6} << 30));
    File("d/file", "1234");
    Link(P("outside/big"), "d/to-file");
    Link(P("outside"), "d/to-folder");
    WIN32_FIND_DATAW data{};
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD tag;
        ULONGLONG size;
    };
    // A link has size 0 and the symlink tag whatever it points to. Only the directory bit depends
    // on the target, so to-folder carries it and to-file does not. The attributes are compared for
    // equality, so an extra bit fails too.
    for (const Case& c : std::vector<Case>{{"file", FILE_ATTRIBUTE_NORMAL, 0, 4},
                                           {"to-file", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, 0},
                                           {"to-folder", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY,
                                            IO_REPARSE_TAG_SYMLINK, 0}}) {
        HANDLE find = FindFirstFileW(WP(std::string("d/") + c.name).c_str(), &data);
        // Fatal, because data is shared by all rows and would still hold the previous row's entry
        // after a failed call.
        ASSERT_NE(INVALID_HANDLE_VALUE, find) << c.name;
        EXPECT_EQ(W(c.name), std::wstring(data.cFileName));
        EXPECT_EQ(c.attributes, data.dwFileAttributes) << c.name;
        // For an entry with the reparse point attribute, dwReserved0 holds the reparse tag.
        EXPECT_EQ(c.tag, data.dwReserved0) << c.name;
        EXPECT_EQ(c.size, (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow) << c.name;
        FindClose(find);
    }
}

TEST_F(FileTreeTest, NamesThatAreNotUtf8RoundTrip) {
    Dir("d");
    // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the name
    // cuts off.
    const std::string odd = "bad\xFFname\xC3";  // a stray byte and a cut sequence
    File("d/" + odd, "x");
    File("d/caf\xC3\xA9", "y");  // valid UTF-8
    std::set<std::wstring> names = Set(Names(WP("d/*")));
    EXPECT_TRUE(names.count(L"caf\u00E9"));
    std::wstring found;
    for (const auto& n : names) {
        if (n.rfind(L"bad", 0) == 0) found = n;
    }
    // Each undecodable byte becomes the lone surrogate 0xDC00 plus the byte: 0xFF gives DCFF and
    // 0xC3 gives DCC3. Valid UTF-8 never decodes to such a unit, so the name can be turned back
    // into the exact bytes, which the delete below depends on. The check is fatal because an empty
    // found would aim that delete at the folder itself.
    ASSERT_EQ(std::wstring(L"bad\xDCFFname\xDCC3"), found);
    EXPECT_TRUE(DeleteFileW((WP("d/") + found).c_str()));
    EXPECT_FALSE(Exists(P("d/" + odd)));
    // The accented letter is appended in wide form because W widens byte by byte and would make
    // two characters of its two UTF-8 bytes.
    EXPECT_TRUE(DeleteFileW(WP("d/caf").append(L"\u00E9").c_str()));
}

// ---- folders -----------------------------------------------------------------------

TEST_F(FileTreeTest, CreateAndRemoveFolders) {
    File("f");
    Dir("full");
    File("full/x");
    Dir("outside");
    Link(P("outside"), "link");
    EXPECT_TRUE(CreateDirectoryW(WP("new").c_str(), nullptr));
    EXPECT_TRUE(Exists(P("new")));
    struct Case {
        const char* label;
        BOOL (*call)(const std::wstring&);
        std::string rel;
        DWORD error;
    };
    auto create = [](const std::wstring& p) { return CreateDirectoryW(p.c_str(), nullptr); };
    auto remove = [](const std::wstring& p) { return RemoveDirectoryW(p.c_str()); };
    // The unary plus turns each captureless lambda into the plain function pointer that call
    // holds. The first row needs the folder "new" created above. For a missing name the code
    // depends on the parent: "missing" has one and gives ERROR_FILE_NOT_FOUND, "no/such" has none
    // and gives ERROR_PATH_NOT_FOUND.
    for (const Case& c : std::vector<Case>{{"create existing", +create, "new", ERROR_ALREADY_EXISTS},
                                           {"create over file", +create, "f", ERROR_ALREADY_EXISTS},
                                           {"create without parent", +create, "no/such", ERROR_PATH_NOT_FOUND},
                                           {"remove full", +remove, "full", ERROR_DIR_NOT_EMPTY},
                                           {"remove file", +remove, "f", ERROR_DIRECTORY},
                                           {"remove missing", +remove, "missing", ERROR_FILE_NOT_FOUND},
                                           {"remove below missing", +remove, "no/such", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_FALSE(c.call(WP(c.rel))) << c.label;
        EXPECT_EQ(c.error, GetLastError()) << c.label;
    }
    // The refused removal must not have emptied the folder on its way to failing.
    EXPECT_TRUE(Exists(P("full/x")));
    EXPECT_TRUE(RemoveDirectoryW(WP("new").c_str()));
    EXPECT_FALSE(Exists(P("new")));
    // A link to a folder goes as a link.
    EXPECT_TRUE(RemoveDirectoryW((WP("link") + L"\\").c_str()));
    // The path was given with a trailing separator, which on POSIX would normally lead through the
    // link; the link must go and its target stay.
    EXPECT_FALSE(Exists(P("link")));
    EXPECT_TRUE(Exists(P("outside")));
}

// ---- deleting -------------------------------------------------------------------------

TEST_F(FileTreeTest, DeleteFileRemovesFilesAndLinksOnly) {
    File("f");
    File("ro");
    ::chmod(P("ro").c_str(), 0444);
    Dir("d");
    Dir("outside");
    File("outside/keep");
    Link(P("outside"), "folder-link");
    Link(P("outside/keep"), "file-link");
    struct Case {
        std::string rel;
        bool succeeds;
        DWORD error;
    };
    // Order matters: the first row deletes f, so the second finds it missing. The file ro has no
    // write bits and is refused as read-only, although POSIX unlink looks at the folder's
    // permissions and not the file's.
    for (const Case& c : std::vector<Case>{{"f", true, 0},
                                           {"f", false, ERROR_FILE_NOT_FOUND},
                                           {"missing/f", false, ERROR_PATH_NOT_FOUND},
                                           {"d", false, ERROR_ACCESS_DENIED},
                                           {"ro", false, ERROR_ACCESS_DENIED},
                                           {"folder-link", true, 0},
                                           {"file-link", true, 0}}) {
        EXPECT_EQ(c.succeeds, DeleteFileW(WP(c.rel).c_str()) != FALSE) << c.rel;
        if (!c.succeeds) {
            EXPECT_EQ(c.error, GetLastError()) << c.rel;
        }
    }
    EXPECT_TRUE(Exists(P("ro")));
    EXPECT_TRUE(Exists(P("outside/keep")));
    EXPECT_FALSE(Exists(P("folder-link")));
    // Setting the normal attribute clears the read-only state, after which the same delete goes
    // through.
    ASSERT_TRUE(SetFileAttributesW(WP("ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(WP("ro").c_str()));
}

// ---- moving ---------------------------------------------------------------------------

TEST_F(FileTreeTest, MoveFileExHonoursReplaceAndNeverReplacesFolders) {
    File("a", "A");
    File("b", "B");
    Dir("d");
    // Without the replace flag an existing target stops the move, and both files must keep their
    // content.
    EXPECT_FALSE(MoveFileExW(WP("a").c_str(), WP("b").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ("A", Read(P("a")));
    EXPECT_EQ("B", Read(P("b")));
    // The replace flag covers files only; a folder as target is refused even with it.
    EXPECT_FALSE(MoveFileExW(WP("a").c_str(), WP("d").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(MoveFileExW(WP("missing").c_str(), WP("c").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_FALSE(MoveFileExW(WP("a").c_str(), WP("no/such").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    // A null target is valid only together with the delay flag, where it asks for a deletion at
    // restart.
    EXPECT_FALSE(MoveFileExW(WP("a").c_str(), nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    // Every refused move above must have left "a" in place, or this one would have no source.
    EXPECT_TRUE(MoveFileExW(WP("a").c_str(), WP("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(Exists(P("a")));
    EXPECT_EQ("A", Read(P("b")));
    // Folders and links move by name; a link stays a link.
    File("d/inner", "I");
    EXPECT_TRUE(MoveFileW(WP("d").c_str(), (W(root_) + L"\\e").c_str()));
    EXPECT_EQ("I", Read(P("e/inner")));
    // The link's target is relative, so it still resolves after the move because the link stays in
    // the same folder.
    Link("e/inner", "rel-link");
    EXPECT_TRUE(MoveFileExW(WP("rel-link").c_str(), WP("moved-link").c_str(), 0));
    EXPECT_TRUE(IsLink(P("moved-link")));
    EXPECT_EQ("I", Read(P("moved-link")));
}

// Moves between file systems copy; /dev/shm is a separate one where it exists.
class FileAcrossFileSystems : public FileTreeTest {
protected:
    void SetUp() override {
        FileTreeTest::SetUp();
        // The base must run first, as root_ is passed on here.
        other_ = FolderOnAnotherFileSystem(root_);
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when other_ is empty and there is nothing to
        // remove.
        if (!other_.empty()) RemoveTree(other_);
        FileTreeTest::TearDown();
    }
    std::string other_;
};

TEST_F(FileAcrossFileSystems, MoveNeedsCopyAllowedAndTakesFilesAndLinksOnly) {
    File("f", "content");
    ::chmod(P("f").c_str(), 0600);
    Dir("d");
    Link("f", "link");
    std::wstring there = W(other_);
    // A rename cannot cross file systems, so without the copy flag the move fails and the source
    // stays.
    EXPECT_FALSE(MoveFileExW(WP("f").c_str(), (there + L"/f").c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());
    EXPECT_TRUE(Exists(P("f")));
    // The copy flag does not extend to folders: a tree is not copied piece by piece.
    EXPECT_FALSE(MoveFileExW(WP("d").c_str(), (there + L"/d").c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());

    EXPECT_TRUE(MoveFileExW(WP("f").c_str(), (there + L"/f").c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(Exists(P("f")));
    EXPECT_EQ("content", Read(other_ + "/f"));
    struct stat st {};
    ASSERT_EQ(0, ::stat((other_ + "/f").c_str(), &st));
    // The mask keeps the permission, set-id and sticky bits and drops the file type. The private
    // mode 0600 must survive the copy.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // The file f has to be moved before this. The link's text is just "f", so it dangles at its
    // old place by now and resolves again only beside the moved file.
    EXPECT_TRUE(MoveFileExW(WP("link").c_str(), (there + L"/link").c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_TRUE(IsLink(other_ + "/link"));
    EXPECT_EQ("content", Read(other_ + "/link"));  // the same relative target text
    EXPECT_FALSE(Exists(P("link")));
}

// ---- copying -----------------------------------------------------------------------------

TEST_F(FileTreeTest, CopyFileCopiesContentModeAndTimes) {
    File("src", std::string(300000, 'z'));
    ::chmod(P("src").c_str(), 0640);
    // The access time comes first, then the modification time, which is the one checked below.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ::utimensat(AT_FDCWD, P("src").c_str(), times, 0);
    // TRUE as the last argument means fail if the target exists.
    ASSERT_TRUE(CopyFileW(WP("src").c_str(), WP("dst").c_str(), TRUE));
    EXPECT_EQ(Read(P("src")), Read(P("dst")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(P("dst").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(1200000000, st.st_mtim.tv_sec);

    File("src", "changed");
    EXPECT_FALSE(CopyFileW(WP("src").c_str(), WP("dst").c_str(), TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    // The old size shows that the refused copy did not truncate the target before failing.
    EXPECT_EQ(300000u, Read(P("dst")).size());
    EXPECT_TRUE(CopyFileW(WP("src").c_str(), WP("dst").c_str(), FALSE));
    // The 7 new bytes replace 300000, so full equality also shows that no tail of the old content
    // remains.
    EXPECT_EQ("changed", Read(P("dst")));

    Dir("d");
    struct Case {
        std::string from, to;
        DWORD error;
    };
    // A folder is refused both as source and as target, even though overwriting is allowed here.
    for (const Case& c : std::vector<Case>{{"d", "d2", ERROR_ACCESS_DENIED},
                                           {"src", "d", ERROR_ACCESS_DENIED},
                                           {"missing", "x", ERROR_FILE_NOT_FOUND},
                                           {"src", "no/such", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_FALSE(CopyFileW(WP(c.from).c_str(), WP(c.to).c_str(), FALSE)) << c.from << " " << c.to;
        EXPECT_EQ(c.error, GetLastError()) << c.from << " " << c.to;
    }
    // Nothing half-made is left beside the targets.
    EXPECT_EQ((std::set<std::wstring>{L".", L"..", L"src", L"dst", L"d"}), Set(Names(WP("*"))));
}

TEST_F(FileTreeTest, CopyFollowsLinksUnlessAskedToCopyThem) {
    File("target", "T");
    Link("target", "link");
    // By default the copy reads through the link and makes an ordinary file.
    ASSERT_TRUE(CopyFileW(WP("link").c_str(), WP("plain").c_str(), TRUE));
    EXPECT_FALSE(IsLink(P("plain")));
    EXPECT_EQ("T", Read(P("plain")));
    ASSERT_TRUE(CopyFileExW(WP("link").c_str(), WP("copied-link").c_str(), nullptr, nullptr, nullptr,
                            COPY_FILE_COPY_SYMLINK | COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_TRUE(IsLink(P("copied-link")));
    EXPECT_EQ("T", Read(P("copied-link")));
    EXPECT_FALSE(CopyFileExW(WP("link").c_str(), WP("copied-link").c_str(), nullptr, nullptr, nullptr,
                             COPY_FILE_COPY_SYMLINK | COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    // The new link's path comes first and its target text second; "target" is resolved beside the
    // link, not in the working folder.
    EXPECT_TRUE(CreateSymbolicLinkW(WP("made").c_str(), L"target", 0));
    EXPECT_EQ("T", Read(P("made")));
    EXPECT_FALSE(CreateSymbolicLinkW(WP("made").c_str(), L"target", 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
}

// ---- after a restart ------------------------------------------------------------------------

class PendingRenameTest : public FileTreeTest {
protected:
    void SetUp() override {
        FileTreeTest::SetUp();
        const char* saved = std::getenv("JOV_STATE_DIR");
        // Copied before setenv, which may invalidate the pointer getenv returned. The tests
        // compare the whole pending list with what they added, so they rely on starting with none.
        saved_ = saved ? saved : "";
        ::setenv("JOV_STATE_DIR", P("state").c_str(), 1);
    }
    void TearDown() override {
        // An empty saved_ stands for a variable that was unset or empty before; in both cases it
        // is unset.
        if (saved_.empty()) ::unsetenv("JOV_STATE_DIR"); else ::setenv("JOV_STATE_DIR", saved_.c_str(), 1);
        FileTreeTest::TearDown();
    }
    // The REG_MULTI_SZ list, empty entries kept.
    static std::vector<std::wstring> Pending() {
        HKEY key = nullptr;
        std::vector<std::wstring> entries;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return entries;
        DWORD type = 0;
        DWORD bytes = 0;
        std::vector<wchar_t> data;
        // The first query passes no buffer and only learns the size in bytes, which is then
        // converted to a count of wide characters for the second.
        if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
            data.resize(bytes / sizeof(wchar_t));
            RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &bytes);
        }
        RegCloseKey(key);
        // If the value is missing, type is still 0 and this check fails, so an absent list is not
        // mistaken for an empty one.
        EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
        if (data.empty()) return entries;
        EXPECT_EQ(L'\0', data.back());
        // Drops the terminator that closes the whole list, so that each remaining null ends
        // exactly one entry. A source S with an empty target is stored as S and three nulls; after
        // this step two remain and the loop yields "S" and "". Stopping at the first empty string,
        // as is usual for this type, would lose every pair after a deletion.
        data.pop_back();
        std::wstring current;
        for (wchar_t c : data) {
            if (c == L'\0') {
                entries.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        return entries;
    }
    std::string saved_;
};

TEST_F(PendingRenameTest, RecordsPairsWithFullPathsAndMovesNothingNow) {
    File("a", "A");
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, ::chdir(root_.c_str()));
    // The source does not exist and the call must still succeed, since the move is only recorded.
    // The working folder changes just for this call, so the recorded full paths show that relative
    // names are resolved now and not at restart. The result is checked after the old folder is
    // back.
    BOOL relative = MoveFileExW(L"sub\\rel.dll", L"a", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    ASSERT_EQ(0, ::chdir(cwd));
    EXPECT_TRUE(relative);
    EXPECT_TRUE(MoveFileExW(WP("a").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // Delay and copy flags exclude each other; the refused call must leave no pair in the list
    // compared below.
    EXPECT_FALSE(MoveFileExW(WP("a").c_str(), WP("b").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    std::vector<std::wstring> expected = {L"\\??\\" + WP("sub/rel.dll"), L"\\??\\" + WP("a"),
                                          L"\\??\\" + WP("a"), L""};
    EXPECT_EQ(expected, Pending());
    EXPECT_EQ("A", Read(P("a")));
}

TEST_F(PendingRenameTest, ConcurrentAppendsAreAllKept) {
    constexpr int kThreads = 6;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::wstring name = WP("t" + std::to_string(t) + "-" + std::to_string(i));
                EXPECT_TRUE(MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::wstring> pending = Pending();
    // 6 threads with 10 appends of 2 entries each make 120. An append that read the list before
    // another had written it back would lose entries. Being fatal, this also guarantees the even
    // length that pending[i + 1] below needs.
    ASSERT_EQ(static_cast<size_t>(2 * kThreads * kEach), pending.size());
    std::set<std::wstring> sources;
    for (size_t i = 0; i < pending.size(); i += 2) {
        sources.insert(pending[i]);
        EXPECT_EQ(L"", pending[i + 1]);
    }
    // The 60 sources must be distinct, so a pair stored twice cannot hide one that was lost.
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), sources.size());
    // Each thread's own appends keep their order.
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::wstring> mine;
        std::wstring prefix = L"\\??\\" + WP("t" + std::to_string(t) + "-");
        for (size_t i = 0; i < pending.size(); i += 2) {
            // Searching backwards from position 0 tests for the prefix at the start only. What is
            // left is the append's number, such as "3" for t2-3.
            if (pending[i].rfind(prefix, 0) == 0) mine.push_back(pending[i].substr(prefix.size()));
        }
        ASSERT_EQ(static_cast<size_t>(kEach), mine.size());
        // Only the order within one thread is fixed, 0 to 9; how the threads interleave is left
        // open.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(std::to_wstring(i), mine[static_cast<size_t>(i)]);
    }
}

}  // namespace
