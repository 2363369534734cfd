// The users library: the per-user settings file through the users facade,
// the settings record, shortcut texts, the client configuration file and
// the start-up language.
#include "CAnalyzeKeyValue.h"
#include "CCharacterConversion.h"
#include "CMarkupXml.h"
#include "CUserSettingStore.h"
#include "FileOps.h"
#include "CUsersFacade.h"
#include "ClientConfigManager.h"
#include "LanguageManager.h"
#include "PeerProcess.h"
#include "ScopedEnv.h"
#include "TempFolder.h"
#include "tagUserSetting.h"

#include <UIlib.h>
#include <WinUser.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::RemoveTree;
using jov::testing::ScopedEnv;
using jov::testing::Write;

namespace {

// The temporary folder and the test's file names are UTF-8 bytes, while the library takes wide
// text; these two cross over, Narrow mostly to print a wide value in a failure message.
std::wstring Wide(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }
std::string Narrow(const std::wstring& s) { return CCharacterConversion::GetUtf8FromeUnicode(s); }

// Settings files live in a fresh folder of the test, never beside the test program.
class UsersSetting : public jov::testing::TempFolderTest {
protected:
    // The base comes first because root_ must name the new folder before the program folder is
    // moved there. The former program folder is kept to be put back.
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(Wide(root_));
    }
    // The program folder belongs to the whole process and outlives the fixture, so it is set back
    // before the base class ends the temporary folder.
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::wstring programBefore_;
    std::string FileOf(const std::string& id) const { return P("Users/" + id + "/UserSetting.data"); }

    // (element, "Value") of the root's children, in file order.
    std::vector<std::pair<std::wstring, std::wstring>> Elements(const std::string& id) const {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        CMarkupXml xml;
        // EXPECT is used because ASSERT cannot leave a function that returns a value; a file that
        // does not load is reported as a failure here and the function goes on to return what it
        // found. An element without a "Value", such as SmallNumber, is listed with an empty text.
        EXPECT_TRUE(xml.Load(Wide(FileOf(id))));
        EXPECT_TRUE(xml.FindElem(L"UserSetting"));
        xml.IntoElem();
        while (xml.FindElem()) out.emplace_back(xml.GetTagName(), xml.GetAttrib(L"Value"));
        return out;
    }

    // Each test gets a new fixture and with it a new facade, so no test starts with the current
    // user of the one before. The facade is used here without a registry.
    CUsersFacade facade{nullptr};
};

TEST_F(UsersSetting, FirstLoginWritesEveryKeyAtItsDefaultAndMakesTheUserCurrent) {
    EXPECT_TRUE(facade.Initialize());
    EXPECT_STREQ(L"", facade.GetUserUId());
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"10086", L"secret"));
    EXPECT_STREQ(L"10086", facade.GetUserUId());

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"UserName", L"alice"},   {L"Password", L"secret"},     {L"AutoLogin", L"0"},
        {L"StartRun", L"0"},       {L"CloseStyle", L"0"},        {L"UpdateStyle", L"0"},
        {L"BossKey", L"Alt+Q"},    {L"SoundKey", L"Alt+A"},      {L"SwitchTabsKey", L"Ctrl+Tab"},
        {L"ScreenShotKey", L"Ctrl+Alt+A"}, {L"FullScreenKey", L"F11"}, {L"RefreshKey", L"F5"},
        {L"BrowerType", L"GOOGLE"}, {L"ExitDisplay", L"0"},      {L"LoginData", L""},
        {L"LoginDataExpireTime", L"0"}, {L"LoginToken", L""},    {L"MutedGameIds", L""},
        {L"SmallNumber", L""},
    };
    // The whole list is compared, so a missing, an extra or a moved key fails. The order matters
    // to other tests, which pick elements by position: BossKey is 6, LoginToken 16 and SmallNumber
    // 18, counted from 0.
    EXPECT_EQ(expected, Elements("10086"));
}

TEST_F(UsersSetting, ValuesWrittenAreReadBackIntoTheRecord) {
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"7", L""));
    const wchar_t* id = facade.GetUserUId();
    EXPECT_TRUE(facade.SetUserSetting(id, L"MutedGameIds", L"12,34"));
    // The text holds the characters that have a meaning in XML; written without escaping they
    // would end the attribute early or make the file unreadable.
    EXPECT_TRUE(facade.SetUserSetting(id, L"LoginToken", L"tok<&\">en"));
    EXPECT_TRUE(facade.SetUserSetting(id, L"AutoLogin", L"1"));
    // The number is read up to the first character that is not a digit, so the trailing x is
    // dropped and 1700000000 remains.
    EXPECT_TRUE(facade.SetUserSetting(id, L"LoginDataExpireTime", L"1700000000x"));
    EXPECT_TRUE(facade.SetUserHotKeySetting(id, L"BossKey", L"Ctrl+Shift+B"));
    EXPECT_TRUE(facade.SetUserSetting(id, L"CloseStyle", L"abc"));  // not a number: 0
    // Longer than the record's name field takes: the file stores 60 characters and the record
    // receives the first 49.
    EXPECT_TRUE(facade.SetUserSetting(id, L"UserName", std::wstring(60, L'n').c_str()));

    tagUserSetting setting;
    // Set to something other than 0 beforehand, so that the 0 expected below can only come from
    // reading "abc" and not from the record's own start value.
    setting.CloseStyle = 5;
    ASSERT_TRUE(facade.GetUserSetting(id, &setting));
    EXPECT_STREQ(L"12,34", setting.MutedGameIds);
    EXPECT_STREQ(L"tok<&\">en", setting.LoginToken);
    EXPECT_STREQ(L"", setting.LoginData);
    EXPECT_EQ(1, setting.AutoLogin);
    EXPECT_EQ(1700000000, setting.LoginDataExpireTime);
    EXPECT_EQ(0, setting.CloseStyle);
    EXPECT_STREQ(L"Ctrl+Shift+B", setting.BossKey);
    EXPECT_STREQ(L"Alt+A", setting.SoundKey);
    EXPECT_EQ(std::wstring(49, L'n'), setting.UserName);  // the file keeps all 60
    EXPECT_STREQ(L"English", setting.Language);           // no such element: default kept

    // Set never creates an element.
    EXPECT_FALSE(facade.SetUserSetting(id, L"Language", L"de"));
    // The key is not taken as a path: SmallNumber does exist in the file, yet nothing beneath it
    // can be reached through this call.
    EXPECT_FALSE(facade.SetUserSetting(id, L"SmallNumber/User", L"x"));
}

TEST_F(UsersSetting, EmptyValuesKeepTheRecordExceptNameAndPassword) {
    Write(FileOf("3"), "");  // folders first
    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"3"));
    // A hand-made file without "AutoLogin" and "UserName", with an empty "MutedGameIds".
    std::string file = "<UserSetting><Password Value=\"pw\"/><MutedGameIds Value=\"\"/></UserSetting>";
    Write(FileOf("3"), file);
    tagUserSetting setting;
    // The record is filled before the read so that "kept" and "overwritten" can be told apart.
    // UserName has no element and still becomes empty; AutoLogin has none either and stays 9;
    // MutedGameIds has an element with an empty value and stays "1,2".
    wcscpy(setting.UserName, L"before");
    setting.AutoLogin = 9;
    tagUserSetting::ReplaceText(setting.MutedGameIds, L"1,2");
    ASSERT_TRUE(CUserSettingStore::GetUserSetting(L"3", &setting));
    EXPECT_STREQ(L"", setting.UserName);
    EXPECT_STREQ(L"pw", setting.Password);
    EXPECT_EQ(9, setting.AutoLogin);
    EXPECT_STREQ(L"1,2", setting.MutedGameIds);
}

TEST_F(UsersSetting, NoUserIdMeansFalseAndNoFile) {
    tagUserSetting setting;
    // The cast gives both entries one type; without it the list would mix nullptr_t with a wide
    // string pointer and the loop would not compile.
    for (const wchar_t* id : {static_cast<const wchar_t*>(nullptr), L""}) {
        EXPECT_FALSE(facade.GetUserSetting(id, &setting));
        EXPECT_FALSE(facade.SetUserSetting(id, L"AutoLogin", L"1"));
        EXPECT_FALSE(facade.InitUserSetting(id));
    }
    // Ids that would lead out of the users folder are refused as well.
    for (const wchar_t* id : {L"..", L"../x", L"a/b", L"a\\b"}) EXPECT_FALSE(facade.InitUserSetting(id)) << id;
    // Not even the common parent folder may appear: an id has to be checked before a folder is
    // made for it.
    EXPECT_FALSE(Exists(P("Users")));

    // Before a login there is no current user.
    wchar_t name[50] = L"untouched";
    EXPECT_FALSE(facade.GetFastKeyOperate(L"Alt+Q", name));
    EXPECT_FALSE(facade.IsConflictFastKey(L"SoundKey", L"Alt+Q", name));
    EXPECT_FALSE(facade.BackDefaultSetting(true));
    // A lookup that finds nothing leaves the caller's buffer as it was, so callers must go by the
    // return value and not by the text.
    EXPECT_STREQ(L"untouched", name);

    // A user whose file was never written has nothing to read.
    EXPECT_FALSE(facade.GetUserSetting(L"404", &setting));

    // An empty id at login changes nothing; the user of the last login stays.
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"1", L""));
    EXPECT_FALSE(facade.UpdateUserSetting(L"bob", L"", L""));
    EXPECT_FALSE(facade.UpdateUserSetting(nullptr, L"2", L""));
    // Both refused logins, one with an empty id and one with a null name, must leave the current
    // user alone. The check below adds that the null name is noticed before a folder for user 2 is
    // made.
    EXPECT_STREQ(L"1", facade.GetUserUId());
    EXPECT_FALSE(Exists(P("Users/2")));
}

TEST_F(UsersSetting, TheWholeUserIdNamesTheFolderAndOnlyPlainIdsAreUsed) {
    // Two ids that share their first 49 characters are two users.
    std::wstring first = std::wstring(49, L'9') + L"1";
    // The ids differ only in character 50. Cut to 49 they would name one folder, and bob's login
    // would replace alice's name, which is read back below after both logins.
    std::wstring second = std::wstring(49, L'9') + L"2";
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", first.c_str(), L""));
    EXPECT_EQ(first, facade.GetUserUId());
    ASSERT_TRUE(facade.UpdateUserSetting(L"bob", second.c_str(), L""));
    EXPECT_EQ(second, facade.GetUserUId());
    tagUserSetting setting;
    ASSERT_TRUE(facade.GetUserSetting(first.c_str(), &setting));
    EXPECT_STREQ(L"alice", setting.UserName);

    struct Case {
        std::wstring id;
        bool plain;
    } cases[] = {
        {L"10086", true},
        {std::wstring(128, L'7'), true},
        {L"user.name-1", true},
        {std::wstring(129, L'7'), false},  // bounded
        {L".", false},
        {L"..", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"c:x", false},
        {L"a\nb", false},
        {L"", false},
    };
    // The longest id accepted has 128 characters and 129 is one too many. For each id the check
    // and the path must agree: a refused id yields an empty path, so no caller can build a file
    // name from it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.plain, CUserSettingStore::IsPlainUserId(c.id.c_str())) << Narrow(c.id);
        EXPECT_EQ(c.plain, !CUserSettingStore::GetFilePath(c.id.c_str()).empty()) << Narrow(c.id);
        if (!c.plain) {
            EXPECT_FALSE(facade.InitUserSetting(c.id.c_str())) << Narrow(c.id);
        }
    }
    EXPECT_FALSE(Exists(P("Users/" + std::string(129, '7'))));
}

TEST_F(UsersSetting, HotKeyLookupFollowsTheSettingOrderAndShortcutEquality) {
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"5", L""));
    const wchar_t* id = facade.GetUserUId();
    // Two settings share a shortcut: the one first in order wins.
    ASSERT_TRUE(facade.SetUserSetting(id, L"RefreshKey", L"Alt+A"));
    // Stored with Alt first and pressed below with Ctrl first, so the match cannot come from
    // comparing the texts. The line before moved RefreshKey from F5 to Alt+A, which is why F5
    // finds nothing below.
    ASSERT_TRUE(facade.SetUserSetting(id, L"FullScreenKey", L"Alt+Ctrl+K"));

    struct Case {
        const wchar_t* pressed;
        const wchar_t* setting;  // null: none
    } cases[] = {
        {L"Alt+Q", L"BossKey"},        {L"Alt+A", L"SoundKey"},          {L"Ctrl+Tab", L"SwitchTabsKey"},
        {L"Alt+Ctrl+A", L"ScreenShotKey"},  // other modifier order
        {L"Ctrl+Alt+K", L"FullScreenKey"}, {L"F5", nullptr},              {L"Shift+Alt+Q", nullptr},
        {L"alt+q", nullptr},                 {L"", nullptr},
    };
    // Shift+Alt+Q does not match Alt+Q, as the modifiers must be the same set and not just include
    // it. "alt+q" finds nothing, since names are compared with their case, and an empty text
    // matches no setting.
    for (const Case& c : cases) {
        // Emptied for every case, so a name left by an earlier hit cannot pass for a new one.
        wchar_t name[50] = L"";
        EXPECT_EQ(c.setting != nullptr, facade.GetFastKeyOperate(c.pressed, name)) << c.pressed;
        EXPECT_STREQ(c.setting ? c.setting : L"", name) << c.pressed;
    }

    // The clash test skips the setting being edited.
    wchar_t name[50] = L"";
    // SoundKey itself holds Alt+A and is passed over, so the search goes on to RefreshKey. In the
    // second call BossKey is the only owner of Alt+Q, and so there is no clash.
    EXPECT_TRUE(facade.IsConflictFastKey(L"SoundKey", L"Alt+A", name));
    EXPECT_STREQ(L"RefreshKey", name);
    EXPECT_FALSE(facade.IsConflictFastKey(L"BossKey", L"Alt+Q", name));

    // A missing shortcut element is skipped, the others still count.
    std::string file = "<UserSetting><SoundKey Value=\"F9\"/><RefreshKey Value=\"F9\"/></UserSetting>";
    Write(FileOf("5"), file);
    EXPECT_TRUE(facade.GetFastKeyOperate(L"F9", name));
    EXPECT_STREQ(L"SoundKey", name);
    // BossKey has no element in this file, and its default Alt+Q is not used in its place: only
    // what the file holds counts for the lookup.
    EXPECT_FALSE(facade.GetFastKeyOperate(L"Alt+Q", name));
}

TEST_F(UsersSetting, RebuildKeepsValuesAndAccountsRestoresEmptiesAndDropsTheRest) {
    Write(FileOf("8"), "");
    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"8"));
    std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<UserSetting>\r\n"
        "<BossKey Value=\"\"/><SoundKey Value=\"Ctrl+Alt+A\"/><Language Value=\"de\"/><Old Value=\"1\"/>"
        "<LoginToken Value=\"t\"/><SmallNumber><User UserName=\"a\" Password=\"p\" Url=\"u1\"/>"
        "<User UserName=\"b\" Url=\"u2\"/><Other/><User UserName=\"c\" Password=\"q\" Url=\"u3\"/></SmallNumber>"
        "</UserSetting>\r\n";
    // Each part stands for one rule of the rebuild: an empty BossKey to be restored, a SoundKey
    // and a LoginToken to be kept, Language and Old, which are not among the written keys, to be
    // dropped, and three accounts with a foreign element between them.
    Write(FileOf("8"), file);
    // The login does the rebuild: it reads the file, writes the full set of keys in their fixed
    // order and carries over the values worth keeping.
    ASSERT_TRUE(facade.UpdateUserSetting(L"zed", L"8", L"pw"));

    auto elements = Elements("8");
    // Nineteen is the length of the default list in the first-login test. Language and Old would
    // make it 21 if they were carried along. ASSERT is needed because the next lines index into
    // the list.
    ASSERT_EQ(19u, elements.size());
    EXPECT_EQ(std::make_pair(std::wstring(L"BossKey"), std::wstring(L"Alt+Q")), elements[6]);
    EXPECT_EQ(std::make_pair(std::wstring(L"SoundKey"), std::wstring(L"Ctrl+Alt+A")), elements[7]);
    EXPECT_EQ(std::make_pair(std::wstring(L"LoginToken"), std::wstring(L"t")), elements[16]);
    EXPECT_EQ(L"SmallNumber", elements[18].first);

    CMarkupXml xml;
    ASSERT_TRUE(xml.Load(Wide(FileOf("8"))));
    // Each step moves the cursor that the next one starts from, so the order counts, and && stops
    // at the first step that fails. At the end the cursor is inside SmallNumber.
    ASSERT_TRUE(xml.FindElem(L"UserSetting") && xml.IntoElem() && xml.FindElem(L"SmallNumber") && xml.IntoElem());
    std::vector<std::wstring> users;
    while (xml.FindElem()) {
        // The tag name is part of the text, so a surviving Other element would appear as an entry
        // of its own. Account b has no password and comes back with an empty one.
        users.push_back(xml.GetTagName() + L":" + xml.GetAttrib(L"UserName") + L"," + xml.GetAttrib(L"Password") +
                        L"," + xml.GetAttrib(L"Url"));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"User:a,p,u1", L"User:b,,u2", L"User:c,q,u3"}), users);

}

TEST_F(UsersSetting, AlternateAccountsAreAddedEditedAndRemovedInOrder) {
    using Entry = CUserSettingStore::SmallNumber;
    std::vector<Entry> accounts;
    EXPECT_FALSE(CUserSettingStore::AddSmallNumber(L"9", {L"a", L"p", L"u"})) << "no file: nothing written";
    EXPECT_FALSE(CUserSettingStore::GetSmallNumbers(L"9", accounts));
    EXPECT_FALSE(std::filesystem::exists(FileOf("9")));

    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"9"));
    for (const wchar_t* name : {L"a", L"b", L"c"}) ASSERT_TRUE(CUserSettingStore::AddSmallNumber(L"9", {name, L"p", L"u"}));
    // The password is changed in place: b keeps its position before c, and once a is removed it is
    // the first entry.
    ASSERT_TRUE(CUserSettingStore::SetSmallNumberPassword(L"9", L"b", L"new"));
    ASSERT_TRUE(CUserSettingStore::RemoveSmallNumber(L"9", L"a"));
    // An unknown name is reported as false, and the two accounts counted below show that it took
    // nothing else away.
    EXPECT_FALSE(CUserSettingStore::RemoveSmallNumber(L"9", L"zz"));
    ASSERT_TRUE(CUserSettingStore::GetSmallNumbers(L"9", accounts));
    ASSERT_EQ(2u, accounts.size());
    EXPECT_EQ(L"b", accounts[0].userName);
    EXPECT_EQ(L"new", accounts[0].password);
    EXPECT_EQ(L"c", accounts[1].userName);
    EXPECT_EQ(L"p", accounts[1].password);
    // The accounts survive a rebuild of the settings.
    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"9"));
    ASSERT_TRUE(CUserSettingStore::GetSmallNumbers(L"9", accounts));
    // The vector still held two entries from the earlier call, so a count of 2 and not 4 also
    // shows that the list is replaced and not appended to.
    EXPECT_EQ(2u, accounts.size());
    EXPECT_FALSE(CUserSettingStore::AddSmallNumber(L"../9", {L"x", L"", L""}));
}

// A file that cannot be read as a settings file (cut by a crash of another
// program, not XML, another root) is kept aside and the user starts again
// from the defaults, whichever call meets it first.
TEST_F(UsersSetting, AnUnreadableFileIsKeptAsideAndRebuiltWithTheDefaults) {
    // Each case meets its file through a different call, because any of these may be the first to
    // touch it after a start. The call must also do its own work on the rebuilt file, such as
    // finding BossKey at its default Alt+Q.
    struct Case {
        const char* content;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"<UserSetting><broken", [&] { return facade.InitUserSetting(L"8"); }, true},
        {"<Other/>", [&] { return facade.SetUserSetting(L"8", L"BossKey", L"F1"); }, true},
        {"", [&] { tagUserSetting s; return facade.GetUserSetting(L"8", &s) && s.AutoLogin == 0; }, true},
        {"\xff\xfe<\x00U\x00", [&] { return CUserSettingStore::BackDefaultSetting(L"8", true); }, true},
        {"not xml", [&] {
             wchar_t name[50] = L"";
             return CUserSettingStore::GetFastKeyOperate(L"8", L"Alt+Q", name) && std::wstring(name) == L"BossKey";
         }, true},
    };
    for (const Case& c : cases) {
        // The folder is emptied for each case; a ".broken" file left by the one before would push
        // the next copy to ".broken-1", and the check on the name would fail.
        RemoveTree(P("Users/8"));
        std::filesystem::create_directories(P("Users/8"));
        Write(FileOf("8"), c.content);
        EXPECT_EQ(c.result, c.call()) << c.content;
        EXPECT_EQ(c.content, Read(FileOf("8") + ".broken")) << "kept aside";
        auto elements = Elements("8");
        // The count holds for the writing call too: SetUserSetting does not leave a file with just
        // its own key, it changes one value in a full set of defaults.
        ASSERT_EQ(19u, elements.size()) << c.content;
        EXPECT_EQ(L"AutoLogin", elements[2].first);
    }
    // A second broken file does not overwrite the first one kept.
    Write(FileOf("8"), "<again");
    // The folder is not emptied this time, so the last case's "not xml" still lies under ".broken"
    // and the new copy has to take the next free name.
    EXPECT_TRUE(facade.InitUserSetting(L"8"));
    EXPECT_EQ("not xml", Read(FileOf("8") + ".broken"));
    EXPECT_EQ("<again", Read(FileOf("8") + ".broken-1"));
}

// What is saved is UTF-8, as it is read: names in any script survive.
TEST_F(UsersSetting, TheFileIsUtf8AndNonAsciiValuesSurviveASave) {
    ASSERT_TRUE(facade.UpdateUserSetting(L"Zoë 玩家", L"42", L"1"));
    ASSERT_TRUE(facade.SetUserSetting(L"42", L"LoginData", L"données ✓"));
    ASSERT_TRUE(facade.SetUserSetting(L"42", L"AutoLogin", L"1"));  // a later save keeps them
    tagUserSetting setting;
    ASSERT_TRUE(facade.GetUserSetting(L"42", &setting));
    EXPECT_STREQ(L"Zoë 玩家", setting.UserName);
    EXPECT_STREQ(L"données ✓", setting.LoginData);
    // The raw bytes are looked at because a wrong encoding used both for saving and for loading
    // would still give the right texts above. In UTF-8 the ë is C3 AB, and each of the two Chinese
    // characters takes three bytes.
    EXPECT_NE(std::string::npos, Read(FileOf("42")).find("Zo\xc3\xab \xe7\x8e\xa9\xe5\xae\xb6"));
}

// Writers of one file in several threads (the settings window, a login,
// the game windows) each change their own setting; none is lost.
TEST_F(UsersSetting, ConcurrentWritersOfOneUserLoseNoChange) {
    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"9"));
    const wchar_t* keys[] = {L"LoginData", L"LoginToken", L"MutedGameIds", L"Password"};
    constexpr int kRounds = 40;
    // The count must equal the number of keys: with more, the writers would wait forever; with
    // fewer, some would start early. Waiting here makes the four begin together, so that their
    // writes overlap.
    std::latch start(4);
    std::vector<std::thread> writers;
    for (const wchar_t* key : keys) {
        // The key is captured by value because the loop variable changes with each turn. The latch
        // is captured by reference and must outlive the threads, which the joins below ensure.
        writers.emplace_back([&start, key] {
            start.arrive_and_wait();
            for (int i = 1; i <= kRounds; ++i)
                EXPECT_TRUE(CUserSettingStore::SetUserSetting(L"9", key, std::to_wstring(i).c_str()));
        });
    }
    for (auto& writer : writers) writer.join();
    for (const auto& [name, value] : Elements("9")) {
        for (const wchar_t* key : keys) {
            if (name == key) {
                // Each thread counts its own key up to 40. A writer that saved an older copy of
                // the whole file would put back another key's earlier number, for example 39 after
                // its owner had finished.
                EXPECT_EQ(std::to_wstring(kRounds), value) << Narrow(name);
            }
        }
    }
}

// Two processes write their own setting of one user at once; then writers
// are killed (-9) in the middle of their work again and again: the file
// always reads, and no write that returned is lost.
TEST_F(UsersSetting, WritersInOtherProcessesLoseNothingAndAKilledOneLeavesAReadableFile) {
    ASSERT_TRUE(CUserSettingStore::InitUserSetting(L"11"));
    const std::string folder = root_;
    constexpr int kRounds = 150;
    {
        peer_process::Peer first("UsersSettingWriterPeer", {folder, "11", "LoginData", std::to_string(kRounds)});
        peer_process::Peer second("UsersSettingWriterPeer", {folder, "11", "LoginToken", std::to_string(kRounds)});
        // Reading both lines is also the wait: the file is looked at only after each process has
        // reported its end.
        EXPECT_EQ("done", first.ReadLine());
        EXPECT_EQ("done", second.ReadLine());
    }
    tagUserSetting setting;
    ASSERT_TRUE(CUserSettingStore::GetUserSetting(L"11", &setting));
    // The two processes wrote different keys of one file. Both must stand at the last value, 150,
    // or one of them overwrote the other's change with an older copy.
    EXPECT_EQ(std::to_wstring(kRounds), setting.LoginData);
    EXPECT_EQ(std::to_wstring(kRounds), setting.LoginToken);

    for (int round = 0; round < 20; ++round) {
        peer_process::Peer writer("UsersSettingWriterPeer", {folder, "11", "MutedGameIds", "0"});
        // The peer reports each value whose write returned; it is killed
        // while it writes the next one.
        std::string returned = writer.ReadLine();
        // The kill comes after one to five reported values, so it falls at differing moments:
        // round 7 reads 7 % 5 = 2 more lines, three in all. Over 20 rounds each count occurs four
        // times.
        for (int i = 0; i < round % 5; ++i) returned = writer.ReadLine();
        // Without a reported value there is nothing to compare, and stol below would throw on an
        // empty text.
        ASSERT_FALSE(returned.empty());
        writer.Kill();
        // A file that could not be read would have been moved to this name by the call that met
        // it, so its absence shows that the calls so far found a whole file, the writers' own
        // among them.
        EXPECT_FALSE(Exists(FileOf("11") + ".broken")) << "round " << round;
        tagUserSetting after;
        ASSERT_TRUE(CUserSettingStore::GetUserSetting(L"11", &after)) << "round " << round;
        // At least, not equal: the writer may have completed further writes between the line read
        // here and the kill. With "3" reported, the file may hold 3 or more but not 2.
        EXPECT_GE(std::stol(std::wstring(after.MutedGameIds)), std::stol(returned)) << "round " << round;
        // The killed writers change another key, but each of their writes saves the whole file, so
        // the value from the first part must come through every round.
        EXPECT_EQ(std::to_wstring(kRounds), after.LoginData);
    }
    // What the killed writers left half-written goes with the next write.
    ASSERT_TRUE(CUserSettingStore::SetUserSetting(L"11", L"AutoLogin", L"1"));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(P("Users/11")))
        files.push_back(entry.path().filename().string());
    // A folder is listed in no particular order, so the names are sorted before the comparison.
    // Beside the data file only its lock file may remain.
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"UserSetting.data", "UserSetting.data.lock"}), files);
}

TEST_F(UsersSetting, RestoringDefaultsPutsBackOneGroupOnly) {
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"6", L""));
    const wchar_t* id = facade.GetUserUId();
    ASSERT_TRUE(facade.SetUserSetting(id, L"SwitchTabsKey", L"F2"));
    ASSERT_TRUE(facade.SetUserSetting(id, L"AutoLogin", L"1"));
    ASSERT_TRUE(facade.SetUserSetting(id, L"BrowerType", L"IE"));

    // False restores the shortcuts and true the other settings. After this call SwitchTabsKey is
    // back at Ctrl+Tab while AutoLogin keeps its 1; the call with true then returns AutoLogin to 0
    // and BrowerType to GOOGLE.
    ASSERT_TRUE(facade.BackDefaultSetting(false));
    tagUserSetting setting;
    ASSERT_TRUE(facade.GetUserSetting(id, &setting));
    EXPECT_STREQ(L"Ctrl+Tab", setting.SwitchTabsKey);
    EXPECT_EQ(1, setting.AutoLogin);

    ASSERT_TRUE(facade.BackDefaultSetting(true));
    ASSERT_TRUE(facade.GetUserSetting(id, &setting));
    EXPECT_EQ(0, setting.AutoLogin);
    EXPECT_STREQ(L"GOOGLE", setting.BrowerType);
}

// ---- the record -------------------------------------------------------------------

TEST(UserSettingRecord, CopiesOwnTheirTexts) {
    tagUserSetting a;
    EXPECT_STREQ(L"", a.LoginData);
    EXPECT_STREQ(L"Alt+Q", a.BossKey);
    EXPECT_STREQ(L"GOOGLE", a.BrowerType);
    tagUserSetting::ReplaceText(a.MutedGameIds, L"1,2");
    // A null text is stored as an empty one, so the field can be read without testing the pointer
    // first.
    tagUserSetting::ReplaceText(a.LoginToken, nullptr);
    EXPECT_STREQ(L"", a.LoginToken);
    a.AutoLogin = 1;
    {
        tagUserSetting b(a);
        tagUserSetting c;
        c = b;
        // Assigning a record to itself must keep its texts: freeing the old ones before copying
        // would leave nothing to copy from. The check on c below covers this.
        c = c;
        // These compare addresses, not characters: equal texts at different addresses mean that
        // each record has its own copy. Changing b afterwards must therefore reach neither a nor
        // c.
        EXPECT_NE(a.MutedGameIds, b.MutedGameIds);
        EXPECT_NE(b.MutedGameIds, c.MutedGameIds);
        tagUserSetting::ReplaceText(b.MutedGameIds, L"9");
        EXPECT_STREQ(L"1,2", a.MutedGameIds);
        EXPECT_STREQ(L"1,2", c.MutedGameIds);
        EXPECT_EQ(1, c.AutoLogin);
    }  // b and c free their own texts only
    // Read after the other two records are gone. If a shared its text with one of them, that text
    // would have been freed by now.
    EXPECT_STREQ(L"1,2", a.MutedGameIds);
}

// ---- shortcut texts -------------------------------------------------------------------

TEST(AnalyzeKeyValue, TextsParseIntoModifiersAndTheLastKeyOfTheirName) {
    // The modifiers add up as bits: Alt is 1, Ctrl 2 and Shift 4, so Ctrl+Alt is 3 and all three
    // are 7. The code is the Windows virtual key, such as 0x41 for A; 255 stands for a text with
    // modifiers but no usable key.
    struct Case {
        const wchar_t* text;
        UINT modifiers;
        UINT code;  // 0xFFFF: left as the caller set it
    } cases[] = {
        {L"Ctrl+Alt+A", 3, 0x41}, {L"F11", 0, 0x7A},         {L"Ctrl+", 2, 255},
        {L"Alt+LEFT ARROW", 1, 0x25}, {L"Alt", 1, 255},
        // The key name is what follows the last "+": "Num +" cannot be a shortcut's key.
        {L"Shift+Ctrl+Alt+Num +", 7, 255},
        {L"NoSuchKey", 0, 0xFFFF}, {L"Shift+9", 4, 0x39},
    };
    for (const Case& c : cases) {
        CAnalyzeKeyValue key(c.text);
        // Start values that differ from what parsing yields show what was written. For "NoSuchKey"
        // the modifiers become 0 while the code is left at 0xFFFF.
        UINT modifiers = 99, code = 0xFFFF;
        // The result is true even for "NoSuchKey", so it does not tell whether the key is known; a
        // caller has to give the code a start value and look at it afterwards.
        EXPECT_TRUE(key.GetHotKeyValue(modifiers, code));
        EXPECT_EQ(c.modifiers, modifiers) << c.text;
        EXPECT_EQ(c.code, code) << c.text;
    }
    CAnalyzeKeyValue copy(CAnalyzeKeyValue(L"Ctrl+Tab"));
    CAnalyzeKeyValue assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.IsSameKey(CAnalyzeKeyValue(L"Ctrl+Tab")));
    EXPECT_TRUE(CAnalyzeKeyValue::IsSameKey(L"Alt+Shift+X", L"Shift+Alt+X"));
    EXPECT_FALSE(CAnalyzeKeyValue::IsSameKey(L"Alt+X", L"Ctrl+X"));
}

class PressedKeys : public ::testing::Test {
protected:
    void TearDown() override {
        for (int vk : {VK_CONTROL, VK_SHIFT, VK_MENU}) JovSetKeyState(vk, false);
    }
    // The three modifiers are released before the listed keys go down, so each call describes the
    // whole state and nothing remains from the call before.
    static void Press(std::initializer_list<int> keys) {
        for (int vk : {VK_CONTROL, VK_SHIFT, VK_MENU}) JovSetKeyState(vk, false);
        for (int vk : keys) JovSetKeyState(vk, true);
    }
};

TEST_F(PressedKeys, TextOfAPressedKeyCarriesTheModifiersThatAreDown) {
    CAnalyzeKeyValue keys;
    wchar_t out[50];
    // The buffer is filled with "old" first, so the returned pair tells both whether the key has a
    // name and whether the buffer was written.
    auto operate = [&](WPARAM code) {
        wcscpy(out, L"old");
        bool named = keys.GetOperateKeyChar(code, 0, out);
        return std::make_pair(named, std::wstring(out));
    };
    auto set = [&](WPARAM code) {
        wcscpy(out, L"old");
        bool named = keys.GetSetKeyChar(code, 0, out);
        return std::make_pair(named, std::wstring(out));
    };
    using R = std::pair<bool, std::wstring>;

    Press({});
    EXPECT_EQ(R(true, L"F5"), operate(VK_F5));
    // With no modifier down, the text for setting a shortcut gets Alt added, while the text for a
    // shortcut being used stays a bare F5. With Shift down below, both give the same text, so Alt
    // is added only when no modifier is held.
    EXPECT_EQ(R(true, L"Alt+F5"), set(VK_F5));
    EXPECT_EQ(R(true, L"A"), operate(0x10041));  // only the low 16 bits name the key
    // 300 and 256 lie beyond the last key code, 255, and the buffer is left alone. 0xDC further
    // down is within the range but has no name: the result is also false, yet the buffer then
    // holds the modifiers, "Ctrl+".
    EXPECT_EQ(R(false, L"old"), operate(300));
    EXPECT_EQ(R(false, L"old"), set(256));

    Press({VK_SHIFT});
    EXPECT_EQ(R(true, L"Shift+F5"), operate(VK_F5));
    EXPECT_EQ(R(true, L"Shift+F5"), set(VK_F5));

    Press({VK_CONTROL});
    EXPECT_EQ(R(false, L"Ctrl+"), operate(0xDC));  // a key without a name

    Press({VK_MENU, VK_SHIFT, VK_CONTROL});
    // The modifiers appear in a fixed order, Ctrl, Shift, Alt, whichever was pressed first; here
    // Alt goes down before the others.
    EXPECT_EQ(R(true, L"Ctrl+Shift+Alt+Page Domn"), operate(0x22));

    Press({VK_MENU});
    auto left = operate(0x25);
    EXPECT_EQ(R(true, L"Alt+LEFT ARROW"), left);
    UINT modifiers = 0, code = 0;
    // The text made from a key press is parsed again and must give the same key, since a stored
    // shortcut takes this way: Alt comes back as 1 and the arrow as 0x25.
    CAnalyzeKeyValue(left.second.c_str()).GetHotKeyValue(modifiers, code);
    EXPECT_EQ(1u, modifiers);
    EXPECT_EQ(0x25u, code);

    // A key handled after the keyboard moved on: the modifiers it was
    // released with count, not those down now.
    Press({VK_CONTROL});
    wcscpy(out, L"old");
    // The three flags stand for Ctrl, Shift and Alt in that order. Ctrl is down at this moment but
    // its flag is false, so the text has only Shift and Alt.
    EXPECT_TRUE(keys.GetOperateKeyChar('R', false, true, true, out));
    EXPECT_EQ(std::wstring(L"Shift+Alt+R"), out);
    EXPECT_TRUE(keys.GetOperateKeyChar(VK_F5, false, false, false, out));
    EXPECT_EQ(std::wstring(L"F5"), out);
    EXPECT_FALSE(keys.GetOperateKeyChar(300, true, false, false, out));
}

// ---- client configuration and language ------------------------------------------------------

class ClientConfig : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(Wide(root_));
    }
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::wstring programBefore_;
    // One manager serves the whole process. What separates the tests is the program folder: the
    // manager looks for its file there, and each test has a fresh one.
    ClientConfigManager& config = ClientConfigManager::GetInstance();
    std::string IniFile() const { return P("ClientConfig.ini"); }
};

TEST_F(ClientConfig, ValuesAreKeptInTheClientSectionOfTheProgramFoldersFile) {
    EXPECT_FALSE(config.IsExistConfigFile());
    EXPECT_EQ("", config.ReadConfig(std::string("Language"), std::string()));
    EXPECT_EQ(L"dflt", config.ReadConfig(std::wstring(L"Language"), std::wstring(L"dflt")));
    // Reading a missing value gives back the caller's default and must not create the file; the
    // first save does that.
    EXPECT_FALSE(Exists(IniFile()));

    config.SaveConfig(std::string("Language"), std::string("de"));
    config.SaveConfig(std::wstring(L"LastInstallPath"), std::wstring(L"/opt/游戏"));
    EXPECT_TRUE(config.IsExistConfigFile());
    EXPECT_EQ("de", config.ReadConfig(std::string("Language"), std::string()));
    // Saved through the wide call and read through the narrow one: both work on the same file, and
    // the narrow text is UTF-8.
    EXPECT_EQ("/opt/游戏", config.ReadConfig(std::string("LastInstallPath"), std::string()));
    EXPECT_NE(std::string::npos, Read(IniFile()).find("[CLIENT_CONFIG]"));
    EXPECT_NE(std::string::npos, Read(IniFile()).find("Language=de"));

    // Long values come back whole (a deep install folder).
    for (size_t length : {255u, 256u, 300u, 5000u}) {
        // The lengths lie on both sides of 256 and far beyond it. Each é takes two bytes in UTF-8,
        // so 5000 of them become 10000 bytes plus the 11 of the prefix, and a limit counted in
        // either unit would show.
        std::wstring folder = L"/home/user/" + std::wstring(length, L'é');
        config.SaveConfig(std::wstring(L"LastInstallPath"), folder);
        EXPECT_EQ(folder, config.ReadConfig(std::wstring(L"LastInstallPath"), std::wstring())) << length;
    }
}

TEST_F(ClientConfig, AValueWithALineBreakIsRefusedAndTheOthersStay) {
    config.SaveConfig(std::string("LastGameId"), std::string("12"));
    // Written as it is, this value would spread over three lines, and the second would open a
    // section of its own, so that later keys could land outside the client's section. The key in
    // the next call is refused for the same reason.
    config.SaveConfig(std::wstring(L"LastInstallPath"), std::wstring(L"/home/u/x\n[Other]\ny"));
    config.SaveConfig(std::wstring(L"Bad\rKey"), std::wstring(L"v"));
    EXPECT_EQ("12", config.ReadConfig(std::string("LastGameId"), std::string()));
    // The value is refused as a whole and not cut at the break, which would have left "/home/u/x".
    EXPECT_EQ("", config.ReadConfig(std::string("LastInstallPath"), std::string()));
    EXPECT_EQ(std::string::npos, Read(IniFile()).find("[Other]"));
}

TEST_F(ClientConfig, AWebGameIsRecordedOnceAndOnlyForTheExactValue) {
    config.SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Client"));
    config.SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"web"));
    EXPECT_EQ(L"", config.ReadConfig(std::wstring(L"HavePlayWebGame"), std::wstring()));
    // Saving LastGameType as "Web" also sets HavePlayWebGame to 1. "Client" and "web" before it
    // did not, so the case of the letters counts, and the narrow call has the same effect as the
    // wide one used after it.
    config.SaveConfig(std::string("LastGameType"), std::string("Web"));
    EXPECT_EQ(L"1", config.ReadConfig(std::wstring(L"HavePlayWebGame"), std::wstring()));
    config.SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Web"));
    std::string text = Read(IniFile());
    size_t first = text.find("HavePlayWebGame");
    ASSERT_NE(std::string::npos, first);
    // The search goes on one character past the first hit, so it would find a second entry; saving
    // "Web" twice must leave a single one.
    EXPECT_EQ(std::string::npos, text.find("HavePlayWebGame", first + 1));
}

class Language : public ClientConfig {
protected:
    void SetUp() override {
        ClientConfig::SetUp();
        Dir("skin");
        Dir("skin/Language");
        // Only the first entry spells out the pair type; the bare braces after it take the same
        // type. Each file gives the one text id another wording, so the text shown tells which
        // file was loaded.
        for (auto [code, text] : {std::pair<const char*, const char*>{"en", "Clear now"}, {"de", "Jetzt leeren"},
                                  {"fr", "Vider"}, {"cn", "立即清理"}}) {
            File(std::string("skin/Language/lan_") + code + ".xml",
                 std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Res>\n  <Text id=\"id_clear_now\" value=\"") +
                     text + "\"/>\n</Res>\n");
        }
        DuiLib::CPaintManagerUI::SetResourcePath(Wide(P("skin")).c_str());
    }
    std::wstring Shown() { return DuiLib::CResourceManager::GetInstance().GetText(L"id_clear_now").str(); }
    // The system language as the session names it; every stronger variable emptied.
    void System(const std::string& locale) {
        // The earlier variables are given up before new ones are set, so each ScopedEnv starts
        // from the surroundings of the test and not from the locale of a former call.
        env_.clear();
        env_.push_back(std::make_unique<ScopedEnv>("LC_ALL", ""));
        env_.push_back(std::make_unique<ScopedEnv>("LC_MESSAGES", ""));
        env_.push_back(std::make_unique<ScopedEnv>("LANG", locale));
    }
    LanguageManager& language = LanguageManager::GetInstance();
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(Language, TheConfiguredLanguageIsAppliedAndKept) {
    // The system speaks French and the file says German, so "de" below can only come from the
    // configuration.
    System("fr_FR.UTF-8");
    config.SaveConfig(std::string("Language"), std::string("de"));
    language.Init();
    EXPECT_EQ("de", language.GetCurrentLanguageCode());
    EXPECT_EQ("Deutsch", language.GetCurrentLanguage());
    EXPECT_EQ(L"de", DuiLib::CResourceManager::GetInstance().GetLanguage().str());
    EXPECT_EQ(L"Jetzt leeren", Shown());
    EXPECT_EQ("de", config.ReadConfig(std::string("Language"), std::string()));

    config.SaveConfig(std::string("Language"), std::string("cn"));
    // A second Init in the same process reads the file again and replaces the loaded texts. The
    // language then has three names: "cn" in the file, "zh" from GetCurrentLanguageJOVCode and its
    // own name for display.
    language.Init();
    EXPECT_EQ(L"立即清理", Shown());
    EXPECT_EQ("zh", language.GetCurrentLanguageJOVCode());
    EXPECT_EQ("简体中文", language.GetCurrentLanguage());
}

// Only the player writes the key (the settings window): what start-up
// derived stays unwritten, so a later session in another language gets its
// own, and a configured code stays as it was.
TEST_F(Language, AnUnsupportedOrMissingChoiceFallsBackAndNothingIsWritten) {
    struct Case {
        const char* configured;
        const char* system;
        const char* chosen;
    } cases[] = {
        {"xx", "de_DE.UTF-8", "en"},  // configured but unsupported
        {"", "fr_FR.UTF-8", "fr"},     // the system's language
        {"", "zh_CN.UTF-8", "cn"},
        {"", "zh_TW.UTF-8", "en"},     // traditional Chinese is not offered
        {"", "C", "en"},               // the session names no language
        {"", "sv_SE", "en"},
    };
    // An unsupported choice leads to English and not to the system's language: "xx" under de_DE
    // gives "en". Only an empty choice asks the system, and a system language that is not offered,
    // such as sv_SE, also ends in English.
    for (const Case& c : cases) {
        System(c.system);
        config.SaveConfig(std::string("Language"), std::string(c.configured));
        language.Init();
        EXPECT_EQ(c.chosen, language.GetCurrentLanguageCode()) << c.configured << " " << c.system;
        // The file must still hold the choice as it was, so "xx" stays "xx" although English is in
        // use.
        EXPECT_EQ(c.configured, config.ReadConfig(std::string("Language"), std::string())) << c.system;
        EXPECT_EQ(Wide(c.chosen), DuiLib::CResourceManager::GetInstance().GetLanguage().str());
    }
    EXPECT_EQ(L"Clear now", Shown());
}

TEST(LanguageTable, NamesAndCodesTranslateBothWays) {
    LanguageManager& language = LanguageManager::GetInstance();
    // The two numbers say what the text is and what is wanted, 0 for the name and 1 for the code:
    // "português" with 0, 1 gives "pt". Anything unknown is answered with English in the form
    // asked for.
    EXPECT_EQ("pt", language.GetSupportLanguage("português", 0, 1));
    EXPECT_EQ("français", language.GetSupportLanguage("fr", 1, 0));
    EXPECT_EQ("en", language.GetSupportLanguage("tc", 1, 1));
    EXPECT_EQ("English", language.GetSupportLanguage("Svenska", 0, 0));
    EXPECT_EQ(12, language.GetLanguageUiIndex(L"简体中文"));
    EXPECT_EQ(4, language.GetLanguageUiIndex(L"English"));
    // Unlike the translation above, the list position does not fall back to English, which would
    // be 4; an unknown name gives 255, and a caller has to test for it before using it as an
    // index.
    EXPECT_EQ(255, language.GetLanguageUiIndex(L"svenska"));
}

// The file holds the login token: under the usual umask 022 it and its
// folders are the user's alone, and ones an older run left open are narrowed.
TEST_F(UsersSetting, TheUsersFilesArePrivateWhateverTheUmask) {
    // The mask keeps the permission bits and drops the file type. If the path does not exist the
    // result lies outside that mask, so it cannot equal an expected mode. lstat looks at the entry
    // itself and does not follow a link.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    // Under this umask plain creation would give folders 0755 and files 0644, so the 0700 and 0600
    // expected below must be asked for by the code itself. The umask belongs to the whole process,
    // hence the old one is kept to be put back.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"10086", L"secret"));
    EXPECT_EQ(0700u, mode(P("Users")));
    EXPECT_EQ(0700u, mode(P("Users/10086")));
    EXPECT_EQ(0600u, mode(FileOf("10086")));

    ::chmod(P("Users").c_str(), 0755);
    ::chmod(P("Users/10086").c_str(), 0755);
    ::chmod(FileOf("10086").c_str(), 0644);
    // Everything was opened up before this login, so it meets existing folders and an existing
    // file: making new ones private is not enough, and the modes of the old ones have to be
    // changed as well.
    ASSERT_TRUE(facade.UpdateUserSetting(L"alice", L"10086", L"other"));
    ::umask(old);
    EXPECT_EQ(0700u, mode(P("Users")));
    EXPECT_EQ(0700u, mode(P("Users/10086")));
    EXPECT_EQ(0600u, mode(FileOf("10086")));
}

}  // namespace
