// CShellFolder: folders, links of the client, link removal, shell deletion
// and notices, the URL scheme and start-at-logon registration.
//
// CreateShortcut2/DeleteShortcut2 look in the folder of the running program,
// so those cases run a copy of this test program from a temporary program
// folder (the test "CShellFolderInProgramFolder.Act", which does nothing
// unless JOV_TEST_SHELL_ACTION is set).
#include "CShellFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// This is the nftw callback used by TearDown. It relies on children being visited before their
// folder, because remove() deletes a directory only when it is empty. A non-zero return stops the
// walk.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// The first call only asks for the size. With a length of -1 the answer counts the terminating
// NUL, so "ab" gives 3 and the last resize brings the string back to 2 characters. A failed
// conversion gives 0 and ends as an empty string.
std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

// This works in the same two steps as Wide. The size is asked for first because one wide character
// can take several UTF-8 bytes.
std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

// A file that can't be opened reads as empty text, so a missing log or result file shows up as a
// mismatch in the comparison and not as an error here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0755) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ::chmod(path.c_str(), mode);
}

// lstat doesn't follow links, so a symbolic link counts as existing even if its target is gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The value of one key of a desktop entry (as written, escapes kept).
std::string EntryKey(const std::string& file, const std::string& key) {
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a test for "starts with". Key "Exec" matches "Exec=/a b" and
        // returns "/a b", but doesn't match "TryExec=/a". The first matching line wins, in
        // whatever group it stands.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    // The marker keeps an absent key apart from a key with an empty value. A missing file gives it
    // too.
    return "<none>";
}

// Every file below `root`, relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> found;
    // The list holds folders still to be read, relative to the root, and the empty string is the
    // root itself. Taking from the back until nothing is left walks the whole tree without
    // recursion.
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        std::string rel = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir((root + "/" + rel).c_str());
        // A folder that can't be opened is skipped, so a missing root gives the same empty set as
        // an empty one. Tests that must tell the two apart use Exists.
        if (!dir) continue;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Entries directly below the root get no leading slash, so the results compare equal
            // to plain names such as "Uninstall.desktop".
            std::string child = rel.empty() ? name : rel + "/" + name;
            struct stat st {};
            ::lstat((root + "/" + child).c_str(), &st);
            // The lstat above reports a symbolic link as itself, so a link to a folder is listed
            // and not entered, and the walk can't loop. Folders are never listed, which means
            // empty ones leave no trace in the result.
            if (S_ISDIR(st.st_mode)) pending.push_back(child);
            else found.insert(child);
        }
        ::closedir(dir);
    }
    return found;
}

// A home of its own (desktop made, programs menu not), a registry of its
// own, and records of shell notices.
class CShellFolderTest : public ::testing::Test {
protected:
    // The environment is redirected before a test makes its first call on shell_, so folders,
    // registry and notices all land below root_.
    void SetUp() override {
        char pattern[] = "/tmp/jov-shellfolder-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        home_ = root_ + "/home";
        ::mkdir(home_.c_str(), 0755);
        ::mkdir((home_ + "/Desktop").c_str(), 0755);
        Set("HOME", home_);
        // Removing the three XDG variables makes the folders fall back to their defaults below
        // HOME. Values inherited from the user's session would otherwise send links outside the
        // temporary home.
        Set("XDG_DESKTOP_DIR", std::nullopt);
        Set("XDG_DATA_HOME", std::nullopt);
        Set("XDG_CONFIG_HOME", std::nullopt);
        Set("JOV_STATE_DIR", root_ + "/state");
        Set("JOV_SHELL_NOTIFY_LOG", root_ + "/notices.log");
        // COM is initialized per thread, and creating a link file needs it. This covers the test's
        // own thread only.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        // Going backwards matters when a test sets a name that SetUp has already set, as with
        // XDG_CONFIG_HOME. The oldest record is then applied last, and it holds the value from
        // before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
        ::nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Each call adds the former value to saved_ before changing it. The value is copied into a
    // string because the pointer from getenv may not survive the following setenv. An empty
    // optional as the new value removes the variable.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // A program folder with the named files in it.
    std::string ProgramFolder(const std::vector<std::string>& files) {
        std::string dir = root_ + "/program";
        ::mkdir(dir.c_str(), 0755);
        // The files are stubs that only have to exist under the right name and be executable. No
        // test looks at what they do.
        for (const std::string& file : files) WriteFile(dir + "/" + file, "#!/bin/sh\n");
        return dir;
    }
    std::string Desktop() const { return home_ + "/Desktop"; }
    // The client's own subfolder of the programs menu. SetUp doesn't make it, so its presence
    // shows that a link was created there.
    std::string Menu() const { return home_ + "/.local/share/applications/Q7Games"; }

    std::string root_;
    std::string home_;
    // Former values in the order of the Set calls. An empty optional means the variable wasn't
    // set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    CShellFolder shell_;
};

// ---- folders ----------------------------------------------------------------------------

TEST_F(CShellFolderTest, FoldersComeFromTheShell) {
    wchar_t path[MAX_PATH] = {};
    // The int results used throughout this class are 1 for success and 0 for failure.
    ASSERT_EQ(shell_.GetDesktopPath(path), 1);
    EXPECT_EQ(Narrow(path), Desktop());
    ASSERT_EQ(shell_.GetProgramsPath(path), 1);
    EXPECT_EQ(Narrow(path), home_ + "/.local/share/applications");
    ASSERT_EQ(shell_.GetIEQuickLaunchPath(path), 1);
    // With XDG_CONFIG_HOME unset, the application-data folder is .config below the home.
    EXPECT_EQ(Narrow(path), home_ + "/.config/Microsoft/Internet Explorer/Quick Launch");
    EXPECT_EQ(Narrow(shell_.GetDesktopPath2()), Desktop());
    EXPECT_EQ(Narrow(shell_.GetProgramsPath2()), home_ + "/.local/share/applications");
    EXPECT_EQ(shell_.GetDesktopPath(nullptr), 0);
}

TEST_F(CShellFolderTest, QuickLaunchPathThatWouldNotFitFails) {
    // The application-data folder fits, the folder below it does not.
    Set("XDG_CONFIG_HOME", "/" + std::string(230, 'c'));
    // The configuration folder has 231 characters and "/Microsoft/Internet Explorer/Quick Launch"
    // adds 41. The sum of 272 exceeds a MAX_PATH of 260. The "x" in the buffer proves that the
    // failing call empties it and leaves neither old text nor half a path.
    wchar_t path[MAX_PATH] = L"x";
    EXPECT_EQ(shell_.GetIEQuickLaunchPath(path), 0);
    EXPECT_STREQ(path, L"");
}

// ---- CreateFileShortcut -------------------------------------------------------------------

TEST_F(CShellFolderTest, CreateFileShortcutNamesTheLinkFile) {
    std::string folder = root_ + "/links";
    ::mkdir(folder.c_str(), 0755);
    std::wstring wfolder = Wide(folder);
    // One call and the file it must produce. A null or empty linkName asks for a name taken from
    // the target.
    struct Case {
        const char* what;
        std::wstring target;
        std::wstring folder;
        const wchar_t* linkName;
        std::string expectedFile;
    };
    // The cases show two rules. A ".lnk" ending becomes ".desktop", and without a link name the
    // target's last path part is used without its extension, with either kind of separator:
    // "C:\JOV\Uninstall.exe" gives "Uninstall.desktop".
    const Case cases[] = {
        {"folder ending in a backslash, a .lnk name", L"/opt/jov/JOVClient.exe", wfolder + L"\\", L"Game A.lnk", "Game A.desktop"},
        {"folder ending in a slash, a .lnk name", L"/opt/jov/JOVClient.exe", wfolder + L"/", L"Game B.lnk", "Game B.desktop"},
        {"no link name", L"/opt/jov/JOVClient.exe", wfolder, nullptr, "JOVClient.desktop"},
        {"no link name, Windows path", L"C:\\JOV\\Uninstall.exe", wfolder, nullptr, "Uninstall.desktop"},
        {"no link name, no extension", L"/opt/jov/JOVUpdate", wfolder, L"", "JOVUpdate.desktop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_.CreateFileShortcut(c.target.c_str(), c.folder.c_str(), c.linkName, nullptr, 0, nullptr,
                                            SW_SHOWNORMAL, nullptr, nullptr),
                  1)
            << c.what;
        EXPECT_TRUE(Exists(folder + "/" + c.expectedFile)) << c.what;
    }
    // The expected names all differ, so an equal count means that each call made exactly one file
    // and left nothing else behind.
    EXPECT_EQ(FilesBelow(folder).size(), std::size(cases));
    // There is no default for the folder: null fails, although a null target is accepted.
    EXPECT_EQ(shell_.CreateFileShortcut(L"/x/y", nullptr, L"a.desktop", nullptr, 0, nullptr, 1, nullptr, nullptr), 0);
}

TEST_F(CShellFolderTest, CreateFileShortcutWritesEveryField) {
    std::wstring folder = Wide(root_);
    ASSERT_EQ(shell_.CreateFileShortcut(L"/opt/jov/JOVClient", folder.c_str(), L"Game.desktop", L"/opt/jov", 0x0641,
                                        L"My game", SW_SHOWNORMAL, L"/opt/jov/game.ico", L"-ToExeGame 12"),
              1);
    std::string file = root_ + "/Game.desktop";
    EXPECT_EQ(EntryKey(file, "Exec"), "/opt/jov/JOVClient -ToExeGame 12");
    EXPECT_EQ(EntryKey(file, "Path"), "/opt/jov");
    EXPECT_EQ(EntryKey(file, "Comment"), "My game");
    EXPECT_EQ(EntryKey(file, "Icon"), "/opt/jov/game.ico");
    // The hotkey word is stored in decimal, so 0x0641 appears as 1601.
    EXPECT_EQ(EntryKey(file, "X-JOV-Hotkey"), std::to_string(0x0641));

    // Without a target: the running program; without an icon: the target.
    ASSERT_EQ(shell_.CreateFileShortcut(nullptr, folder.c_str(), L"Self.desktop", nullptr, 0, nullptr, SW_SHOWNORMAL,
                                        nullptr, nullptr),
              1);
    // readlink adds no terminator. The zeroed array, together with a size one less than its
    // length, provides it.
    char self[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string exec = EntryKey(root_ + "/Self.desktop", "Exec");
    // Only containment is checked, so quotation marks around the path in the Exec line don't fail
    // the test.
    EXPECT_NE(exec.find(self), std::string::npos) << exec;
    EXPECT_EQ(EntryKey(root_ + "/Self.desktop", "Icon"), self);
    // A null working folder leaves the key out instead of writing an empty one.
    EXPECT_EQ(EntryKey(root_ + "/Self.desktop", "Path"), "<none>");
}

TEST_F(CShellFolderTest, CreateFileShortcutNeedsComOnTheThread) {
    std::wstring folder = Wide(root_);
    // The start value is neither result the method can give, so a call that never ran isn't taken
    // for a refusal.
    int result = -1;
    // The new thread hasn't called CoInitialize, and the one in SetUp doesn't count for it. The
    // join makes reading result afterwards free of a race.
    std::thread([&] {
        result = shell_.CreateFileShortcut(L"/opt/jov/JOVClient", folder.c_str(), L"NoCom.desktop", nullptr, 0, nullptr,
                                           SW_SHOWNORMAL, nullptr, nullptr);
    }).join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Exists(root_ + "/NoCom.desktop"));
}

// ---- the client's links for an install folder ----------------------------------------------

TEST_F(CShellFolderTest, CreateShortcutMakesTheLinksAndTellsTheShell) {
    std::string program = ProgramFolder({"JOVClient", "Uninstall"});
    ASSERT_EQ(shell_.CreateShortcut(Wide(program).c_str(), L"JOV Games"), 1);
    // The uninstaller is linked in the menu only, never on the desktop.
    EXPECT_EQ(FilesBelow(Desktop()), (std::set<std::string>{"JOV Games.desktop"}));
    EXPECT_EQ(FilesBelow(Menu()), (std::set<std::string>{"JOV Games.desktop", "Uninstall.desktop"}));
    EXPECT_EQ(EntryKey(Desktop() + "/JOV Games.desktop", "Exec"), program + "/JOVClient");
    // The working folder is written here without a trailing slash, while CreateShortcut2 writes it
    // with one. The tests pin both forms.
    EXPECT_EQ(EntryKey(Desktop() + "/JOV Games.desktop", "Path"), program);
    // Their descriptions only repeat their names: no comment says it again.
    EXPECT_EQ(EntryKey(Desktop() + "/JOV Games.desktop", "Comment"), "<none>");
    EXPECT_EQ(EntryKey(Menu() + "/Uninstall.desktop", "Comment"), "<none>");
    std::string apps = home_ + "/.local/share/applications";
    // Each notice is one line of event, flags and path, separated by tabs. The menu folder is
    // reported first and then its parent, the same pair that NotifyShell produces when it cuts a
    // path at its last separator.
    EXPECT_EQ(ReadFile(root_ + "/notices.log"),
              "80000008\t1005\t" + Menu() + "\n80001000\t0005\t" + apps + "\n");

    // An install folder that doesn't exist gives 0.
    EXPECT_EQ(shell_.CreateShortcut(Wide(root_ + "/nowhere").c_str(), L"JOV Games"), 0);
}

TEST_F(CShellFolderTest, InstallerFormAppendsTheLinkExtensionInPlaceAndNeedsBothPrograms) {
    std::string program = ProgramFolder({"JOVClient"});
    // The method extends the name inside the caller's buffer, so the array must have room for
    // ".desktop" beyond the name itself.
    wchar_t name[MAX_PATH] = L"JOV Games Hub";
    EXPECT_EQ(shell_.CreateVYLQuickWay(Wide(program).c_str(), name), 0);   // no uninstaller
    // A refused call must not leave the extension behind, because the same buffer is used again
    // for the successful call below.
    EXPECT_STREQ(name, L"JOV Games Hub");
    WriteFile(program + "/Uninstall", "#!/bin/sh\n");

    // The name's 13 characters, 8 for the extension and the NUL need 22 places, but only 16 are
    // there. The third argument passes that size in characters, and the call fails before it
    // touches the name.
    wchar_t tight[16] = L"JOV Games Hub";   // 13 characters: no room for ".desktop"
    EXPECT_EQ(shell_.CreateVYLQuickWay(Wide(program).c_str(), tight, std::size(tight)), 0);
    EXPECT_STREQ(tight, L"JOV Games Hub");

    ASSERT_EQ(shell_.CreateVYLQuickWay(Wide(program).c_str(), name), 1);
    EXPECT_STREQ(name, L"JOV Games Hub.desktop");
    // Here only the menu link gets a working folder. CreateShortcut also sets one on the desktop
    // link.
    EXPECT_EQ(EntryKey(Desktop() + "/JOV Games Hub.desktop", "Path"), "<none>");
    EXPECT_EQ(EntryKey(Menu() + "/JOV Games Hub.desktop", "Path"), program);
    EXPECT_TRUE(Exists(Menu() + "/Uninstall.desktop"));

    // A fresh buffer is needed because the first one already ends in ".desktop". The removal takes
    // the plain name and extends it in place in the same way.
    wchar_t removal[MAX_PATH] = L"JOV Games Hub";
    ASSERT_EQ(shell_.DeleteVYLQuickWay(removal), 1);
    EXPECT_STREQ(removal, L"JOV Games Hub.desktop");
    EXPECT_TRUE(FilesBelow(Desktop()).empty());
    // The whole menu folder goes, with the uninstaller's link in it. DeleteShortcut, in contrast,
    // leaves that link standing.
    EXPECT_FALSE(Exists(Menu()));
}

TEST_F(CShellFolderTest, DeleteShortcutRemovesOnlyThatLink) {
    std::string program = ProgramFolder({"JOVClient", "Uninstall"});
    ASSERT_EQ(shell_.CreateShortcut(Wide(program).c_str(), L"Old"), 1);
    WriteFile(Desktop() + "/Other.desktop", "x");
    wchar_t name[MAX_PATH] = L"Old";
    EXPECT_EQ(shell_.DeleteShortcut(name), 1);
    EXPECT_STREQ(name, L"Old.desktop");
    EXPECT_EQ(FilesBelow(Desktop()), (std::set<std::string>{"Other.desktop"}));
    EXPECT_EQ(FilesBelow(Menu()), (std::set<std::string>{"Uninstall.desktop"}));
    // A name with a path separator in it is refused, since it could lead out of the link folders.
    wchar_t bad[MAX_PATH] = L"../Other";
    EXPECT_EQ(shell_.DeleteShortcut(bad), 0);
    EXPECT_TRUE(Exists(Desktop() + "/Other.desktop"));
}

// ---- deletion and notices -------------------------------------------------------------------

TEST_F(CShellFolderTest, DeleteLinkAndDeleteFolder) {
    std::string a = root_ + "/a.lnk";
    std::string b = root_ + "/b.lnk";
    WriteFile(a, "a");
    WriteFile(b, "b");
    // DeleteLink takes a list in which each path ends in a NUL and one more NUL ends the list.
    // Wide returns strings without a counted terminator, so every NUL has to be added by hand.
    std::wstring list = Wide(a) + L'\0' + Wide(b) + L'\0' + L'\0';
    EXPECT_EQ(shell_.DeleteLink(list.c_str()), 1);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(shell_.DeleteLink(list.c_str()), 0);   // nothing there any more
    EXPECT_EQ(shell_.DeleteLink(nullptr), 0);

    std::string folder = root_ + "/Q7Games";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/sub").c_str(), 0755);
    WriteFile(folder + "/sub/x.lnk", "x");
    EXPECT_EQ(shell_.DeleteFolder(nullptr), 0);
    // MAX_PATH letters behind the root make the path longer than a MAX_PATH buffer holds, and it
    // is refused.
    std::wstring tooLong = Wide(root_) + L"/" + std::wstring(MAX_PATH, L'f');
    EXPECT_EQ(shell_.DeleteFolder(tooLong.c_str()), 0);
    // The folder still holds a subfolder with a file, so success shows that the deletion is
    // recursive.
    EXPECT_EQ(shell_.DeleteFolder(Wide(folder).c_str()), 1);
    EXPECT_FALSE(Exists(folder));
}

// The call reports the full path, then cuts it in the caller's buffer and reports the remaining
// folder. Both separators count, and a path without one stays whole and is reported twice.
TEST_F(CShellFolderTest, NotifyShellCutsThePathAtItsLastSeparator) {
    struct Case {
        std::wstring path;
        std::wstring cut;
        std::string log;
    };
    const Case cases[] = {
        {L"/home/u/Desktop/Game.lnk", L"/home/u/Desktop",
         "00000002\t1005\t/home/u/Desktop/Game.lnk\n80001000\t0005\t/home/u/Desktop\n"},
        {L"C:\\Users\\u\\Game.lnk", L"C:\\Users\\u", "00000002\t1005\tC:\\Users\\u\\Game.lnk\n80001000\t0005\tC:\\Users\\u\n"},
        {L"plain", L"plain", "00000002\t1005\tplain\n80001000\t0005\tplain\n"},
    };
    // The log is removed before each case so that the comparison sees only the two lines of this
    // call.
    for (const Case& c : cases) {
        ::unlink((root_ + "/notices.log").c_str());
        // The path is cut in place, so the method needs a writable, terminated copy and can't be
        // given the text of the case.
        std::vector<wchar_t> buffer(c.path.begin(), c.path.end());
        buffer.push_back(L'\0');
        shell_.NotifyShell(SHCNE_CREATE, buffer.data());
        EXPECT_EQ(std::wstring(buffer.data()), c.cut);
        EXPECT_EQ(ReadFile(root_ + "/notices.log"), c.log);
    }
    shell_.NotifyShell(SHCNE_CREATE, nullptr);   // nothing happens
}

// ---- registry ----------------------------------------------------------------------------------

std::optional<std::wstring> ReadString(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    // An empty optional stands for a missing key, a missing value, a value too long for the buffer
    // or one that isn't REG_SZ. An existing empty string comes back as L"".
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    wchar_t buffer[512] = {};
    // The last element of the zeroed buffer is held back, so the text is terminated even if it was
    // stored without its NUL.
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(buffer);
}

TEST_F(CShellFolderTest, RegisterURLProtocolWritesTheSchemeKeys) {
    ASSERT_EQ(shell_.RegisterURLProtocol(L"jovclient-local-server", L"/opt/jov/JOVService", L"JOVGames",
                                         L" --UrlParam %1"),
              1);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", nullptr), L"JOVGames");
    // The value must exist with empty text; an absent value would compare as std::nullopt.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server", L"URL Protocol"), L"");
    // The program is put in quotation marks and the arguments are appended as they are. The space
    // between the two comes from the argument text itself.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"jovclient-local-server\\shell\\open\\command", nullptr),
              L"\"/opt/jov/JOVService\" --UrlParam %1");

    // An empty description leaves the default value unset.
    ASSERT_EQ(shell_.RegisterURLProtocol(L"other-scheme", L"/p", L"", L""), 1);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"other-scheme", nullptr), std::nullopt);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"other-scheme\\shell\\open\\command", nullptr), L"\"/p\"");

    // A scheme that would escape its key is refused.
    EXPECT_EQ(shell_.RegisterURLProtocol(L"a\\b", L"/p", L"x", L""), 0);
    EXPECT_EQ(shell_.RegisterURLProtocol(L"", L"/p", L"x", L""), 0);
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_CLASSES_ROOT, L"a", nullptr), 0);
    // Quotes in the program's name stay in its name: they add no argument.
    ASSERT_EQ(shell_.RegisterURLProtocol(L"s", L"/My Games/p\" --evil \"", L"x", L" --UrlParam %1"), 1);
    const std::optional<std::wstring> command = ReadString(HKEY_CLASSES_ROOT, L"s\\shell\\open\\command", nullptr);
    ASSERT_TRUE(command.has_value());
    int count = 0;
    // The command is split by the usual argument rules, since what counts is what a started
    // program would receive. The quotes in the file name must come out as part of the first of
    // three items.
    LPWSTR* items = CommandLineToArgvW(command->c_str(), &count);
    ASSERT_NE(nullptr, items);
    EXPECT_EQ((std::vector<std::wstring>{L"/My Games/p\" --evil \"", L"--UrlParam", L"%1"}),
              std::vector<std::wstring>(items, items + count));
    // The array and its strings are one block, released by a single LocalFree.
    LocalFree(items);
}

TEST_F(CShellFolderTest, RegisterStartUpAndValueExistence) {
    const wchar_t* run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // With a null value name the key alone decides. The answer is 0 here and 1 further down,
    // although only a named value has been written by then.
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_CURRENT_USER, run, nullptr), 0);   // no key
    ASSERT_EQ(shell_.RegisterStartUp(L"JOVClientService", L"\"/opt/jov/JOVService\" --AutoStart"), 1);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, run, L"JOVClientService"), L"\"/opt/jov/JOVService\" --AutoStart");
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_CURRENT_USER, run, nullptr), 1);
    // Value names are matched without regard to case.
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_CURRENT_USER, run, L"jovclientservice"), 1);
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_CURRENT_USER, run, L"Missing"), 0);
    EXPECT_EQ(shell_.IsRegistryValueExist(HKEY_LOCAL_MACHINE, run, nullptr), 0);
}

// ---- CreateShortcut2 / DeleteShortcut2 in a program folder ---------------------------------------

// Runs in the copy of this program: performs the actions in
// JOV_TEST_SHELL_ACTION ("create2:NAME" / "delete2:NAME", separated by ';')
// and writes their results, one digit each, to JOV_TEST_SHELL_RESULT.
TEST(CShellFolderInProgramFolder, Act) {
    const char* actions = std::getenv("JOV_TEST_SHELL_ACTION");
    const char* result = std::getenv("JOV_TEST_SHELL_RESULT");
    // In an ordinary run of the test program neither variable is set, and the test skips itself.
    // Only Shortcut2Test sets both, for the copy it starts.
    if (actions == nullptr || result == nullptr) GTEST_SKIP() << "run by CShellFolderTest.Shortcut2* only";
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    CShellFolder shell;
    std::string results;
    std::stringstream list(actions);
    std::string action;
    while (std::getline(list, action, ';')) {
        // Everything after the first colon is the name, so "create2:JOV Games" acts on "JOV
        // Games". An action with neither known prefix adds no digit, and the result string then
        // comes out too short.
        size_t colon = action.find(':');
        std::wstring name = Wide(action.substr(colon + 1));
        if (action.rfind("create2:", 0) == 0) results += std::to_string(shell.CreateShortcut2(name.c_str()));
        if (action.rfind("delete2:", 0) == 0) results += std::to_string(shell.DeleteShortcut2(name.c_str()));
    }
    CoUninitialize();
    // The file is written only after the last action. A run that ends early leaves none, and the
    // parent reads that as an empty string.
    WriteFile(result, results, 0644);
}

// One run of the copied program: the files beside it, the actions to perform, and the digits and
// links that must result.
struct Shortcut2Case {
    const char* name;
    std::vector<std::string> programFiles;
    std::string actions;
    std::string results;
    std::set<std::string> desktop;
    std::set<std::string> menu;
};

// GoogleTest finds this by its name and argument types and uses it to show the parameter in
// messages. Without it the structure would be printed as raw bytes.
void PrintTo(const Shortcut2Case& c, std::ostream* out) { *out << c.name; }

class Shortcut2Test : public CShellFolderTest, public ::testing::WithParamInterface<Shortcut2Case> {};

TEST_P(Shortcut2Test, LeavesExactlyTheExpectedLinks) {
    const Shortcut2Case& c = GetParam();
    std::string program = ProgramFolder(c.programFiles);
    char self[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string copy = program + "/ShellFolderTests";
    // The methods under test take their folder from the running executable. Copying this program
    // next to the stubs makes that folder the one under test.
    WriteFile(copy, ReadFile(self), 0755);
    // The child gets no environment block of its own and inherits this one. These two variables
    // reach it that way, and so do the temporary HOME, registry and notice log from SetUp.
    Set("JOV_TEST_SHELL_ACTION", c.actions);
    Set("JOV_TEST_SHELL_RESULT", root_ + "/result");

    // The filter limits the copy to the one acting test, so it can't start further copies.
    // CreateProcessW needs a writable command line, which is why this is a non-const string passed
    // by data().
    std::wstring line = L"\"" + Wide(copy) + L"\" --gtest_filter=CShellFolderInProgramFolder.Act --gtest_brief=1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // The copy exits with a non-zero code if its own assertions fail, so the links are compared
    // only after a clean run.
    ASSERT_EQ(code, 0u);

    EXPECT_EQ(ReadFile(root_ + "/result"), c.results);
    EXPECT_EQ(FilesBelow(Desktop()), c.desktop);
    EXPECT_EQ(FilesBelow(Menu()), c.menu);
    for (const std::string& link : c.desktop) {
        EXPECT_EQ(EntryKey(Desktop() + "/" + link, "Exec"), program + "/JOVClient");
        EXPECT_EQ(EntryKey(Desktop() + "/" + link, "Path"), program + "/");
    }
    if (c.menu.count("Uninstall.desktop")) {
        EXPECT_EQ(EntryKey(Menu() + "/Uninstall.desktop", "Exec"), program + "/Uninstall");
        // The description says "Uninstall.exe" although the linked file is "Uninstall". It differs
        // from the link's name and is therefore kept as a comment, unlike the descriptions that
        // CreateShortcut writes.
        EXPECT_EQ(EntryKey(Menu() + "/Uninstall.desktop", "Comment"), "Uninstall.exe");
    }
}

// The name of each case becomes part of its test name, so it must be unique and made of letters,
// digits or underscores. In "Rename" the delete step takes away only the old name, and all three
// actions succeed: "111". Deleting a link that was never made also gives 1, whereas names that
// aren't plain file names give 0 and leave no link.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shortcut2Test,
    ::testing::Values(
        Shortcut2Case{"ClientAndUninstaller", {"JOVClient", "Uninstall"}, "create2:JOV Games", "1",
                      {"JOV Games.desktop"}, {"JOV Games.desktop", "Uninstall.desktop"}},
        Shortcut2Case{"NoUninstaller", {"JOVClient"}, "create2:JOV Games", "1", {"JOV Games.desktop"}, {"JOV Games.desktop"}},
        Shortcut2Case{"NoClient", {"Uninstall"}, "create2:JOV Games", "0", {}, {}},
        Shortcut2Case{"Rename", {"JOVClient", "Uninstall"}, "create2:Old Name;delete2:Old Name;create2:New Name",
                      "111", {"New Name.desktop"}, {"New Name.desktop", "Uninstall.desktop"}},
        Shortcut2Case{"DeleteWhatIsNotThere", {"JOVClient"}, "delete2:Never Made", "1", {}, {}},
        Shortcut2Case{"NamesThatAreNotFileNames", {"JOVClient", "Uninstall"}, "create2:../Escape;create2:a/b;delete2:..",
                      "000", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
