// Request signing, MD5 and the client id with its shared file.
//
// Expected digests were computed outside the suite (sha256sum / md5sum) with
// the test secret below, so they check the algorithm, not the code against
// itself.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "FileOps.h"
#include "Q7Utils.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cstdlib>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Q7Config::Q7Utils;
using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::Write;

namespace {

// Checks signatures and MD5 digests against fixed values, and follows a client id through its
// cache, its file and the machine GUID. The signing tests take their secret from a settings file
// in a temporary program folder. The client id tests point two environment variables at temporary
// folders, one for the SharedConf file and one for the registry. The id is cached in the process,
// so a test must reset the cache wherever the next call has to look at the file or the registry
// again.
constexpr const char* kTestSecret = "TestSecret-0123456789abcdefghijk";  // 32 characters

std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }

// Sets an environment variable for the test and puts the old value back.
using jov::testing::ScopedEnv;

class SigningTest : public jov::testing::TempFolderTest {
protected:
    // The base class comes first, since the settings file goes into its temporary folder.
    // SetProgramFolder hands back the folder it replaces, which is kept because the setting
    // outlives the test.
    void SetUp() override {
        TempFolderTest::SetUp();
        File(CSettings::kFileName, std::string("SignSecret=") + kTestSecret + "\n");
        programBefore_ = FileOps::SetProgramFolder(W(root_));
    }
    // Undoes SetUp in reverse, so the program folder no longer names the temporary folder when the
    // base class takes that down.
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::wstring programBefore_;
};

TEST_F(SigningTest, SignsKeyOrderedTextFollowedBySecret) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> params;
        const char* digest;
    };
    // The order comes from the map, not from the way a case is written: the first case is signed
    // as clientId, clientType, version, because 'I' (0x49) sorts before 'T' (0x54). "Sign"
    // precedes "clientId" as 'S' is 0x53 and 'c' 0x63. The byte 0xC3 sorts after 'z' (0x7A), where
    // a signed comparison would see a negative number and put it first.
    const Case cases[] = {
        {"the documented example",
         {{"version", "1.0"}, {"clientId", "abc"}, {"clientType", "pcClient"}},
         "8f72d3cdbbc724b90b6b2d1e343bec53107b77db6148afa0e2e7afff9f682199"},
        {"no parameters: the secret alone", {}, "fd47d10c9087f93d1e027656323f9729e9a4c8909624773c7b58595e50f8fd37"},
        {"upper case sorts first", {{"clientType", "2"}, {"clientId", "1"}, {"Sign", "x"}},
         "5106f8ccb82cca1788590cc220806257ba6a74b1d8e4ac7e1e54e29b05df22d4"},
        {"an empty value keeps key and =", {{"b", "1"}, {"a", ""}},
         "4a83eb4ddf5ba15279fdabf0632b1ae69960ddcadf0435540fa21cbfda47babf"},
        {"bytes compare unsigned", {{"\xC3\xA9", "2"}, {"z", "1"}},
         "6bc952d4218d32ab7ecc8a8c4c0dbfeb26787fc9cc6df95c09ca01bdd3389afa"},
        {"nothing is URL-encoded", {{"url", "http://a/?x=1&y=2 z"}},
         "e4728fc3b71e29252ba36cf365105ab0aa531ba05299ddd92a0f04f5c6a1f926"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.digest, Q7Utils::GenerateSignature(c.params)) << c.what;
    }
}

TEST_F(SigningTest, WideParametersAreSignedAsTheirUtf8Bytes) {
    // Outside the Basic Multilingual Plane: one 4-byte sequence, not two
    // encoded surrogates.
    EXPECT_EQ("c889498db173fd887766abd6b5b1753ad3b37adc582c792d985f8951a7e66d96",
              Q7Utils::GenerateSignatureW({{L"name", L"\U0001F600\u4E2D"}}));
    // The digest above pins the wide form by itself; this comparison ties it to the narrow one,
    // with the UTF-8 bytes written out: four for the first character and three for the second.
    EXPECT_EQ(Q7Utils::GenerateSignature({{"name", "\xF0\x9F\x98\x80\xE4\xB8\xAD"}}),
              Q7Utils::GenerateSignatureW({{L"name", L"\U0001F600\u4E2D"}}));
    EXPECT_EQ("8f72d3cdbbc724b90b6b2d1e343bec53107b77db6148afa0e2e7afff9f682199",
              Q7Utils::GenerateSignatureW({{L"clientId", L"abc"}, {L"clientType", L"pcClient"}, {L"version", L"1.0"}}));
}

TEST_F(SigningTest, BuiltInSecretIsThirtyTwoCharacters) {
    FileOps::SetProgramFolder(W(P("nowhere")));  // no settings file: the built-in defaults
    EXPECT_EQ(32u, CSettings::Get("SignSecret").size());
    // Just the form is checked: a SHA-256 digest has 32 bytes, so 64 lower-case hex digits.
    EXPECT_TRUE(std::regex_match(Q7Utils::GenerateSignature({{"a", "b"}}), std::regex("[0-9a-f]{64}")));
}

TEST(Q7UtilsMd5Test, LowerCaseHexDigest) {
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Q7Utils::EncryptMD5(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Q7Utils::EncryptMD5("abc"));
    // The length is given because a string made from the bare literal would end at the NUL and
    // hold "a" alone.
    EXPECT_EQ("70350f6027bce3713f6b76473084309b", Q7Utils::EncryptMD5(std::string("a\0b", 3)));  // every byte counts, NUL included
}

// The client id with its file in a private local application-data folder
// and a private registry (machine GUID).
class ClientIdTest : public jov::testing::TempFolderTest {
protected:
    // The cache is reset last, when both variables already name the new folders. Without the
    // reset, an id cached by an earlier test would be returned and the file never looked at.
    void SetUp() override {
        TempFolderTest::SetUp();
        Dir("data");
        Dir("state");
        m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", P("data"));
        m_state = std::make_unique<ScopedEnv>("JOV_STATE_DIR", P("state"));
        Q7Utils::ResetClientIdCacheForTesting();
    }
    // The cached id is dropped so that it does not reach a later test, and the variables get their
    // old values back before the temporary folder goes.
    void TearDown() override {
        Q7Utils::ResetClientIdCacheForTesting();
        m_state.reset();
        m_data.reset();
        TempFolderTest::TearDown();
    }

    std::string Folder() const { return P("data/JOVMiniClient"); }
    std::string ConfPath() const { return Folder() + "/SharedConf"; }
    // The folder must not exist yet, or mkdir fails; a test that writes the file again removes the
    // folder first. A failed assertion here leaves this helper, not the calling test.
    void WriteConf(const std::string& content) {
        ASSERT_EQ(0, ::mkdir(Folder().c_str(), 0755));
        Write(ConfPath(), content);
    }
    static void SetMachineGuid(const std::wstring& guid) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // The size is in bytes and includes the closing NUL, as REG_SZ data should: a GUID of 36
        // characters is passed as 37 wide characters, the empty one as a single NUL.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid.c_str()),
                                 static_cast<DWORD>((guid.size() + 1) * sizeof(wchar_t))));
        RegCloseKey(key);
    }
    // A machine without a GUID. The registry may provide the machine's own
    // GUID by itself, so the value is there but empty.
    static void SetNoMachineGuid() { SetMachineGuid(L""); }
    // A folder that cannot be opened gives an empty list. readdir promises no order, so a
    // comparison with more than one expected name would need sorting first.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(Folder().c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(dir);
        }
        return names;
    }

    std::unique_ptr<ScopedEnv> m_data;
    std::unique_ptr<ScopedEnv> m_state;
};

// The form of a random id: 32 lower-case hex digits without dashes. An id taken from the machine
// GUID keeps its case and need not match.
const std::regex kHexId("[0-9a-f]{32}");

// Takes the id's sources away one after the other: first the file while the cache still answers,
// then the cache while the file does, and at last both, which must lead to a different id.
TEST_F(ClientIdTest, WithoutMachineGuidARandomIdIsStoredAndReused) {
    SetNoMachineGuid();
    std::string id = Q7Utils::GetClientId();
    EXPECT_TRUE(std::regex_match(id, kHexId)) << id;
    EXPECT_EQ("{\"ClientId\":\"" + id + "\"}", Read(ConfPath()));
    EXPECT_EQ(std::vector<std::string>{"SharedConf"}, FolderEntries());  // no temporary file left

    // The cache answers without the file.
    ASSERT_EQ(0, ::unlink(ConfPath().c_str()));
    EXPECT_EQ(id, Q7Utils::GetClientId());
    EXPECT_FALSE(Exists(ConfPath()));

    // A new process reads the file back...
    Write(ConfPath(), "{\"ClientId\":\"" + id + "\"}");
    Q7Utils::ResetClientIdCacheForTesting();
    EXPECT_EQ(id, Q7Utils::GetClientId());
    // ...and without file or GUID makes another one.
    ASSERT_EQ(0, ::unlink(ConfPath().c_str()));
    Q7Utils::ResetClientIdCacheForTesting();
    std::string other = Q7Utils::GetClientId();
    EXPECT_TRUE(std::regex_match(other, kHexId));
    EXPECT_NE(id, other);
}

// The GUID's 36 characters lose four dashes and leave 32. The lower-case "d011" among upper-case
// letters shows that the case is not evened out.
TEST_F(ClientIdTest, MachineGuidLosesItsDashesAndKeepsItsCase) {
    SetMachineGuid(L"6F9619FF-8B86-d011-B42D-00C04FC964FF");
    EXPECT_EQ("6F9619FF8B86d011B42D00C04FC964FF", Q7Utils::GetClientId());
    EXPECT_EQ("{\"ClientId\":\"6F9619FF8B86d011B42D00C04FC964FF\"}", Read(ConfPath()));
    // Deleting the file gives the same id again.
    ASSERT_EQ(0, ::unlink(ConfPath().c_str()));
    // With the file gone and the cache empty, the GUID is the one source left, so the equal id
    // must have been derived from it again.
    Q7Utils::ResetClientIdCacheForTesting();
    EXPECT_EQ("6F9619FF8B86d011B42D00C04FC964FF", Q7Utils::GetClientId());
}

TEST_F(ClientIdTest, StoredIdIsUsedUnchangedAndTheFileLeftAlone) {
    const std::string content = "{ \"Other\": {\"x\": [1, 2]}, \"ClientId\": \"abc-Def\", \"名前\": \"値\" }";
    WriteConf(content);
    // This GUID would give an id of its own, so a GUID taken before the stored id would show at
    // once. The stored "abc-Def" also shows that an id need not have 32 hex digits to be accepted.
    SetMachineGuid(L"11111111-2222-3333-4444-555555555555");
    EXPECT_EQ("abc-Def", Q7Utils::GetClientId());
    EXPECT_EQ(content, Read(ConfPath()));
}

TEST_F(ClientIdTest, FileWithoutUsableIdIsRewrittenKeepingItsOtherMembers) {
    struct Case {
        const char* content;
        nlohmann::json expected;  // with "ClientId" added below
    };
    // An id is usable if it is a string that is not empty, so "", the number 42 and a missing
    // member are all replaced. Where the content is not a JSON object (an array, plain text,
    // nothing) there are no members to keep, and the new file holds the id alone.
    const Case cases[] = {
        {"{\"Other\":\"keep\",\"ClientId\":\"\"}", {{"Other", "keep"}}},
        {"{\"ClientId\":42,\"Name\":\"\xC3\xBC\",\"List\":[1,{\"a\":null}]}",
         {{"Name", "\xC3\xBC"}, {"List", {1, {{"a", nullptr}}}}}},
        {"{\"Other\":true}", {{"Other", true}}},
        {"[1,2]", nlohmann::json::object()},
        {"not json at all", nlohmann::json::object()},
        {"", nlohmann::json::object()},
    };
    SetMachineGuid(L"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    const std::string id = "AAAAAAAABBBBCCCCDDDDEEEEEEEEEEEE";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // WriteConf creates the folder itself and fails if the previous case's is still there.
        jov::testing::RemoveTree(Folder());
        WriteConf(c.content);
        Q7Utils::ResetClientIdCacheForTesting();
        EXPECT_EQ(id, Q7Utils::GetClientId());

        std::string written = Read(ConfPath());
        nlohmann::json expected = c.expected;
        expected["ClientId"] = id;
        // With false as the last argument, parse returns a discarded value for bad JSON instead of
        // throwing, so it shows up as a plain mismatch.
        EXPECT_EQ(expected, nlohmann::json::parse(written, nullptr, false));
        // nlohmann::json keeps its members sorted by key, so the exact text can be foretold: the
        // first case becomes ClientId, then Other, with no spaces.
        EXPECT_EQ(expected.dump(), written);  // compact, non-ASCII text as it is
    }
}

TEST_F(ClientIdTest, RacingThreadsGetOneId) {
    // No GUID: every independent computation would give another UUID.
    SetNoMachineGuid();
    constexpr int kThreads = 16;
    std::vector<std::string> ids(kThreads);
    // The latch holds the threads until the last has arrived, so that their calls meet while the
    // cache is still empty.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // The vector has its full size before the threads start and each writes its own
            // element, so no lock is needed; join makes the values visible below.
            ids[i] = Q7Utils::GetClientId();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(std::regex_match(ids[0], kHexId));
    // A set drops duplicates, so a size of one means that the sixteen ids are equal.
    EXPECT_EQ(1u, std::set<std::string>(ids.begin(), ids.end()).size());
    EXPECT_EQ("{\"ClientId\":\"" + ids[0] + "\"}", Read(ConfPath()));
}

TEST_F(ClientIdTest, UnwritableFolderStillGivesAnId) {
    // The local application-data folder is a file: no folder for the id.
    m_data.reset();
    // The old ScopedEnv had to be released first: make_unique sets the new value before the
    // assignment destroys the old object, whose destructor would then put the earlier value back
    // over it.
    m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", P("blocker"));
    File("blocker", "not a folder");
    std::string id = Q7Utils::GetClientId();
    EXPECT_TRUE(std::regex_match(id, kHexId)) << id;
    // The id stays the same within the process even though no file could keep it.
    EXPECT_EQ(id, Q7Utils::GetClientId());
    EXPECT_EQ("not a folder", Read(P("blocker")));
}

// The client id's folder and file are the user's alone under the usual
// umask; ones an older run left open are narrowed when read.
TEST_F(ClientIdTest, FolderAndFileArePrivateWhateverTheUmask) {
    // lstat looks at a link itself, not at its target. A path that cannot be read gives 01000000,
    // which lies outside the mask 07777 and so equals no real mode.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    // Under this umask a plain mkdir with 0777 gives 0755 and a new file with 0666 gives 0644, so
    // 0700 and 0600 cannot come about by themselves. The umask belongs to the whole process and is
    // put back below.
    const mode_t old = ::umask(022);
    SetMachineGuid(L"6F9619FF-8B86-d011-B42D-00C04FC964FF");
    EXPECT_FALSE(Q7Utils::GetClientId().empty());
    EXPECT_EQ(0700u, mode(Folder()));
    EXPECT_EQ(0600u, mode(ConfPath()));

    ::chmod(Folder().c_str(), 0755);
    ::chmod(ConfPath().c_str(), 0644);
    // From the cache the id would come without a look at the file, and the modes widened above
    // would stay.
    Q7Utils::ResetClientIdCacheForTesting();
    EXPECT_FALSE(Q7Utils::GetClientId().empty());
    ::umask(old);
    EXPECT_EQ(0700u, mode(Folder()));
    EXPECT_EQ(0600u, mode(ConfPath()));
}

}  // namespace
