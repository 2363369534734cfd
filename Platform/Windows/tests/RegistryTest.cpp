// The registry: keys and typed values, Windows results, names without regard
// to case, persistence in the state folder, and several processes at once.
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <thread>

using namespace shelltest;

namespace {

// Each test gets a registry of its own.
class RegistryTest : public ::testing::Test {
protected:
    // Declared before state_, which reads its path: members are built in this order and destroyed
    // in reverse, so the folder outlasts the variable that points to it.
    TempDir dir_;
    // Sends the store to the test's own folder, where the hive files appear under registry.
    ScopedEnv state_{"JOV_STATE_DIR", dir_.Path()};

    // Opens the key or creates it along with any missing parents. A failure is recorded but does
    // not stop the test, and null is returned. The caller closes the handle.
    HKEY Create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        return key;
    }
    static std::vector<BYTE> Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const BYTE*>(data);
        return std::vector<BYTE>(p, p + size);
    }
    // Counts the terminator as part of the data, as REG_SZ values are stored: "x" gives two
    // wchar_t, not one.
    static std::vector<BYTE> StringBytes(const std::wstring& text) {
        return Bytes(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
};

// Writes one value of each kind through one handle, then reads them all through another and
// compares type and bytes exactly.
TEST_F(RegistryTest, TypedValuesRoundTripThroughTheStore) {
    DWORD dword = 0xA1B2C3D4u;
    ULONGLONG qword = 0x0102030405060708ull;
    // The literal adds its own terminator after the written one, so sizeof covers nine characters:
    // one, zero, two, zero, zero. That last pair is the end mark a REG_MULTI_SZ needs.
    const wchar_t multi[] = L"one\0two\0";
    // Holds a zero, a newline, a tab and a percent sign. The hive is a text file of lines with
    // tabs between fields and percent escapes, so these bytes would break a record if written as
    // they are.
    BYTE blob[] = {0, 1, 0xFF, '\n', '\t', '%'};
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {L"Text", REG_SZ, StringBytes(L"C:\\Program Files\\JOV\\JOVClient.exe")},
        {L"Unicode", REG_SZ, StringBytes(L"游戏 \u00e9\U0001F600")},
        {L"Expand", REG_EXPAND_SZ, StringBytes(L"%APPDATA%\\x")},
        {L"Number", REG_DWORD, Bytes(&dword, sizeof dword)},
        {L"Big", REG_QWORD, Bytes(&qword, sizeof qword)},
        {L"List", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {L"Blob", REG_BINARY, Bytes(blob, sizeof blob)},
        {L"Empty", REG_BINARY, {}},
        {L"name\twith %41 tab\nand newline", REG_SZ, StringBytes(L"x")},
        {L"", REG_SZ, StringBytes(L"default value")},
    };
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\JovTest\\Values");
    for (const Case& c : cases) {
        // The empty value has length 0, for which a null data pointer is allowed; null with a
        // length above 0 is refused, as a later test shows.
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);

    // Read back through a fresh handle: every call rereads the hive file.
    HKEY read = nullptr;
    // Opened with other letter case than it was created with, so the lookup has to ignore case as
    // well.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\JOVTEST\\values", 0, KEY_READ, &read), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        DWORD size = 0;
        // With no data buffer the call still succeeds and reports the size needed, which the next
        // lines use.
        ASSERT_EQ(RegQueryValueExW(read, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << Narrow(c.name);
        EXPECT_EQ(type, c.type);
        // Four bytes too many, filled with 0xEE. If the second call did not set the real length,
        // the vector would keep the extra bytes and differ from the expected data.
        std::vector<BYTE> data(size + 4, 0xEE);
        DWORD got = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(read, c.name, nullptr, &type, data.data(), &got), ERROR_SUCCESS);
        data.resize(got);
        EXPECT_EQ(data, c.data) << Narrow(c.name);
    }
    // The default value answers to a null name as well as to "".
    wchar_t text[64] = {};
    DWORD bytes = sizeof text;
    ASSERT_EQ(RegQueryValueExW(read, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"default value");
    RegCloseKey(read);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    // The mixed-case path used here is the first spelling, which the enumeration at the end must
    // give back.
    HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    DWORD one = 1;
    DWORD two = 2;
    ASSERT_EQ(RegSetValueExW(key, L"Q7GamesVYL", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    // The same value under another spelling is replaced, not added.
    ASSERT_EQ(RegSetValueExW(key, L"q7gamesvyl", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
    RegCloseKey(key);

    DWORD disposition = 0;
    // The whole path differs in case only, so this must open the existing key and say so, not
    // create a second one.
    HKEY again = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\microsoft\\WINDOWS\\currentversion\\RUN", KEY_ALL_ACCESS,
                        &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    wchar_t name[64];
    DWORD nameChars = 64;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    ASSERT_EQ(RegEnumValueW(again, 0, name, &nameChars, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes),
              ERROR_SUCCESS);
    // The second write won, and the failed read at index 1 below shows that it left no value
    // beside the first.
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(RegEnumValueW(again, 1, name, &nameChars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(again);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\MICROSOFT\\windows", 0, KEY_READ, &parent), ERROR_SUCCESS);
    // Reset because the enumeration changes it: the buffer's room goes in, the name's length comes
    // out. Left at a shorter length, it would make the next name look too long for the buffer.
    nameChars = 64;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"CurrentVersion");
    // The length leaves out the terminator: CurrentVersion has 14 characters.
    EXPECT_EQ(nameChars, 14u);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, MissingKeysAndValuesGiveFileNotFound) {
    // Starts as a non-null value, so the null checked below must have been stored by the failing
    // call.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    HKEY run = Create(HKEY_CURRENT_USER, L"A\\B");
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(run, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(run, L"Missing"), ERROR_FILE_NOT_FOUND);
    // The parent A exists and only the last part is missing; that gives the same result as a
    // missing path.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"A\\Nope"), ERROR_FILE_NOT_FOUND);
    // Hives are separate: the same path elsewhere does not exist.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(run);
    // A second close must be noticed and refused, so closed handles have to be forgotten and not
    // used again.
    EXPECT_EQ(RegCloseKey(run), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x7777), L"x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

// Checks the size rules on a known value: a buffer too small, a buffer without a size, no buffer
// at all, and lengths that cannot be right.
TEST_F(RegistryTest, BuffersAreCheckedAsWindowsDoes) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Buffers");
    std::wstring text = L"1.2.3.4";
    ASSERT_EQ(RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // Seven characters and the terminator, so eight wchar_t; the buffer below has room for three.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    wchar_t small[3] = {L'x', L'y', L'\0'};
    DWORD bytes = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"Version", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &bytes),
              ERROR_MORE_DATA);
    // On ERROR_MORE_DATA the size is replaced by the one needed, so a caller can allocate that
    // much and ask again.
    EXPECT_EQ(bytes, needed);
    // Without a size the call cannot know how much room the buffer has, so it refuses to write.
    EXPECT_EQ(RegQueryValueExW(key, L"Version", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);
    // Existence check without any output.
    EXPECT_EQ(RegQueryValueExW(key, L"Version", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // One character more than the 255 Windows allows for a single key name.
    std::wstring longPart(256, L'k');
    HKEY bad = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, longPart.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsOfAKeyAreEnforced) {
    // Created and closed first, so each handle below has only the rights it asks for.
    RegCloseKey(Create(HKEY_CURRENT_USER, L"Rights"));
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Rights", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    DWORD value = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_ACCESS_DENIED);
    // No value v exists yet, but the answer is access denied and not file not found: rights are
    // checked before the name is looked up.
    EXPECT_EQ(RegDeleteValueW(readOnly, L"v"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    // The right to create is taken from the parent handle; asking for full access to the child
    // does not help.
    EXPECT_EQ(RegCreateKeyExW(readOnly, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);

    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Rights", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(writeOnly, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    // Even an existence check with no output counts as reading, which KEY_SET_VALUE does not
    // include.
    EXPECT_EQ(RegQueryValueExW(writeOnly, L"v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(writeOnly);
}

TEST_F(RegistryTest, DeletingKeysFollowsWindowsRules) {
    // One call creates all four levels, and each level is a key of its own for the deletions
    // below.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, L"jovclient-local-server\\shell\\open\\command"));
    HKEY open = nullptr;
    // Kept open across the deletion, to see what a handle reports once its key is gone.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"jovclient-local-server\\shell\\open", 0, KEY_ALL_ACCESS, &open),
              ERROR_SUCCESS);
    // A key with subkeys is not deleted by RegDeleteKeyW.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"jovclient-local-server"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"jovclient-local-server\\shell\\open\\command"), ERROR_SUCCESS);
    // Removes the named key together with what is left below it, found without regard to case.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"JOVCLIENT-LOCAL-SERVER"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"jovclient-local-server", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // A handle to a deleted key reports it.
    DWORD value = 1;
    // Differs from the ERROR_FILE_NOT_FOUND of an open by path: the handle itself is still valid,
    // only its key has gone. It must not bring the key back by writing.
    EXPECT_EQ(RegSetValueExW(open, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_KEY_DELETED);
    RegCloseKey(open);

    // RegDeleteTreeW without a subkey empties the key and keeps it.
    HKEY keep = Create(HKEY_CURRENT_USER, L"Keep\\Below");
    RegCloseKey(keep);
    // The key already exists as the parent of Below, so this opens it.
    keep = Create(HKEY_CURRENT_USER, L"Keep");
    ASSERT_EQ(RegSetValueExW(keep, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    // Both the value and the subkey must go, while the key can still be opened, as the next three
    // checks show.
    EXPECT_EQ(RegDeleteTreeW(keep, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(keep, L"v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Keep\\Below", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Keep", 0, KEY_READ, &gone), ERROR_SUCCESS);
    RegCloseKey(gone);
    RegCloseKey(keep);
}

TEST_F(RegistryTest, StoreLivesInTheStateFolderWithoutLeftovers) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Persist");
    std::wstring text = L"kept";
    ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Another process sees the value.
    std::wstring line = L"\"" + Wide(PeerPath()) + L"\" reg-expect \"Software\\persist\" name kept";
    // The peer gets the key and value names in another case and checks the data itself; an exit
    // code of 0 is its yes.
    HANDLE peer = Start(line);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(WaitForSingleObject(peer, 10000), WAIT_OBJECT_0);
    // Starts as 1, so a failing GetExitCodeProcess cannot look like success.
    DWORD code = 1;
    GetExitCodeProcess(peer, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(peer);

    // Only the hive and its lock file: no temporary files remain.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir((dir_ / "registry").c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    // readdir gives names in no fixed order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // This test writes under one root only, so the exact list also shows that no file is made for
    // roots that were not used.
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.hive", "HKEY_CURRENT_USER.hive.lock"}));
}

TEST_F(RegistryTest, DamagedLinesAreSkippedAndTheRestIsRead) {
    HKEY key = Create(HKEY_CURRENT_USER, L"Good");
    DWORD value = 5;
    ASSERT_EQ(RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string hive = dir_ / "registry/HKEY_CURRENT_USER.hive";
    // ReadFile runs while the argument is built, so the old text is in memory before the file is
    // replaced. Bad lines go both before and after the good ones: text that is no record, a value
    // line ahead of any key, and a key whose escape %G1 is not hexadecimal. None of them may stop
    // the reading.
    WriteFile(hive, "garbage line\nV\tBad\tx\t1\tzz\n" + ReadFile(hive) + "K\t%G1\n", 0600);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Good", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD got = 0;
    DWORD bytes = sizeof got;
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &bytes), ERROR_SUCCESS);
    EXPECT_EQ(got, 5u);
    RegCloseKey(key);
}

// Two peer processes and two threads write 40 values each into one key at the same time. If two
// writers read the same old store and each wrote it back, one's value would vanish, and the count
// at the end would show it.
TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
    // A constant known at compile time, so the thread's lambda can use it without capturing it.
    const int kCount = 40;
    std::vector<HANDLE> peers;
    for (const char* prefix : {"a", "b"}) {
        std::wstring line = L"\"" + Wide(PeerPath()) + L"\" reg-write Software\\Shared " + Wide(prefix) + L" " +
                            std::to_wstring(kCount);
        // The peers are all started before the threads and waited for only afterwards, so that the
        // writers can overlap.
        peers.push_back(Start(line));
        ASSERT_NE(peers.back(), nullptr);
    }
    // And threads of this process at the same time.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Takes t by value, because the loop changes it while the thread runs and the names are
        // built from it.
        threads.emplace_back([t] {
            for (int i = 0; i < kCount; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr) != ERROR_SUCCESS) {
                    ADD_FAILURE() << "create";
                    return;
                }
                DWORD value = static_cast<DWORD>(i);
                // Gives t0-0 to t1-39. The peers get their own prefixes a and b, so no writer
                // should replace another's value.
                std::wstring name = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                          ERROR_SUCCESS);
                RegCloseKey(key);
            }
        });
    }
    // Joined before the first ASSERT below: an early return with a running thread in the vector
    // would end the whole test program.
    for (auto& thread : threads) thread.join();
    for (HANDLE peer : peers) {
        ASSERT_EQ(WaitForSingleObject(peer, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(peer, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(peer);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0;
    wchar_t name[64];
    for (;;) {
        // Set again on each pass, because the call replaces the room with the length of the name
        // it found.
        DWORD chars = 64;
        if (RegEnumValueW(key, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ++count;
    }
    // Four writers of 40 values make 160, and a smaller count means that a write was lost.
    EXPECT_EQ(count, static_cast<DWORD>(4 * kCount));
    RegCloseKey(key);
}

}  // namespace
