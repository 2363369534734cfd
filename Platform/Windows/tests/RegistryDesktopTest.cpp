// What the desktop reads of the registry: a URL scheme's handler entry and
// the user's default for it, and the user's Run values as autostart entries;
// kept in step with every write and removal, leaving what is not ours alone.
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using namespace shelltest;

namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryDesktopTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedEnv state_{"JOV_STATE_DIR", dir_ / "state"};
    ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};

    std::string Handler() const { return dir_ / "data/applications/jovgames-url-jov-test.desktop"; }
    std::string Autostart(const std::string& name) const {
        return dir_ / ("config/autostart/jovgames-run-" + name + ".desktop");
    }
    std::string MimeApps() const { return dir_ / "config/mimeapps.list"; }

    static void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                                 nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
        RegCloseKey(key);
    }
    // The scheme as the setup programs register it.
    void RegisterScheme(const std::wstring& program) {
        SetString(HKEY_CLASSES_ROOT, L"jov-test", nullptr, L"JOV Test");
        SetString(HKEY_CLASSES_ROOT, L"jov-test", L"URL Protocol", L"");
        SetString(HKEY_CLASSES_ROOT, L"jov-test\\shell\\open\\command", nullptr,
                  JovQuoteCommandLineProgram(program) + L" --UrlParam %1");
    }
    static std::string Line(const std::string& text, const std::string& key) {
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "<none>";
        const size_t start = at + key.size() + 2;
        return text.substr(start, text.find('\n', start) - start);
    }
};

TEST_F(RegistryDesktopTest, AUrlSchemeBecomesTheUsersDefaultHandlerUntilItIsDeleted) {
    // The user's own associations are kept around ours.
    ASSERT_EQ(0, ::mkdir((dir_ / "config").c_str(), 0700));
    WriteFile(MimeApps(), "# mine\n[Default Applications]\ntext/html=firefox.desktop\n");
    EXPECT_FALSE(Exists(Handler())) << "nothing before the scheme is complete";
    RegisterScheme(Wide(dir_ / "prog dir/JOVService"));

    const std::string entry = ReadFile(Handler());
    EXPECT_EQ("x-scheme-handler/jov-test;", Line(entry, "MimeType"));
    EXPECT_EQ("\"" + (dir_ / "prog dir/JOVService") + "\" --UrlParam %u", Line(entry, "Exec"));
    EXPECT_EQ("JOV Test", Line(entry, "Name"));
    const std::string mime = ReadFile(MimeApps());
    EXPECT_NE(std::string::npos, mime.find("x-scheme-handler/jov-test=jovgames-url-jov-test.desktop\n")) << mime;
    EXPECT_NE(std::string::npos, mime.find("text/html=firefox.desktop")) << mime;
    EXPECT_NE(std::string::npos, mime.find("# mine")) << mime;

    // A changed command is told too.
    SetString(HKEY_CLASSES_ROOT, L"jov-test\\shell\\open\\command", nullptr, L"/opt/other --UrlParam %1");
    EXPECT_EQ("/opt/other --UrlParam %u", Line(ReadFile(Handler()), "Exec"));

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"jov-test"));
    EXPECT_FALSE(Exists(Handler()));
    const std::string after = ReadFile(MimeApps());
    EXPECT_EQ(std::string::npos, after.find("jov-test")) << after;
    EXPECT_NE(std::string::npos, after.find("text/html=firefox.desktop")) << after;
}

// A handler the user chose later, and a file of our name that is not ours,
// outlive the scheme's removal.
TEST_F(RegistryDesktopTest, RemovingTheSchemeLeavesWhatIsNotOurs) {
    RegisterScheme(L"/opt/jov/JOVService");
    ASSERT_TRUE(Exists(Handler()));
    WriteFile(MimeApps(), "[Default Applications]\nx-scheme-handler/jov-test=users-choice.desktop\n");
    WriteFile(Handler(), "[Desktop Entry]\nType=Application\nName=Someone else's\nExec=/bin/true\n");
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"jov-test"));
    EXPECT_TRUE(Exists(Handler()));
    EXPECT_NE(std::string::npos, ReadFile(MimeApps()).find("x-scheme-handler/jov-test=users-choice.desktop"));
}

// The user's own default handler gives way to ours while the scheme is
// there, and comes back when it goes; a quote in the program's folder is
// quoted in the entry as the desktop entry format says.
TEST_F(RegistryDesktopTest, TheUsersOwnDefaultHandlerComesBackWhenTheSchemeGoes) {
    ASSERT_EQ(0, ::mkdir((dir_ / "config").c_str(), 0700));
    const std::string players = "x-scheme-handler/jov-test=players-handler.desktop";
    WriteFile(MimeApps(), "[Default Applications]\n" + players + "\n[Added Associations]\n" + players + ";\n");
    const std::string program = dir_ / "My Games/\xc3\xbcn\xc3\xaf \"x\"/JOVService";
    RegisterScheme(Wide(program));
    EXPECT_EQ("\"" + (dir_ / "My Games/\xc3\xbcn\xc3\xaf \\\\\"x\\\\\"/JOVService") + "\" --UrlParam %u",
              Line(ReadFile(Handler()), "Exec"));
    std::string mime = ReadFile(MimeApps());
    EXPECT_NE(std::string::npos, mime.find("[Default Applications]\nx-scheme-handler/jov-test=jovgames-url-jov-test.desktop\n"))
        << mime;
    EXPECT_NE(std::string::npos,
              mime.find("x-scheme-handler/jov-test=jovgames-url-jov-test.desktop;players-handler.desktop;"))
        << mime;
    // Registered again (a new command): the user's handler is still the one to give back.
    SetString(HKEY_CLASSES_ROOT, L"jov-test\\shell\\open\\command", nullptr, L"/opt/other --UrlParam %1");

    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"jov-test"));
    EXPECT_FALSE(Exists(Handler()));
    mime = ReadFile(MimeApps());
    EXPECT_NE(std::string::npos, mime.find("[Default Applications]\n" + players + "\n")) << mime;
    EXPECT_NE(std::string::npos, mime.find("[Added Associations]\n" + players + ";\n")) << mime;
    EXPECT_EQ(std::string::npos, mime.find("jovgames")) << mime;
}

TEST_F(RegistryDesktopTest, TheUsersRunValuesAreAutostartEntries) {
    SetString(HKEY_CURRENT_USER, kRunKey, L"JOVClientService", L"\"/opt/jov/JOVService\" --AutoStart");
    const std::string entry = ReadFile(Autostart("JOVClientService"));
    EXPECT_EQ("/opt/jov/JOVService --AutoStart", Line(entry, "Exec"));
    EXPECT_EQ("<none>", Line(entry, "Hidden"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(Autostart("JOVClientService").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777) << "the desktop's session reads it";

    SetString(HKEY_CURRENT_USER, kRunKey, L"JOVClientService", L"/opt/new/JOVService --AutoStart");
    EXPECT_EQ("/opt/new/JOVService --AutoStart", Line(ReadFile(Autostart("JOVClientService")), "Exec"));

    // The machine's Run key starts nothing at a user's logon here.
    SetString(HKEY_LOCAL_MACHINE, kRunKey, L"Q7GamesVYL", L"/opt/jov/JOVClient");
    EXPECT_FALSE(Exists(Autostart("Q7GamesVYL")));

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"JOVClientService"));
    RegCloseKey(key);
    EXPECT_FALSE(Exists(Autostart("JOVClientService")));
}

}  // namespace
