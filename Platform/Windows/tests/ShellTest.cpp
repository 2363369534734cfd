// Known folders, COM initialisation, shell links as desktop entries,
// ShellExecute, shell file deletion, change notices and the Winsock start.
#include "ShellTestSupport.h"

#include <PlatformNotice.h>
#include <gtest/gtest.h>
#include <winsock2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace shelltest;

namespace {

// A home of its own with the XDG variables unset, so folders follow HOME.
class ShellTest : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.Path()};
    ScopedEnv desktop_{"XDG_DESKTOP_DIR", nullptr};
    ScopedEnv data_{"XDG_DATA_HOME", nullptr};
    ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv documents_{"XDG_DOCUMENTS_DIR", nullptr};
};

std::string KnownFolder(REFKNOWNFOLDERID id, DWORD flags = 0) {
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &path);
    std::string out = SUCCEEDED(hr) && path ? Narrow(path) : "failed";
    CoTaskMemFree(path);
    return out;
}

std::string SpecialFolder(int csidl, BOOL create = FALSE) {
    wchar_t path[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, path, csidl, create) ? Narrow(path) : "failed";
}

TEST_F(ShellTest, KnownFoldersFollowHomeAndTheXdgVariables) {
    const std::string& h = home_.Path();
    EXPECT_EQ(SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY), h + "/Desktop");
    EXPECT_EQ(SpecialFolder(CSIDL_DESKTOP), h + "/Desktop");
    EXPECT_EQ(SpecialFolder(CSIDL_PROGRAMS), h + "/.local/share/applications");
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), h + "/.config");
    EXPECT_EQ(SpecialFolder(CSIDL_LOCAL_APPDATA), h + "/.local/share");
    EXPECT_EQ(SpecialFolder(CSIDL_PERSONAL), h + "/Documents");
    EXPECT_EQ(KnownFolder(FOLDERID_PublicDesktop), h + "/Desktop");
    EXPECT_EQ(KnownFolder(FOLDERID_Programs), h + "/.local/share/applications");
    EXPECT_EQ(KnownFolder(FOLDERID_LocalAppData), h + "/.local/share");
    EXPECT_EQ(KnownFolder(FOLDERID_RoamingAppData), h + "/.config");
    EXPECT_EQ(KnownFolder(FOLDERID_Documents), h + "/Documents");

    // Read at every call: the variables redirect at once.
    ScopedEnv desktop("XDG_DESKTOP_DIR", h + "/Schreibtisch/");
    ScopedEnv data("XDG_DATA_HOME", h + "/data");
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY), h + "/Schreibtisch");
    EXPECT_EQ(KnownFolder(FOLDERID_Programs), h + "/data/applications");
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), h + "/.config");
    // Nothing is created unless asked.
    EXPECT_FALSE(Exists(h + "/Schreibtisch"));
}

TEST_F(ShellTest, FoldersAreCreatedOnlyWhenAsked) {
    EXPECT_EQ(SpecialFolder(CSIDL_PROGRAMS, TRUE), home_ / ".local/share/applications");
    EXPECT_TRUE(Exists(home_ / ".local/share/applications"));
    EXPECT_EQ(KnownFolder(FOLDERID_PublicDesktop, KF_FLAG_CREATE), home_ / "Desktop");
    EXPECT_TRUE(Exists(home_ / "Desktop"));
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_TRUE(Exists(home_ / "Documents"));
}

TEST_F(ShellTest, UnknownOrTooLongFoldersFail) {
    wchar_t path[MAX_PATH] = {L'x'};
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7e, nullptr, 0, path), E_INVALIDARG);
    EXPECT_EQ(path[0], L'\0');
    PWSTR known = reinterpret_cast<PWSTR>(1);
    EXPECT_EQ(SHGetKnownFolderPath(IID_IShellLinkW, 0, nullptr, &known), E_INVALIDARG);
    EXPECT_EQ(known, nullptr);
    ScopedEnv longHome("HOME", "/" + std::string(MAX_PATH, 'h'));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(KnownFolder(FOLDERID_Desktop).size(), MAX_PATH + 9);   // no such limit for the allocated form
}

// ---- COM and shell links -------------------------------------------------------------

TEST(Com, InitialisationIsCountedPerThread) {
    std::thread([] {
        IShellLinkW* link = reinterpret_cast<IShellLinkW*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(link, nullptr);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        link->Release();
        void* other = nullptr;
        EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &other),
                  REGDB_E_CLASSNOTREG);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  CO_E_NOTINITIALIZED);
    }).join();
    // Another thread's initialisation does not count here.
    std::thread([] {
        void* link = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, 0, IID_IShellLinkW, &link), CO_E_NOTINITIALIZED);
    }).join();
}

// The keys of a desktop entry, values unescaped.
std::map<std::string, std::string> ReadEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(ReadFile(path));
    std::string line;
    std::getline(in, line);
    keys["#group"] = line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value;
        std::string raw = line.substr(eq + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value.push_back(raw[i]);
                continue;
            }
            char c = raw[++i];
            value.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
        }
        keys[line.substr(0, eq)] = value;
    }
    return keys;
}

// Splits an Exec value as a desktop would: blanks separate, "..." quotes
// with \" \` \$ \\ escapes, %% is a percent sign.
std::vector<std::string> SplitExec(const std::string& exec) {
    std::vector<std::string> items;
    std::string item;
    bool inItem = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == ' ') {
            if (inItem) items.push_back(item);
            item.clear();
            inItem = false;
        } else if (c == '"') {
            inItem = true;
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
                item.push_back(exec[i]);
            }
        } else {
            inItem = true;
            item.push_back(c);
        }
    }
    if (inItem) items.push_back(item);
    for (std::string& each : items) {
        for (size_t pos = 0; (pos = each.find("%%", pos)) != std::string::npos; ++pos) each.erase(pos, 1);
    }
    return items;
}

class ShellLinkTest : public ShellTest {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    HRESULT SaveLink(const std::wstring& file, const std::wstring& target, const wchar_t* args,
                     const wchar_t* workingDir = nullptr, const wchar_t* description = nullptr,
                     const wchar_t* icon = nullptr) {
        IShellLinkW* link = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
        if (FAILED(hr)) return hr;
        if (!target.empty()) link->SetPath(target.c_str());
        if (args) link->SetArguments(args);
        if (workingDir) link->SetWorkingDirectory(workingDir);
        if (description) link->SetDescription(description);
        if (icon) link->SetIconLocation(icon, 0);
        link->SetHotkey(0x0641);
        link->SetShowCmd(SW_SHOWMAXIMIZED);
        IPersistFile* file_ = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
        if (SUCCEEDED(hr)) {
            hr = file_->Save(file.c_str(), TRUE);
            file_->Release();
        }
        link->Release();
        return hr;
    }
};

// A link is the desktop's launcher: a ".lnk" name is saved as ".desktop",
// any other name as given.
TEST_F(ShellLinkTest, LinkIsADesktopEntryNamedAsTheDesktopListsLaunchers) {
    ASSERT_EQ(::mkdir((home_ / "my games").c_str(), 0755), 0);
    std::string target = home_ / "my games/JOVClient";
    WriteFile(target, "#!/bin/sh\n", 0755);
    std::wstring linkFile = Wide(home_.Path()) + L"\\JOV Games.lnk";   // written the Windows way
    ASSERT_EQ(SaveLink(linkFile, Wide(home_ / "my games/JOVClient.exe"),
                       L"-ToExeGame 12 \"two words\" 100% $HOME a\\\"b", Wide(home_ / "my games").c_str(),
                       L"Play\nnow", Wide(home_ / "icon.png").c_str()),
              S_OK);
    // The target was named the Windows way; the link points at the real file.
    std::string file = home_ / "JOV Games.desktop";
    ASSERT_TRUE(Exists(file));
    EXPECT_FALSE(Exists(home_ / "JOV Games.lnk"));
    auto keys = ReadEntry(file);
    EXPECT_EQ(keys["#group"], "[Desktop Entry]");
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "JOV Games");
    EXPECT_EQ(keys["Path"], home_ / "my games");
    EXPECT_EQ(keys["Icon"], home_ / "icon.png");
    EXPECT_EQ(keys["Comment"], "Play\nnow");
    EXPECT_EQ(keys["X-JOV-Hotkey"], std::to_string(0x0641));
    EXPECT_EQ(keys["X-JOV-ShowCmd"], std::to_string(SW_SHOWMAXIMIZED));
    std::vector<std::string> expected = {target, "-ToExeGame", "12", "two words", "100%", "$HOME", "a\"b"};
    EXPECT_EQ(SplitExec(keys["Exec"]), expected) << keys["Exec"];
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    ASSERT_EQ(SaveLink(Wide(home_ / "Other.LNK"), Wide(target), nullptr), S_OK);
    EXPECT_TRUE(Exists(home_ / "Other.desktop"));
    ASSERT_EQ(SaveLink(Wide(home_ / "plain-name"), Wide(target), nullptr), S_OK);
    EXPECT_EQ(ReadEntry(home_ / "plain-name")["Name"], "plain-name");
}

TEST_F(ShellLinkTest, SavingFailsCleanly) {
    std::wstring folder = Wide(home_.Path());
    // No target, unbalanced arguments, a folder that does not exist.
    EXPECT_EQ(SaveLink(folder + L"/a.lnk", L"", nullptr), E_INVALIDARG);
    EXPECT_EQ(SaveLink(folder + L"/b.lnk", L"/bin/true", L"\"open"), E_INVALIDARG);
    EXPECT_EQ(SaveLink(folder + L"/missing/c.lnk", L"/bin/true", nullptr),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // Nothing was left behind, not even a temporary file.
    int entries = 0;
    if (DIR* dir = ::opendir(home_.Path().c_str())) {
        while (dirent* entry = ::readdir(dir)) entries += entry->d_name[0] == '.' ? 0 : 1;
        ::closedir(dir);
    }
    EXPECT_EQ(entries, 0);
}

// What a link of ours was saved with comes back from its file; a desktop
// entry someone else wrote is no link of ours.
TEST_F(ShellLinkTest, ALinkOfOursLoadsBackAndADesktopFileOfSomeoneElsesDoesNot) {
    const std::string folder = home_ / "My Games/\xc3\xbcn\xc3\xaf \"x\"";
    ASSERT_EQ(::mkdir((home_ / "My Games").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteFile(folder + "/JOVClient", "#!/bin/sh\n", 0755);
    const std::wstring arguments = L"-ToExeGame 12 \"two words\" 100% $HOME a\\\"b";
    struct Case {
        const char* file;
        const wchar_t* description;
    } cases[] = {{"Play.desktop", L"Play\nnow"}, {"Same.desktop", L"Same"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring linkFile = Wide(home_ / c.file);
        ASSERT_EQ(SaveLink(linkFile, Wide(folder + "/JOVClient"), arguments.c_str(), Wide(folder).c_str(),
                           c.description, Wide(folder + "/JOVClient").c_str()),
                  S_OK);
        IShellLinkW* link = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        IPersistFile* file = nullptr;
        ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
        EXPECT_EQ(file->Load(linkFile.c_str(), 0), S_OK);
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, 0);
        EXPECT_EQ(Wide(folder + "/JOVClient"), text);
        link->GetArguments(text, MAX_PATH);
        int count = 0;
        LPWSTR* items = CommandLineToArgvW((L"p " + std::wstring(text)).c_str(), &count);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ((std::vector<std::wstring>{L"p", L"-ToExeGame", L"12", L"two words", L"100%", L"$HOME", L"a\"b"}),
                  std::vector<std::wstring>(items, items + count));
        LocalFree(items);
        link->GetWorkingDirectory(text, MAX_PATH);
        EXPECT_EQ(Wide(folder), text);
        link->GetDescription(text, MAX_PATH);
        EXPECT_EQ(std::wstring(c.description), text);
        WORD hotkey = 0;
        int show = 0;
        link->GetHotkey(&hotkey);
        link->GetShowCmd(&show);
        EXPECT_EQ(0x0641, hotkey);
        EXPECT_EQ(SW_SHOWMAXIMIZED, show);
        file->Release();
        link->Release();
    }
    // A description that only repeats the name is not written as a comment.
    EXPECT_EQ(ReadEntry(home_ / "Same.desktop").count("Comment"), 0u);

    WriteFile(home_ / "Mine.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=" + folder + "/JOVClient\n");
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(file->Load(Wide(home_ / "Mine.desktop").c_str(), 0), E_FAIL);
    EXPECT_EQ(file->Load(Wide(home_ / "Missing.desktop").c_str(), 0), E_FAIL);
    file->Release();
    link->Release();
}

TEST_F(ShellLinkTest, OneObjectServesBothInterfaces) {
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    IShellLinkW* back = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, link);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(link->QueryInterface(CLSID_ShellLink, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    link->SetDescription(L"described");
    wchar_t text[4];
    back->GetDescription(text, 4);
    EXPECT_STREQ(text, L"des");   // cut to the buffer, terminated
    back->Release();
    file->Release();
    link->Release();
}

// ---- ShellExecute ------------------------------------------------------------------------

class ShellExecuteTest : public ShellTest {
protected:
    std::string log_ = home_ / "opened.log";
    ScopedEnv openLog_{"JOV_SHELL_OPEN_LOG", log_};

    static INT_PTR Open(const std::wstring& file, const wchar_t* params = nullptr, const wchar_t* dir = nullptr,
                        const wchar_t* verb = L"open") {
        return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file.c_str(), params, dir, SW_SHOWNORMAL));
    }
};

TEST_F(ShellExecuteTest, ProgramStartsWithItsParametersInTheFolderGiven) {
    std::string program = CopyPeer(home_.Path(), "Tool");
    std::string fifo = home_ / "record";
    MakeFifo(fifo);
    std::wstring params = L"record \"" + Wide(fifo) + L"\" \"Q7gamesClient\" {\"USERNAME\":\"u\"}";
    // Written the Windows way: "Tool.exe" starts "Tool".
    EXPECT_GT(Open(Wide(program) + L".exe", params.c_str(), Wide(home_.Path()).c_str()), 32);
    auto record = ReadFifo(fifo, 10000);
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> expected = {home_.Path(), program, "record", fifo, "Q7gamesClient", "{USERNAME:u}"};
    EXPECT_EQ(SplitNul(*record), expected);
    EXPECT_FALSE(Exists(log_));
}

TEST_F(ShellExecuteTest, DocumentsAndAddressesGoToTheDesktopOpener) {
    std::string document = home_ / "readme.txt";
    WriteFile(document, "text");
    EXPECT_GT(Open(Wide(document)), 32);
    EXPECT_GT(Open(L"https://example.test/pay?x=1&y=2"), 32);
    EXPECT_GT(Open(L"mailto:someone@example.test", nullptr, nullptr, nullptr), 32);
    EXPECT_GT(Open(Wide(home_.Path()), nullptr, nullptr, L"explore"), 32);
    EXPECT_EQ(ReadFile(log_), document + "\t\nhttps://example.test/pay?x=1&y=2\t\nmailto:someone@example.test\t\n" +
                                  home_.Path() + "\t\n");
}

TEST_F(ShellExecuteTest, FailuresAreReportedAtOrBelow32) {
    std::string program = CopyPeer(home_.Path(), "Tool");
    EXPECT_EQ(Open(Wide(home_ / "missing.exe")), SE_ERR_FNF);
    EXPECT_EQ(Open(Wide(program), L"record \"unbalanced"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Open(Wide(program), nullptr, nullptr, L"print"), SE_ERR_NOASSOC);
    EXPECT_EQ(Open(Wide(program), nullptr, Wide(home_ / "no-folder").c_str()), SE_ERR_PNF);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", nullptr, nullptr, nullptr, SW_SHOW)), 0);
    EXPECT_FALSE(Exists(log_));
}

TEST_F(ShellExecuteTest, NarrowFormOpensAddresses) {
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "OPEN", "http://127.0.0.1/dl/\xe6\xb8\xb8.zip", nullptr,
                                                      nullptr, SW_SHOWNORMAL)),
              32);
    EXPECT_EQ(ReadFile(log_), "http://127.0.0.1/dl/\xe6\xb8\xb8.zip\t\n");
}

// The desktop's opener, played by a script: its output must not reach the
// terminal (the client's standard error), and a failure goes to the log.
class DesktopOpenerTest : public ShellTest {
protected:
    void SetUp() override {
        SetPlatformNoticeHandler([](const char* text) {
            std::lock_guard lock(NoticeLock());
            Notices().push_back(text);
            NoticeCame().notify_all();
        });
    }
    void TearDown() override {
        SetPlatformNoticeHandler(nullptr);
        std::lock_guard lock(NoticeLock());
        Notices().clear();
    }
    static std::mutex& NoticeLock() {
        static std::mutex lock;
        return lock;
    }
    static std::condition_variable& NoticeCame() {
        static std::condition_variable came;
        return came;
    }
    static std::vector<std::string>& Notices() {
        static std::vector<std::string> notices;
        return notices;
    }
    // An opener that says something on both outputs, leaves a mark when it
    // has, and ends with `code`.
    std::string Opener(int code) {
        const std::string script = home_ / ("opener" + std::to_string(code));
        WriteFile(script,
                  "#!/bin/sh\necho opener-says-out\necho opener-says-err >&2\ntouch \"" + mark_ + "\"\nexit " +
                      std::to_string(code) + "\n",
                  0755);
        return script;
    }
    // Opens `address` with standard error caught in a file meanwhile, until
    // the opener left its mark and `notices` arrived; what standard error got.
    std::string OpenCatchingStandardError(const std::wstring& address, size_t notices) {
        const std::string caught = home_ / "stderr";
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        const INT_PTR result =
            reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Exists(mark_) && std::chrono::steady_clock::now() < until) ::usleep(2000);
        {
            std::unique_lock lock(NoticeLock());
            NoticeCame().wait_until(lock, until, [&] { return Notices().size() >= notices; });
        }
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        EXPECT_GT(result, 32);
        EXPECT_TRUE(Exists(mark_)) << "the opener never ran";
        return ReadFile(caught);
    }
    ScopedEnv noOpenLog_{"JOV_SHELL_OPEN_LOG", nullptr};
    std::string mark_ = home_ / "opened";
};

TEST_F(DesktopOpenerTest, ItsOutputStaysOffTheTerminalAndItsFailureGoesToTheLogWithoutTheQuery) {
    ScopedEnv opener{"JOV_SHELL_OPENER", Opener(3)};
    const std::string caught = OpenCatchingStandardError(L"https://user:secret@example.test/login?token=abc#top", 1);
    EXPECT_EQ(caught.find("opener-says"), std::string::npos) << caught;
    std::lock_guard lock(NoticeLock());
    ASSERT_EQ(Notices().size(), 1u);
    const std::string& notice = Notices().front();
    EXPECT_NE(notice.find("https://example.test/login: no program to open it with (exit code 3)"), std::string::npos)
        << notice;
    for (const char* hidden : {"secret", "token", "abc", "#top"}) EXPECT_EQ(notice.find(hidden), std::string::npos) << notice;
}

TEST_F(DesktopOpenerTest, ASuccessSaysNothing) {
    ScopedEnv opener{"JOV_SHELL_OPENER", Opener(0)};
    EXPECT_EQ(OpenCatchingStandardError(L"https://example.test/", 0), "");
    // A notice of the success would have come long before that of an open
    // started after it, which fails.
    ScopedEnv failing{"JOV_SHELL_OPENER", Opener(4)};
    ::unlink(mark_.c_str());
    OpenCatchingStandardError(L"https://example.test/other", 1);
    std::lock_guard lock(NoticeLock());
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_NE(Notices().front().find("/other: the program failed"), std::string::npos) << Notices().front();
}

// ---- file operations and notices ------------------------------------------------------------

TEST_F(ShellTest, DeleteRemovesEveryListedPathWithoutFollowingLinks) {
    std::string outside = home_ / "outside";
    ::mkdir(outside.c_str(), 0755);
    WriteFile(outside + "/keep.txt", "keep");
    std::string tree = home_ / "tree";
    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/sub").c_str(), 0755);
    WriteFile(tree + "/sub/a.txt", "a");
    ::chmod((tree + "/sub/a.txt").c_str(), 0444);
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    std::string single = home_ / "one.lnk";
    WriteFile(single, "x");

    std::wstring list = Wide(tree) + L'\0' + Wide(home_.Path()) + L"\\one.lnk" + L'\0' + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    EXPECT_EQ(SHFileOperationW(&op), 0);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    EXPECT_FALSE(Exists(tree));
    EXPECT_FALSE(Exists(single));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");

    std::wstring missing = Wide(home_ / "missing") + L'\0' + L'\0';
    op.pFrom = missing.c_str();
    EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(op.fAnyOperationsAborted);
    op.wFunc = FO_COPY;
    EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_NOT_SUPPORTED));
}

TEST_F(ShellTest, ChangeNoticesAreRecordedWhenAsked) {
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, L"/nowhere", nullptr);   // no log: nothing happens
    std::string log = home_ / "notices.log";
    ScopedEnv notices("JOV_SHELL_NOTIFY_LOG", log);
    SHChangeNotify(SHCNE_MKDIR | SHCNE_INTERRUPT, SHCNF_PATHW | SHCNF_FLUSH, L"/a/Q7Games", nullptr);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    EXPECT_EQ(ReadFile(log), "80000008\t1005\t/a/Q7Games\n08000000\t0000\t\n");
}

TEST(Winsock, StartsAreCounted) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    char host[256] = {};
    EXPECT_EQ(gethostname(host, sizeof host), 0);
}

}  // namespace
