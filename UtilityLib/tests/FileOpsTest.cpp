// File and folder operations of FileOps, each case in a fresh temporary folder.
#include "CCharacterConversion.h"
#include "FileOps.h"
#include "TempFolder.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Exercises the FileOps calls on real files, folders, links and pipes, and checks the results
// mostly through separate POSIX calls and the fixture's helpers. Scenes are built with narrow
// UTF-8 paths, while FileOps takes wide strings, so the two small converters sit between both
// sides. The fixture adds wide paths below the temporary root, and a derived fixture adds a second
// file system. A few cases change state of the whole process, namely the program folder, the
// working folder and an environment variable, and must put it back for the cases that follow.
std::string U8(const std::wstring& w) { return CCharacterConversion::GetUtf8FromeUnicode(w); }
std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }

using namespace jov::testing;

class FileOpsTest : public TempFolderTest {
protected:
    // Gives the wide form of a path below the temporary root. Cases that need a backslash straight
    // after the root build the string from root_ themselves.
    std::wstring WP(const std::string& rel) const { return W(P(rel)); }
};

// ---- program folder ---------------------------------------------------------

TEST(FileOpsProgramFolder, IsTheTestExecutablesFolderWithTrailingSlashUnlessNamed) {
    char exe[PATH_MAX] = {};
    // readlink does not terminate its result, so the zeroed buffer and the one byte held back
    // together guarantee a closing NUL.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string exePath = exe;
    // Adding 1 to the separator's position keeps the slash, so "/x/bin/prog" gives "/x/bin/", the
    // form GetCurrentDir is expected to return.
    std::string folder = exePath.substr(0, exePath.rfind('/') + 1);

    // Test programs run with a temporary program folder of their own: put
    // the executable's back for this case.
    const std::wstring named = FileOps::SetProgramFolder(L"");
    // SetProgramFolder returns the name that was in force before the call. It must be kept here,
    // because it is handed back further down to restore the setting.
    EXPECT_FALSE(named.empty());
    wchar_t buf[1024] = {};
    ASSERT_EQ(1, FileOps::GetCurrentDir(buf));
    EXPECT_EQ(folder, U8(buf));  // computed inside the shared library
    EXPECT_EQ(L'/', buf[std::wcslen(buf) - 1]);
    EXPECT_EQ(std::wstring(buf), FileOps::GetCurrentDir());

    // A named folder, with "/" added and "\\" read as a separator.
    const unsigned generation = FileOps::ProgramFolderGeneration();
    // The previous name is empty because the call above cleared it, which shows that the folder
    // computed from the executable is not reported as a name.
    EXPECT_EQ(L"", FileOps::SetProgramFolder(L"/tmp\\elsewhere"));
    // Only a change of the number is required, not a particular step, so the counter may advance
    // by more than one.
    EXPECT_NE(generation, FileOps::ProgramFolderGeneration());
    EXPECT_EQ(L"/tmp/elsewhere/", FileOps::GetCurrentDir());
    // The setter returns the normalised text, with forward slashes and a closing slash, not the
    // text that was passed in. The same call restores the name saved at the start.
    EXPECT_EQ(L"/tmp/elsewhere/", FileOps::SetProgramFolder(named));
    EXPECT_EQ(named, FileOps::GetCurrentDir());

    ASSERT_EQ(1, FileOps::GetMainProgramPath(buf));
    // A named program folder is in force again at this point, yet path and name still come from
    // the running executable: naming a folder affects GetCurrentDir alone among these three.
    EXPECT_EQ(exePath, U8(buf));
    ASSERT_EQ(1, FileOps::GetMainProgramName(buf));
    // This literal has to follow the name of the test executable if that is ever renamed.
    EXPECT_EQ("JOVCUtilityTests", U8(buf));
}

TEST(FileOpsProgramFolder, NullOutputBuffersFail) {
    EXPECT_EQ(0, FileOps::GetCurrentDir(nullptr));
    EXPECT_EQ(0, FileOps::GetMainProgramPath(nullptr));
    EXPECT_EQ(0, FileOps::GetMainProgramName(nullptr));
}

// ---- existence and folder creation -------------------------------------------

TEST_F(FileOpsTest, FileAndDirExistTellFilesFromFolders) {
    Dir("d");
    File("f");
    EXPECT_EQ(1, FileOps::FileExist(WP("f").c_str()));
    EXPECT_EQ(0, FileOps::FileExist(WP("d").c_str()));
    EXPECT_EQ(0, FileOps::FileExist(WP("missing").c_str()));
    EXPECT_EQ(1, FileOps::DirExist(WP("d").c_str()));
    // A closing separator is accepted, so callers can pass folder paths in the form
    // MakeSureDirExist needs.
    EXPECT_EQ(1, FileOps::DirExist(WP("d/").c_str()));
    EXPECT_EQ(0, FileOps::DirExist(WP("f").c_str()));
    EXPECT_EQ(0, FileOps::DirExist(WP("missing").c_str()));
    EXPECT_EQ(0, FileOps::FileExist(nullptr));
    EXPECT_EQ(0, FileOps::DirExist(L""));
    // Backslashes separate as well.
    std::wstring back = W(root_) + L"\\d";
    EXPECT_EQ(1, FileOps::DirExist(back.c_str()));
}

// One row of the parameterised test below. The label becomes part of the test's name, so it has to
// be unique and may hold only letters, digits and underscores.
struct MakeCase {
    const char* label;
    std::string path;                  // relative to the temporary folder
    std::vector<std::string> folders;  // must exist afterwards
    std::vector<std::string> absent;   // must not exist afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// MakeCase. It makes failure messages show the label instead of a dump of the object's bytes.
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.label; }

// Joins the temporary folder of the fixture with a MakeCase parameter, so each row starts from an
// empty root.
class MakeSureDirExistTest : public FileOpsTest, public ::testing::WithParamInterface<MakeCase> {};

TEST_P(MakeSureDirExistTest, CreatesTheFolderPart) {
    const auto& c = GetParam();
    // The row's path is appended unchanged, so backslashes and doubled separators reach
    // MakeSureDirExist exactly as written.
    std::wstring path = W(root_) + L"/" + W(c.path);
    EXPECT_EQ(1, FileOps::MakeSureDirExist(path.c_str()));
    for (const auto& f : c.folders) EXPECT_TRUE(IsDirectory(P(f))) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(Exists(P(f))) << f;
}

// Text after the last separator counts as a file name and is not created: "a/b/c/" makes a, a/b
// and a/b/c, while "a/b" makes only a. Callers who mean a folder must therefore end the path with
// a separator.
INSTANTIATE_TEST_SUITE_P(
    FileOpsPaths, MakeSureDirExistTest,
    ::testing::Values(MakeCase{"folder_path", "a/b/c/", {"a", "a/b", "a/b/c"}, {}},
                      MakeCase{"file_path", "a/b/file.txt", {"a", "a/b"}, {"a/b/file.txt"}},
                      MakeCase{"backslashes", "a\\b\\c\\", {"a", "a/b", "a/b/c"}, {}},
                      MakeCase{"mixed", "a/b\\c/d\\", {"a/b/c/d"}, {}},
                      MakeCase{"double_separator", "a//b/", {"a/b"}, {}},
                      MakeCase{"no_trailing_separator", "a/b", {"a"}, {"a/b"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileOpsTest, MakeSureDirExistRefusesBadPaths) {
    EXPECT_EQ(0, FileOps::MakeSureDirExist(nullptr));
    EXPECT_EQ(0, FileOps::MakeSureDirExist(L""));
    File("plain");
    // The path runs through an ordinary file, which cannot hold a subfolder, so creation fails
    // part of the way down.
    EXPECT_EQ(0, FileOps::MakeSureDirExist((WP("plain") + L"/sub/").c_str()));  // a file in the way
    EXPECT_EQ(1, FileOps::MakeSureDirExist(WP("exists-already/").c_str()));
    // The first call creates the folder and the second finds it there. Both report success, unlike
    // MakeDir, which fails on a folder that exists.
    EXPECT_EQ(1, FileOps::MakeSureDirExist(WP("exists-already/").c_str()));
}

// The working folder belongs to the whole process, so the two results are only stored while it is
// changed and are judged after it has been set back.
TEST_F(FileOpsTest, MakeSureDirExistTakesRelativePathsFromTheWorkingFolder) {
    char saved[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(saved, sizeof saved));
    ASSERT_EQ(0, ::chdir(root_.c_str()));
    int result = FileOps::MakeSureDirExist(L"rel\\one/two/");
    int plain = FileOps::MakeSureDirExist(L"just-a-file.txt");
    // Going back comes before the checks, since later cases would otherwise inherit a working
    // folder that is removed with this case.
    ASSERT_EQ(0, ::chdir(saved));
    EXPECT_EQ(1, result);
    EXPECT_TRUE(IsDirectory(P("rel/one/two")));
    // A bare file name has no folder part, so there is nothing to create and the call succeeds
    // without touching the disk.
    EXPECT_EQ(1, plain);
    EXPECT_FALSE(Exists(P("just-a-file.txt")));
}

TEST_F(FileOpsTest, MakeDirCreatesOneFolder) {
    EXPECT_TRUE(FileOps::MakeDir(WP("one").c_str()));
    EXPECT_FALSE(FileOps::MakeDir(WP("one").c_str()));
    // The parent x does not exist. MakeDir makes one level only and leaves building a chain of
    // folders to MakeSureDirExist.
    EXPECT_FALSE(FileOps::MakeDir(WP("x/y").c_str()));
    EXPECT_FALSE(FileOps::MakeDir(nullptr));
}

// ---- files --------------------------------------------------------------------

TEST_F(FileOpsTest, MvFileHonoursOverwriteFlag) {
    File("from", "new");
    File("to", "old");
    // With 0 as the last argument an existing target blocks the move, and both files must keep
    // their content.
    EXPECT_EQ(0, FileOps::MvFile(WP("from").c_str(), WP("to").c_str(), 0));
    EXPECT_EQ("new", Read(P("from")));
    EXPECT_EQ("old", Read(P("to")));

    // Success is checked as non-zero rather than 1, in the manner of a Windows BOOL. The flag 1
    // here means overwrite, the reverse of the last argument of CpFile.
    EXPECT_NE(0, FileOps::MvFile(WP("from").c_str(), WP("to").c_str(), 1));
    EXPECT_FALSE(Exists(P("from")));
    EXPECT_EQ("new", Read(P("to")));

    EXPECT_NE(0, FileOps::MvFile(WP("to").c_str(), WP("fresh").c_str(), 0));  // no target: moves
    EXPECT_EQ("new", Read(P("fresh")));
}

TEST_F(FileOpsTest, MvFileFailsCleanly) {
    File("f");
    Dir("d");
    EXPECT_EQ(0, FileOps::MvFile(WP("missing").c_str(), WP("t").c_str(), 1));
    EXPECT_EQ(0, FileOps::MvFile(WP("f").c_str(), WP("d").c_str(), 1));  // a folder is never replaced
    // A refused move must leave its source in place, otherwise the data would be lost with no copy
    // at the target.
    EXPECT_TRUE(Exists(P("f")));
    EXPECT_EQ(0, FileOps::MvFile(nullptr, WP("t").c_str(), 1));
    EXPECT_EQ(0, FileOps::MvFile(WP("f").c_str(), nullptr, 1));
}

TEST_F(FileOpsTest, CpFileCopiesContentModeAndTime) {
    // At 200000 bytes a copy loop with a smaller buffer has to go round more than once, so a lost
    // or repeated block would show in the comparison.
    File("src", std::string(200000, 'z'));
    ::chmod(P("src").c_str(), 0640);
    // utimensat takes the access time first and the modification time second. The values differ so
    // that the check on the copy can tell which one was carried over.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ::utimensat(AT_FDCWD, P("src").c_str(), times, 0);

    EXPECT_NE(0, FileOps::CpFile(WP("src").c_str(), WP("dst").c_str(), 1));
    EXPECT_EQ(Read(P("src")), Read(P("dst")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(P("dst").c_str(), &st));
    // The mask 07777 drops the file type bits and keeps the permission bits, so the comparison is
    // with the mode given to chmod alone.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(1200000000, st.st_mtim.tv_sec);

    File("src", "changed");
    // For CpFile the last argument 1 means fail if the target exists and 0 means overwrite, as in
    // the Windows CopyFile call. CopyDirectory and MvFile read their flag the other way round.
    EXPECT_EQ(0, FileOps::CpFile(WP("src").c_str(), WP("dst").c_str(), 1));  // fail if exists
    // The source now holds 7 bytes, so a size of 200000 proves the refused copy neither truncated
    // nor rewrote the target.
    EXPECT_EQ(200000u, Read(P("dst")).size());
    EXPECT_NE(0, FileOps::CpFile(WP("src").c_str(), WP("dst").c_str(), 0));
    EXPECT_EQ("changed", Read(P("dst")));

    Dir("d");
    EXPECT_EQ(0, FileOps::CpFile(WP("d").c_str(), WP("d2").c_str(), 0));  // a folder is not a file
    EXPECT_EQ(0, FileOps::CpFile(WP("missing").c_str(), WP("x").c_str(), 0));
}

TEST_F(FileOpsTest, RemoveFileDeletesFilesAndLinksOnly) {
    File("f");
    Dir("d");
    Dir("outside");
    File("outside/keep");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("link").c_str()));
    EXPECT_EQ(1, FileOps::RemoveFile(WP("f").c_str()));
    EXPECT_FALSE(Exists(P("f")));
    EXPECT_EQ(0, FileOps::RemoveFile(WP("f").c_str()));
    EXPECT_EQ(0, FileOps::RemoveFile(WP("d").c_str()));
    // The link leads to a folder, but it is the link itself that is judged and removed. A real
    // folder is refused, as the line above shows.
    EXPECT_EQ(1, FileOps::RemoveFile(WP("link").c_str()));
    EXPECT_TRUE(Exists(P("outside/keep")));
}

// ---- deleting trees -----------------------------------------------------------

TEST_F(FileOpsTest, DeleteDirectoryRecursiveRemovesReadOnlyTreeButNotLinkTargets) {
    Dir("outside");
    File("outside/precious", "keep me");
    File("outside-file", "keep me too");
    Dir("tree");
    Dir("tree/sub");
    Dir("tree/sub/deeper");
    File("tree/ro", "r");
    File("tree/sub/deeper/ro2", "r");
    ::chmod(P("tree/ro").c_str(), 0444);
    ::chmod(P("tree/sub/deeper/ro2").c_str(), 0444);
    ::chmod(P("tree/sub/deeper").c_str(), 0555);  // a read-only folder
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("tree/sub/to-outside").c_str()));
    ASSERT_EQ(0, ::symlink(P("outside-file").c_str(), P("tree/file-link").c_str()));
    // A link without a target fails every check that follows links. It still has to be removed as
    // an entry of its own, or the folder would not be empty and could not go.
    ASSERT_EQ(0, ::symlink("/nonexistent/dangling", P("tree/dangling").c_str()));

    // On POSIX, removing an entry needs write permission on its folder, not on the file. For an
    // ordinary user the mode 0555 on "deeper" therefore has to be lifted before ro2 can be
    // deleted, while the 0444 files are no obstacle in themselves.
    EXPECT_EQ(1, FileOps::DeleteDirectory(WP("tree").c_str(), true));
    EXPECT_FALSE(Exists(P("tree")));
    EXPECT_EQ("keep me", Read(P("outside/precious")));
    EXPECT_EQ("keep me too", Read(P("outside-file")));
}

TEST_F(FileOpsTest, DeleteDirectoryGivenALinkRemovesOnlyTheLink) {
    Dir("outside");
    File("outside/precious");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("link").c_str()));
    // A trailing slash makes POSIX calls resolve the link to the folder behind it. The slash has
    // to be dropped before the path is examined, otherwise the content of "outside" would be
    // deleted instead of the link.
    EXPECT_EQ(1, FileOps::DeleteDirectory((WP("link") + L"/").c_str(), true));
    EXPECT_FALSE(Exists(P("link")));
    EXPECT_TRUE(Exists(P("outside/precious")));
}

TEST_F(FileOpsTest, DeleteDirectoryNonRecursiveOnlyRemovesEmptyFolders) {
    Dir("full");
    File("full/f");
    Dir("empty");
    // Without recursion a folder with content is an error and nothing in it is touched, as with
    // rmdir.
    EXPECT_EQ(0, FileOps::DeleteDirectory(WP("full").c_str(), false));
    EXPECT_TRUE(Exists(P("full/f")));
    EXPECT_EQ(1, FileOps::DeleteDirectory(WP("empty").c_str(), false));
    EXPECT_FALSE(Exists(P("empty")));
}

TEST_F(FileOpsTest, DeleteDirectoryRefusesBadInputBeforeDeletingAnything) {
    File("plain", "stays");
    EXPECT_EQ(0, FileOps::DeleteDirectory(nullptr, true));
    EXPECT_EQ(0, FileOps::DeleteDirectory(L"", true));
    EXPECT_EQ(0, FileOps::DeleteDirectory(WP("missing").c_str(), true));
    EXPECT_EQ(0, FileOps::DeleteDirectory(WP("plain").c_str(), true));
    EXPECT_EQ("stays", Read(P("plain")));
    // Both spellings of the root must be turned down before any walk begins. This case runs
    // against the real root of the machine, so the check cannot be moved behind the first
    // deletion.
    EXPECT_EQ(0, FileOps::DeleteDirectory(L"/", true));
    EXPECT_EQ(0, FileOps::DeleteDirectory(L"\\", true));
}

TEST_F(FileOpsTest, ReadOnlyFilesGoWithEveryDelete) {
    Dir("d");
    for (auto f : {"ro", "d/ro-a", "d/ro.log"}) File(f);
    Dir("e");
    File("e/ro.log");
    // The permissions are set after all files exist, and the folders themselves stay writable, so
    // this case is about the read-only state of the files alone.
    for (auto f : {"ro", "d/ro-a", "d/ro.log", "e/ro.log"}) ::chmod(P(f).c_str(), 0444);
    EXPECT_EQ(1, FileOps::RemoveFile(WP("ro").c_str()));
    EXPECT_TRUE(FileOps::DeleteFiles(WP("d").c_str()));
    ::testing::internal::CaptureStdout();
    // DeleteFilesWithExtension prints a line for each file it deletes, so the output is captured
    // to keep it out of the test log. The extension is given in upper case while the file's is in
    // lower case.
    EXPECT_TRUE(FileOps::DeleteFilesWithExtension(WP("e").c_str(), L".LOG"));
    ::testing::internal::GetCapturedStdout();
    for (auto f : {"ro", "d/ro-a", "d/ro.log", "e/ro.log"}) EXPECT_FALSE(Exists(P(f))) << f;
}

TEST_F(FileOpsTest, PipesAreNeitherReadNorCounted) {
    Dir("t");
    File("t/a", "123");
    // Opening a pipe for reading blocks until somebody opens it for writing. Copying therefore has
    // to look at the file type before opening, or this case would hang instead of failing.
    ASSERT_EQ(0, ::mkfifo(P("t/pipe").c_str(), 0600));
    // Nothing here may wait for a writer that never comes.
    EXPECT_EQ(0, FileOps::CpFile(WP("t/pipe").c_str(), WP("copy").c_str(), 0));
    EXPECT_FALSE(Exists(P("copy")));
    EXPECT_EQ(0u, FileOps::GetFileSize(WP("t/pipe").c_str()));
    // Only the 3 bytes of t/a count; the pipe adds nothing.
    EXPECT_EQ(3u, FileOps::GetDirectorySize(WP("t").c_str()));
    EXPECT_EQ(1, FileOps::CopyDirectory(WP("t").c_str(), WP("t2").c_str(), 0));  // skipped, not copied
    EXPECT_EQ("123", Read(P("t2/a")));
    EXPECT_FALSE(Exists(P("t2/pipe")));
    // Deleting treats the pipe differently from copying: it must be removed like a file, because t
    // could not be removed while it still held an entry.
    EXPECT_EQ(1, FileOps::DeleteDirectory(WP("t").c_str(), true));
    EXPECT_FALSE(Exists(P("t")));
}

TEST_F(FileOpsTest, DeleteFilesKeepsSubfolders) {
    Dir("d");
    File("d/a");
    File("d/b.txt");
    Dir("d/sub");
    File("d/sub/inner");
    EXPECT_TRUE(FileOps::DeleteFiles(WP("d").c_str()));
    EXPECT_FALSE(Exists(P("d/a")));
    EXPECT_FALSE(Exists(P("d/b.txt")));
    EXPECT_TRUE(Exists(P("d/sub/inner")));
    // A folder that cannot be listed gives false, so a caller can tell it apart from a folder
    // whose files were all deleted.
    EXPECT_FALSE(FileOps::DeleteFiles(WP("missing").c_str()));
}

TEST_F(FileOpsTest, DeleteDirectoryIfEmptyKeepsOnlyThePathToAFile) {
    for (auto d : {"t", "t/a", "t/a/b", "t/a/b/c", "t/a/x", "t/y", "t/y/z"}) Dir(d);
    File("t/a/b/c/file");
    // Children have to be handled before their parent: t/y only becomes empty once t/y/z is gone.
    // The result is true even though t itself stays, so it does not tell whether the folder was
    // removed.
    EXPECT_TRUE(FileOps::DeleteDirectoryIfEmpty(WP("t").c_str()));
    for (auto d : {"t", "t/a", "t/a/b", "t/a/b/c"}) EXPECT_TRUE(IsDirectory(P(d))) << d;
    for (auto d : {"t/a/x", "t/y", "t/y/z"}) EXPECT_FALSE(Exists(P(d))) << d;

    Dir("empty");
    Dir("empty/inner");
    // The folder passed in is removed too when nothing is left inside it.
    EXPECT_TRUE(FileOps::DeleteDirectoryIfEmpty(WP("empty").c_str()));
    EXPECT_FALSE(Exists(P("empty")));
    EXPECT_FALSE(FileOps::DeleteDirectoryIfEmpty(WP("missing").c_str()));
}

// The linked folder is empty, so a walk that followed the link would delete "outside" and perhaps
// t after it. Counting the link as content keeps both.
TEST_F(FileOpsTest, DeleteDirectoryIfEmptyCountsALinkAsContent) {
    Dir("outside");
    Dir("t");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("t/link").c_str()));
    EXPECT_TRUE(FileOps::DeleteDirectoryIfEmpty(WP("t").c_str()));
    EXPECT_TRUE(IsLink(P("t/link")));
    EXPECT_TRUE(IsDirectory(P("outside")));
}

TEST_F(FileOpsTest, DeleteFilesWithExtensionMatchesWithoutCase) {
    Dir("d");
    // The last three names are near misses: "log" has no dot, "x.log.bak" has the extension in the
    // middle, and "keep.txt" has another one. Below, folder.log adds a folder whose name would
    // match.
    for (auto f : {"d/a.log", "d/b.LOG", "d/c.Log", "d/keep.txt", "d/log", "d/x.log.bak"}) File(f);
    Dir("d/folder.log");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(FileOps::DeleteFilesWithExtension(WP("d").c_str(), L".log"));
    std::string out = ::testing::internal::GetCapturedStdout();
    for (auto f : {"d/a.log", "d/b.LOG", "d/c.Log"}) EXPECT_FALSE(Exists(P(f))) << f;
    for (auto f : {"d/keep.txt", "d/log", "d/x.log.bak", "d/folder.log"}) EXPECT_TRUE(Exists(P(f))) << f;
    // The message holds the bare file name in its own case, not the path and not the extension as
    // the caller wrote it.
    EXPECT_THAT(out, ::testing::HasSubstr("Deleting file: a.log"));
    EXPECT_THAT(out, ::testing::HasSubstr("Deleting file: b.LOG"));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(FileOps::DeleteFilesWithExtension(WP("missing").c_str(), L".log"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("Error finding files in the folder."));
    EXPECT_FALSE(FileOps::DeleteFilesWithExtension(WP("d").c_str(), nullptr));
}

// ---- sizes and times --------------------------------------------------------------

TEST_F(FileOpsTest, FileSizeIs64Bit) {
    File("big", "");
    // The size is 5368709127 bytes. Cut to 32 bits it would read 1073741831, so a narrow type
    // anywhere on the way shows up as a wrong value.
    const off_t size = (off_t{5} << 30) + 7;  // sparse: costs no disk space
    ASSERT_EQ(0, ::truncate(P("big").c_str(), size));
    EXPECT_EQ(static_cast<uint64_t>(size), FileOps::GetFileSize(WP("big").c_str()));
    File("small", "12345");
    EXPECT_EQ(5u, FileOps::GetFileSize(WP("small").c_str()));
    // A missing file and a null path give 0, the same result as an empty file, so GetFileSize
    // cannot be used to test for existence.
    EXPECT_EQ(0u, FileOps::GetFileSize(WP("missing").c_str()));
    EXPECT_EQ(0u, FileOps::GetFileSize(nullptr));
}

TEST_F(FileOpsTest, DirectorySizeSumsFilesAndSkipsLinks) {
    File("outside", "");
    // The file behind the link is 6 GiB long, so following the link would change the expected sum
    // of 7 beyond doubt.
    ASSERT_EQ(0, ::truncate(P("outside").c_str(), off_t{6} << 30));
    Dir("t");
    Dir("t/sub");
    File("t/a", "123");
    File("t/sub/b", "4567");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("t/link").c_str()));
    // This link points back to the root that contains t, so a walk that followed it would go round
    // in circles.
    ASSERT_EQ(0, ::symlink(root_.c_str(), P("t/sub/loop").c_str()));
    // 3 bytes in t/a and 4 bytes in t/sub/b; the two links add nothing, not even their own length.
    EXPECT_EQ(7u, FileOps::GetDirectorySize(WP("t").c_str()));

    File("t/sub/huge", "");
    ASSERT_EQ(0, ::truncate(P("t/sub/huge").c_str(), off_t{5} << 30));
    // The total passes 32 bits, so the running sum needs 64 bits as well as each single size.
    EXPECT_EQ((uint64_t{5} << 30) + 7, FileOps::GetDirectorySize(WP("t").c_str()));

    EXPECT_EQ(1u, FileOps::GetDirectorySize(WP("missing").c_str()));  // cannot be listed
}

TEST_F(FileOpsTest, FileTimes) {
    File("f");
    // Access time comes first and write time second, set far apart so that swapping the two
    // getters would be noticed.
    struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, P("f").c_str(), times, 0));
    EXPECT_EQ(1600000000, FileOps::GetFileLastWriteTime(WP("f").c_str()));
    EXPECT_EQ(1500000000, FileOps::GetFileLastAccessTime(WP("f").c_str()));
    int64_t now = ::time(nullptr);
    int64_t created = FileOps::GetFileCreationTime(WP("f").c_str());
    EXPECT_GT(created, 0);
    // The creation time cannot be set from here, so only a range is checked: after 0 and at most
    // one second past the clock reading taken above.
    EXPECT_LE(created, now + 1);
    EXPECT_EQ(0, FileOps::GetFileLastWriteTime(WP("missing").c_str()));
    EXPECT_EQ(0, FileOps::GetFileCreationTime(WP("missing").c_str()));
    EXPECT_EQ(0, FileOps::GetFileLastAccessTime(nullptr));
}

// ---- moving and copying trees ------------------------------------------------------

TEST_F(FileOpsTest, MoveDirectoryMovesContentAndKeepsSourceFolders) {
    Dir("from");
    Dir("from/sub");
    File("from/a", "A");
    File("from/sub/b", "B");
    Dir("outside");
    File("outside/keep", "K");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("from/link").c_str()));
    Dir("to");
    File("to/a", "old");

    // There is no overwrite flag: a file of the same name in the target is replaced, and folders
    // that exist on both sides are merged.
    EXPECT_TRUE(FileOps::MoveDirectory(WP("from").c_str(), WP("to").c_str()));
    EXPECT_EQ("A", Read(P("to/a")));  // replaced
    EXPECT_EQ("B", Read(P("to/sub/b")));
    // The link is moved as a link, so the file behind it stays in "outside" and is not drawn into
    // the target.
    EXPECT_TRUE(IsLink(P("to/link")));
    EXPECT_FALSE(Exists(P("from/a")));
    EXPECT_FALSE(Exists(P("from/link")));
    EXPECT_TRUE(IsDirectory(P("from/sub")));  // emptied source folders stay
    EXPECT_FALSE(Exists(P("from/sub/b")));
    EXPECT_EQ("K", Read(P("outside/keep")));
}

TEST_F(FileOpsTest, MoveDirectorySkipsTargetInsideSource) {
    Dir("from");
    File("from/a", "A");
    // The target is created inside the folder being walked, so the walk meets it as a child of the
    // source. It has to be passed over, otherwise it would be moved into itself as
    // from/inner/inner.
    EXPECT_TRUE(FileOps::MoveDirectory(WP("from").c_str(), WP("from/inner").c_str()));
    EXPECT_EQ("A", Read(P("from/inner/a")));
    EXPECT_FALSE(Exists(P("from/inner/inner")));
    EXPECT_FALSE(FileOps::MoveDirectory(WP("missing").c_str(), WP("x").c_str()));
}

TEST_F(FileOpsTest, CopyDirectoryCopiesTreeAndLinksAsLinks) {
    Dir("from");
    Dir("from/sub");
    Dir("from/sub/empty");
    File("from/a", "A");
    File("from/sub/b", "B");
    Dir("outside");
    File("outside/keep", "K");
    ASSERT_EQ(0, ::symlink(P("outside").c_str(), P("from/link").c_str()));

    // Neither "to" nor "to/nested" exists beforehand, so the copy has to create the whole target
    // path. The flag 0 does no harm because no file is there to collide with.
    EXPECT_EQ(1, FileOps::CopyDirectory(WP("from").c_str(), WP("to/nested").c_str(), 0));
    EXPECT_EQ("A", Read(P("to/nested/a")));
    EXPECT_EQ("B", Read(P("to/nested/sub/b")));
    // Folders are copied even when they hold no files, so the shape of the tree survives.
    EXPECT_TRUE(IsDirectory(P("to/nested/sub/empty")));
    EXPECT_TRUE(IsLink(P("to/nested/link")));
    EXPECT_FALSE(Exists(P("to/nested/link/keep.copy")));
    EXPECT_EQ("A", Read(P("from/a")));  // the source stays
}

TEST_F(FileOpsTest, CopyDirectoryOverwriteFlag) {
    Dir("from");
    File("from/a", "new");
    Dir("to");
    File("to/a", "old");
    EXPECT_EQ(0, FileOps::CopyDirectory(WP("from").c_str(), WP("to").c_str(), 0));  // stops at a
    EXPECT_EQ("old", Read(P("to/a")));
    // For CopyDirectory 1 means overwrite, the opposite of the last argument of CpFile. Code that
    // passes the flag on from one to the other has to invert it.
    EXPECT_EQ(1, FileOps::CopyDirectory(WP("from").c_str(), WP("to").c_str(), 1));
    EXPECT_EQ("new", Read(P("to/a")));
    EXPECT_EQ(0, FileOps::CopyDirectory(WP("missing").c_str(), WP("to").c_str(), 1));
}

TEST_F(FileOpsTest, CopyDirectoryIntoItsOwnSubfolderTerminates) {
    Dir("from");
    File("from/a", "A");
    // The new folder appears among the children of the source while that is being copied. Unless
    // it is left out, each round would find another copy one level deeper and the walk would not
    // end by itself.
    EXPECT_EQ(1, FileOps::CopyDirectory(WP("from").c_str(), WP("from/copy").c_str(), 1));
    EXPECT_EQ("A", Read(P("from/copy/a")));
    EXPECT_FALSE(Exists(P("from/copy/copy")));
}

TEST_F(FileOpsTest, NamesThatAreNotUtf8AreReached) {
    // The byte FF cannot occur in UTF-8. The escape ends before the n because that is not a
    // hexadecimal digit; a following letter from a to f would be read as part of the number.
    const std::string odd = "bad\xFFname";  // not valid UTF-8
    Dir("t");
    File("t/" + odd, "12345");
    // Only the plain name of the folder is passed as wide text. The odd name is met during the
    // walk, so it has to be carried on as raw bytes; a round trip through wide characters could
    // lose the file.
    EXPECT_EQ(5u, FileOps::GetDirectorySize(WP("t").c_str()));
    EXPECT_EQ(1, FileOps::CopyDirectory(WP("t").c_str(), WP("copy").c_str(), 0));
    // The copy must carry the same bytes in its name, without a replacement character.
    EXPECT_EQ("12345", Read(P("copy/" + odd)));
    EXPECT_TRUE(FileOps::DeleteFiles(WP("copy").c_str()));
    EXPECT_FALSE(Exists(P("copy/" + odd)));
    EXPECT_TRUE(FileOps::MoveDirectory(WP("t").c_str(), WP("moved").c_str()));
    EXPECT_EQ("12345", Read(P("moved/" + odd)));
    EXPECT_EQ(1, FileOps::DeleteDirectory(WP("moved").c_str(), true));
    EXPECT_FALSE(Exists(P("moved")));
}

// Moves between file systems copy; /dev/shm is a separate one where it exists.
class FileOpsAcrossFileSystems : public FileOpsTest {
protected:
    // The base has to run first because root_ is needed to look for a folder on another file
    // system. GTEST_SKIP here prevents the test body from running, but TearDown is still called.
    void SetUp() override {
        FileOpsTest::SetUp();
        other_ = FolderOnAnotherFileSystem(root_);
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    }
    void TearDown() override {
        // After a skipped set-up other_ is empty and there is no second folder to remove. The
        // second tree goes first, then the base clears its own.
        if (!other_.empty()) RemoveTree(other_);
        FileOpsTest::TearDown();
    }
    // Path of the folder on the second file system, owned by this fixture; empty when there is
    // none.
    std::string other_;
};

TEST_F(FileOpsAcrossFileSystems, MvFileAndMoveDirectoryCopyAndRemoveTheSource) {
    File("f", "content");
    ::chmod(P("f").c_str(), 0600);
    std::wstring target = W(other_) + L"/f";
    // A rename cannot cross file systems and fails with EXDEV, so the move has to copy first and
    // delete the source only afterwards. The flag 0 is enough as the target does not exist.
    EXPECT_EQ(1, FileOps::MvFile(WP("f").c_str(), target.c_str(), 0));
    EXPECT_FALSE(Exists(P("f")));
    EXPECT_EQ("content", Read(other_ + "/f"));
    struct stat st {};
    ASSERT_EQ(0, ::stat((other_ + "/f").c_str(), &st));
    // A plain copy would get its mode from the umask, so 0600 has to be carried over explicitly;
    // otherwise a private file could become readable by others through a move.
    EXPECT_EQ(0600u, st.st_mode & 07777);

    Dir("tree");
    Dir("tree/sub");
    File("tree/sub/a", "A");
    // The link text is relative, so it is resolved from the folder that holds the link. Moved
    // unchanged, it leads to the moved sub/a in the new tree, which the read through the link
    // confirms below.
    ASSERT_EQ(0, ::symlink("sub/a", P("tree/rel-link").c_str()));
    EXPECT_TRUE(FileOps::MoveDirectory(WP("tree").c_str(), (W(other_) + L"/tree").c_str()));
    EXPECT_EQ("A", Read(other_ + "/tree/sub/a"));
    EXPECT_TRUE(IsLink(other_ + "/tree/rel-link"));
    EXPECT_EQ("A", Read(other_ + "/tree/rel-link"));
    EXPECT_FALSE(Exists(P("tree/sub/a")));
    EXPECT_FALSE(Exists(P("tree/rel-link")));
}

// ---- after restart ----------------------------------------------------------------

// The pending operations as the REG_MULTI_SZ list holds them (empty entries,
// which stand for deletions, kept).
std::vector<std::wstring> PendingOperations() {
    HKEY key = nullptr;
    // If the key cannot be opened the list counts as empty, and the caller's comparison then
    // reports what is absent.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD bytes = 0;
    std::vector<wchar_t> data;
    // The first query passes no buffer and only asks for the size in bytes; the second fills a
    // vector of that size. The size is divided by the width of wchar_t, which differs between
    // platforms.
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
        data.resize(bytes / sizeof(wchar_t));
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes);
    }
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    std::vector<std::wstring> entries;
    if (data.empty()) return entries;
    EXPECT_EQ(L'\0', data.back());  // the list's closing NUL
    // Only the list's own terminator is dropped. The entry before it keeps its NUL, which the loop
    // needs in order to store that last entry.
    data.pop_back();
    std::wstring current;
    // Entries are cut at each NUL and empty ones are kept: x, NUL, NUL, y, NUL gives "x", "" and
    // "y". The usual reading of such a list, which stops at the first empty string, would end at
    // the first deletion.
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

TEST_F(FileOpsTest, AfterRebootOperationsAreRecordedInTheRegistry) {
    // The value is copied into a string because setenv may invalidate the pointer from getenv. An
    // unset variable and an empty one are treated alike and both end up unset.
    std::string saved = std::getenv("JOV_STATE_DIR") ? std::getenv("JOV_STATE_DIR") : "";
    ::setenv("JOV_STATE_DIR", P("state").c_str(), 1);
    File("new.dll", "old target");
    // The source does not exist, and neither does gone.tmp below: the operations are only written
    // down, so existence is not demanded when they are recorded.
    EXPECT_EQ(1, FileOps::MoveFileAfterReboot((W(root_) + L"\\old\\a.dll").c_str(), WP("new.dll").c_str()));
    EXPECT_EQ(1, FileOps::DeleteFileAfterReboot(WP("gone.tmp").c_str()));
    EXPECT_EQ(0, FileOps::DeleteFileAfterReboot(nullptr));
    // The list has to be read before the variable is put back, while it still points to this
    // case's own folder. The restoration then precedes the checks.
    std::vector<std::wstring> pending = PendingOperations();
    if (saved.empty()) ::unsetenv("JOV_STATE_DIR"); else ::setenv("JOV_STATE_DIR", saved.c_str(), 1);

    // Pairs of source and target ("" deletes): the old target goes first.
    const std::wstring nt = L"\\??\\";
    // Three pairs make six entries. The move yields two of them, because its target already exists
    // and is deleted first, and gone.tmp yields the third. The null call adds none, and the
    // backslashes after the root have become forward slashes.
    std::vector<std::wstring> expected = {nt + WP("new.dll"), L"",
                                          nt + W(root_) + L"/old/a.dll", nt + WP("new.dll"),
                                          nt + WP("gone.tmp"), L""};
    EXPECT_EQ(expected, pending);
    EXPECT_EQ("old target", Read(P("new.dll")));  // nothing happens before the restart
}

// ---- path text ----------------------------------------------------------------------

TEST(FileOpsText, ExtNameTakesTheLastDotOfThePath) {
    const wchar_t* path = L"/games/v1.2/readme";
    // The dot in v1.2 is at index 9. Comparing addresses shows that the result points into the
    // caller's string, so it is valid only as long as that string.
    EXPECT_EQ(path + 9, FileOps::GetFileExtName(path));  // the folder's dot
    EXPECT_STREQ(L".2/readme", FileOps::GetFileExtName(path));
    EXPECT_STREQ(L".txt", FileOps::GetFileExtName(L"C:\\a.b\\c.txt"));
    // Without a dot the result is null, not an empty string, so callers have to test it before
    // use.
    EXPECT_EQ(nullptr, FileOps::GetFileExtName(L"/games/readme"));
    EXPECT_EQ(nullptr, FileOps::GetFileExtName(nullptr));
}

TEST(FileOpsText, BaseNameAndParentSplitOnEitherSeparator) {
    EXPECT_STREQ(L"c.txt", FileOps::GetFileBaseName(L"/a/b/c.txt"));
    EXPECT_STREQ(L"c.txt", FileOps::GetFileBaseName(L"C:\\a\\b\\c.txt"));
    EXPECT_STREQ(L"c.txt", FileOps::GetFileBaseName(L"a\\b/c.txt"));
    EXPECT_STREQ(L"plain", FileOps::GetFileBaseName(L"plain"));
    // A path that ends in a separator has an empty base name; the folder's name is not returned in
    // its place.
    EXPECT_STREQ(L"", FileOps::GetFileBaseName(L"/a/"));
    EXPECT_EQ(nullptr, FileOps::GetFileBaseName(nullptr));

    wchar_t out[1024];
    EXPECT_EQ(1, FileOps::GetFileParentDir(L"/a/b/c.txt", out));
    EXPECT_STREQ(L"/a/b", out);
    EXPECT_EQ(1, FileOps::GetFileParentDir(L"a\\b\\c.txt", out));
    // The parent is written with forward slashes whatever the input used, and without a closing
    // separator.
    EXPECT_STREQ(L"a/b", out);
    EXPECT_EQ(1, FileOps::GetFileParentDir(L"/top", out));
    // For an entry directly below the root the slash is kept, as the result would otherwise be
    // empty.
    EXPECT_STREQ(L"/", out);
    // A name without a separator has no parent to report and fails, rather than giving "." for the
    // working folder.
    EXPECT_EQ(0, FileOps::GetFileParentDir(L"plain", out));
    EXPECT_EQ(0, FileOps::GetFileParentDir(nullptr, out));
}

// The file itself is examined, not just its name: "folder.d" counts as a folder despite its
// extension, and a missing file fails. Otherwise the text after the last dot is put in upper case,
// so "archive.tar.Gz" becomes "GZ File".
TEST_F(FileOpsTest, FileTypeNames) {
    Dir("folder.d");
    File("report.txt");
    File("archive.tar.Gz");
    File("noext");
    struct Case {
        std::string rel;
        int result;
        std::wstring name;
    };
    for (const auto& c : std::vector<Case>{{"folder.d", 1, L"File folder"},
                                           {"report.txt", 1, L"TXT File"},
                                           {"archive.tar.Gz", 1, L"GZ File"},
                                           {"noext", 1, L"File"},
                                           {"missing", 0, L""}}) {
        // The buffer starts with other text so that the failing row proves it is emptied and not
        // left as it was.
        wchar_t out[64] = L"junk";
        EXPECT_EQ(c.result, FileOps::GetFileTypeName(WP(c.rel).c_str(), out, 64)) << c.rel;
        EXPECT_EQ(c.name, std::wstring(out)) << c.rel;
    }
    // Five characters hold four of "TXT File" plus the closing NUL. The call still returns 1, so a
    // cut name is not reported as a failure.
    wchar_t small[5];
    EXPECT_EQ(1, FileOps::GetFileTypeName(WP("report.txt").c_str(), small, 5));
    EXPECT_STREQ(L"TXT ", small);  // cut and terminated
    EXPECT_EQ(0, FileOps::GetFileTypeName(WP("report.txt").c_str(), nullptr, 5));
}

TEST(FileOpsText, FilterIllegalCharsReplacesElevenCharacters) {
    // The pointer form edits the text in place, so it needs a writable array and not a literal.
    // Each character is replaced one for one and the length stays the same.
    wchar_t name[] = L"a_b.c:d";
    FileOps::FilterIllegalChars(name);
    EXPECT_STREQ(L"a-b-c-d", name);
    // Eleven characters stand between x and y, and the expected text has eleven hyphens. Dot and
    // underscore are among them, so a file name passed whole loses the dot of its extension.
    std::wstring all = L"x\\/:*?\"<>|_.y";
    FileOps::FilterIllegalChars(all);
    EXPECT_EQ(L"x-----------y", all);
    std::wstring kept = L"\u6E38\u620F (1) [ok] #1!";
    std::wstring copy = kept;
    FileOps::FilterIllegalChars(copy);
    EXPECT_EQ(kept, copy);
    FileOps::FilterIllegalChars(static_cast<wchar_t*>(nullptr));  // no crash
}

// ---- the length limit -----------------------------------------------------------------

TEST_F(FileOpsTest, PathsOverTheLimitAreRefused) {
    Dir("d");
    File("d/f.log", "1");
    // Just over 1023 characters, through an existing folder.
    std::wstring longPath = WP("d") + L"/" + std::wstring(1023 - WP("d").size(), L'n');
    // The length of WP("d"), one slash and 1023 minus that length add up to 1024 whatever the
    // temporary root is called.
    ASSERT_EQ(1024u, longPath.size());
    const wchar_t* p = longPath.c_str();
    wchar_t out[1024];
    EXPECT_EQ(0, FileOps::FileExist(p));
    EXPECT_EQ(0, FileOps::DirExist(p));
    EXPECT_EQ(0, FileOps::MakeSureDirExist(p));
    EXPECT_FALSE(FileOps::MakeDir(p));
    EXPECT_EQ(0, FileOps::RemoveFile(p));
    EXPECT_EQ(0, FileOps::MvFile(WP("d/f.log").c_str(), p, 1));
    EXPECT_EQ(0, FileOps::CpFile(WP("d/f.log").c_str(), p, 0));
    EXPECT_EQ(0, FileOps::DeleteDirectory(p, true));
    EXPECT_FALSE(FileOps::DeleteFiles(p));
    EXPECT_FALSE(FileOps::DeleteDirectoryIfEmpty(p));
    EXPECT_EQ(0u, FileOps::GetFileSize(p));
    // The error result of GetDirectorySize is 1, not 0 as in the neighbouring calls.
    EXPECT_EQ(1u, FileOps::GetDirectorySize(p));
    EXPECT_FALSE(FileOps::MoveDirectory(WP("d").c_str(), p));
    EXPECT_EQ(0, FileOps::CopyDirectory(WP("d").c_str(), p, 1));
    EXPECT_EQ(0, FileOps::GetFileLastWriteTime(p));
    EXPECT_EQ(0, FileOps::GetFileParentDir(p, out));
    EXPECT_EQ(0, FileOps::GetFileTypeName(p, out, 1024));
    EXPECT_EQ(0, FileOps::MoveFileAfterReboot(WP("d/f.log").c_str(), p));
    // The file served as source for refused moves and copies and lies in a folder that was to be
    // moved, so its survival shows that refusals come before any change.
    EXPECT_TRUE(Exists(P("d/f.log")));

    // Exactly 1023 characters are still within the limit; 1024 are not.
    std::wstring atLimit = WP("lim");
    while (atLimit.size() + 201 < 1022) atLimit += L"/" + std::wstring(200, L'a');
    // Names are kept to 200 characters because Linux file systems commonly allow at most 255 bytes
    // in one. The last name fills up to 1022 characters and the closing slash makes 1023.
    atLimit += L"/" + std::wstring(1022 - atLimit.size() - 1, L'b') + L"/";
    ASSERT_EQ(1023u, atLimit.size());
    // The first 1022 characters drop the closing slash, then "c/" adds two, giving 1024. The path
    // differs from the accepted one by a single character in its last name.
    std::wstring overLimit = atLimit.substr(0, 1022) + L"c/";
    EXPECT_EQ(0, FileOps::MakeSureDirExist(overLimit.c_str()));
    // Not even the first level may exist, so the length has to be checked before any folder is
    // created.
    EXPECT_FALSE(Exists(P("lim")));
    EXPECT_EQ(1, FileOps::MakeSureDirExist(atLimit.c_str()));
    EXPECT_EQ(1, FileOps::DirExist(atLimit.c_str()));

    // DeleteFilesWithExtension works with 259 characters.
    std::wstring over259 = WP("d") + std::wstring(260 - WP("d").size(), L'/');
    // The padding consists of slashes, which POSIX treats as one, so the path still leads to the
    // existing folder d and its length is the only reason for refusal.
    ASSERT_EQ(260u, over259.size());
    EXPECT_FALSE(FileOps::DeleteFilesWithExtension(over259.c_str(), L".log"));
    EXPECT_TRUE(Exists(P("d/f.log")));
}

TEST_F(FileOpsTest, TreeWalkSkipsChildrenOverTheLimit) {
    // A tree whose deepest file lies beyond 1023 characters: the walk leaves
    // it (and its folders) alone instead of overrunning, and says it failed.
    std::string deep = P("t");
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
    // Each round adds 201 characters, so the loop ends between 1100 and 1300. That is past the
    // 1023 of FileOps but well within the 4096 that Linux accepts, so plain mkdir can still build
    // the tree.
    while (deep.size() < 1100) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
    }
    Write(deep + "/f", "x");
    File("t/near", "x");
    // The walk carries on after a child it cannot reach: the near file is deleted, the deep one
    // stays, and the result 0 tells the caller that the tree is not gone.
    EXPECT_EQ(0, FileOps::DeleteDirectory(WP("t").c_str(), true));
    EXPECT_FALSE(Exists(P("t/near")));
    EXPECT_TRUE(Exists(deep + "/f"));
}

}  // namespace
