// Game records and their JSON forms: the exact bytes of the list and record
// files, round trips, and what reading does with malformed input.
#include "CGameRecordsJson.h"
#include "GameRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using J = CGameRecordsJson;

// The filled-in list entry. Every member differs from its default, so one that is lost while
// writing or reading shows up in ExpectSameEntry. The values are repeated by hand in
// kDragonEntryText, so a change here needs the same change there.
AllGameConfigInfoModel Dragon() {
    AllGameConfigInfoModel e;
    e.game_id = 42;
    e.game_name = "Dragon";
    e.md5 = "0123456789abcdef0123456789abcdef";
    e.savebytes = 1024;
    e.totlebytes = 6000000000LL;  // beyond 32 bits: sizes are 64-bit
    e.local_path = "D:\\Games\\Q7Games\\Dragon\\bin\\game.exe";
    e.game_folder = "D:\\Games\\Q7Games\\Dragon";
    e.game_type = "rpg";
    // The stored form of this state is the plain number: kDragonEntryText expects "state":5.
    // Giving the enumerator another value changes the file format and breaks the exact-text test.
    e.state = Q7_GAME_STATE_INSTALLED;
    e.version_code = 7;
    e.version = "1.0.7";
    e.user_select_path = "D:\\Games\\";
    return e;
}

// The filled-in download record, with a single file in it. It also sets version, down_folder,
// url_prefix and the file's spare, which the stored text leaves out, so that the round trip can
// prove they come back empty or 0 rather than merely having been unset from the start.
GameDownInfoModel DragonDownload() {
    GameDownInfoModel r;
    // 0.1 has no exact binary form, so this float widens to 0.10000000149011612 as a double. That
    // is the number kDragonDownloadText holds, while percent, being exactly 0.5, prints short.
    r.unzippercent = 0.1f;
    r.downtype = 1;
    r.version_code = 7;
    r.version = "1.0.7";
    r.total_file_size = 300;
    r.state = 2;
    r.percent = 0.5;
    r.filetype = 3;
    r.game_id = 42;
    r.game_name = "Dragon";
    r.currentDownIndex = 1;
    // Two backslashes follow "Games", as when a folder that already ends in one, like
    // user_select_path below, is joined with another. The tests expect such a path to be stored
    // and read back as it is, without tidying.
    r.down_folder = "D:\\Games\\\\Q7Games\\Dragon\\q7download";
    r.url_prefix = "http://dl/x/";
    r.user_select_path = "D:\\Games\\";
    GameDownFileInfoModel f;
    f.index = 0;
    f.savepath = "D:\\Games\\\\Q7Games\\Dragon\\q7download\\a.pak";
    f.totlebytes = 100;
    f.url = "http://dl/x/a.pak";
    f.md5 = "aa";
    f.savebytes = 100;
    f.spare = 9;
    r.data.push_back(f);
    return r;
}

// Keys stand in alphabetical order with no blanks between tokens, and the comparison is byte for
// byte. Backslashes are escaped twice, once for JSON and once for C++: four in this source are two
// in the file and one in the path.
const char* const kDragonEntryText =
    "{\"game_folder\":\"D:\\\\Games\\\\Q7Games\\\\Dragon\",\"game_id\":42,\"game_name\":\"Dragon\","
    "\"game_type\":\"rpg\",\"local_path\":\"D:\\\\Games\\\\Q7Games\\\\Dragon\\\\bin\\\\game.exe\","
    "\"md5\":\"0123456789abcdef0123456789abcdef\",\"savebytes\":1024,\"state\":5,\"totlebytes\":6000000000,"
    "\"user_select_path\":\"D:\\\\Games\\\\\",\"version\":\"1.0.7\",\"version_code\":7}";

// What an untouched entry writes: every key is present even when its value is empty, with -1 for
// the id, state and version code, 0 for the sizes. The reader needs the keys, so leaving out
// defaults would make the file unreadable.
const char* const kDefaultEntryText =
    "{\"game_folder\":\"\",\"game_id\":-1,\"game_name\":\"\",\"game_type\":\"\",\"local_path\":\"\",\"md5\":\"\","
    "\"savebytes\":0,\"state\":-1,\"totlebytes\":0,\"user_select_path\":\"\",\"version\":\"\",\"version_code\":-1}";

// Same layout rules as the entry text. The eight backslashes after "Games" stand for the two in
// the path. There is no key for version, down_folder, url_prefix or spare, and the float appears
// in its widened form.
const char* const kDragonDownloadText =
    "{\"currentDownIndex\":1,\"data\":[{\"index\":0,\"md5\":\"aa\",\"savebytes\":100,"
    "\"savepath\":\"D:\\\\Games\\\\\\\\Q7Games\\\\Dragon\\\\q7download\\\\a.pak\",\"totlebytes\":100,"
    "\"url\":\"http://dl/x/a.pak\"}],\"downtype\":1,\"filetype\":3,\"game_id\":42,\"game_name\":\"Dragon\","
    "\"percent\":0.5,\"state\":2,\"total_file_size\":300,\"unzippercent\":0.10000000149011612,"
    "\"user_select_path\":\"D:\\\\Games\\\\\",\"version_code\":7}";

// Compares member by member, so a failure names the member at fault. A new member of the entry has
// to be added here too, or the round-trip tests will pass without looking at it.
void ExpectSameEntry(const AllGameConfigInfoModel& a, const AllGameConfigInfoModel& b) {
    EXPECT_EQ(a.game_id, b.game_id);
    EXPECT_EQ(a.game_name, b.game_name);
    EXPECT_EQ(a.md5, b.md5);
    EXPECT_EQ(a.savebytes, b.savebytes);
    EXPECT_EQ(a.totlebytes, b.totlebytes);
    EXPECT_EQ(a.local_path, b.local_path);
    EXPECT_EQ(a.game_folder, b.game_folder);
    EXPECT_EQ(a.game_type, b.game_type);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.version_code, b.version_code);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.user_select_path, b.user_select_path);
}

// Replaces the first occurrence of `from` in `text`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    auto pos = text.find(from);
    // Without this check a search text that no longer matches would leave the JSON intact, and a
    // case meant to be malformed would quietly be a good one. It is EXPECT and not ASSERT because
    // the fatal form can only be used in a function returning void.
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

}  // namespace

// The -1 ids and empty texts matter beyond this test: the failure tests further down recognise a
// reset record by exactly these values.
TEST(GameRecords, DefaultsAndMoves) {
    AllGameConfigInfoModel e;
    EXPECT_EQ(e.game_id, -1);
    EXPECT_EQ(e.state, -1);
    EXPECT_EQ(e.version_code, -1);
    EXPECT_EQ(e.savebytes, 0);
    GameDownInfoModel r;
    EXPECT_EQ(r.game_id, -1);
    EXPECT_EQ(r.currentDownIndex, 0);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(GameLoginQ7InfoModel{}.game_id, -1);
    EXPECT_EQ(GameLoginQ7InfoModel{}.versionCode, -1);
    EXPECT_FALSE(GameLoginQ7InfoModel{}.isTestUser);
    EXPECT_EQ(GameInfo{}.game_id, -1);
    EXPECT_EQ(GameRunConfig{}.game_id, -1);
    EXPECT_TRUE(Q7manifestModel{}.SecretKey.empty());
    // Checked while compiling, so narrowing a size member to 32 bits stops the build. The objects
    // inside sizeof are never created.
    static_assert(sizeof(AllGameConfigInfoModel{}.totlebytes) == 8 && sizeof(GameDownFileInfoModel{}.savebytes) == 8 &&
                  sizeof(GameDownInfoModel{}.total_file_size) == 8);

    // Records travel by value: a copy is whole, a moved-from text is empty.
    AllGameConfigInfoModel a = Dragon();
    AllGameConfigInfoModel copy = a;
    ExpectSameEntry(copy, Dragon());
    // This also shows that the type really has a move. If it had only a copy, std::move would
    // still compile but copy silently, and the source would keep its name "Dragon".
    AllGameConfigInfoModel moved = std::move(a);
    EXPECT_EQ(moved.game_name, "Dragon");
    EXPECT_TRUE(a.game_name.empty());  // NOLINT(bugprone-use-after-move)
    GameDownInfoModel d = DragonDownload();
    // Moving a vector takes over its storage and leaves the source empty, so the file list is
    // handed over and not duplicated.
    GameDownInfoModel d2 = std::move(d);
    EXPECT_EQ(d2.data.size(), 1u);
    EXPECT_TRUE(d.data.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(GameRecords, ListFileTextIsExact) {
    AllGameConfigInfoModel chinese;
    chinese.game_id = 3;
    chinese.game_name = "\xe9\xbe\x99\xe4\xb9\x8b\xe8\xb0\xb7";  // UTF-8 text kept as it is, not escaped
    // Derived from the default text by two replacements, so this case differs from the default
    // entry in just the id and the name.
    const std::string chineseText = Replace(Replace(kDefaultEntryText, "\"game_id\":-1", "\"game_id\":3"),
                                            "\"game_name\":\"\"", "\"game_name\":\"" + chinese.game_name + "\"");
    // Each row is used in both directions, written from list and read from text. The empty list is
    // written as "{}" and not "[]"; a list with entries is an array even when it holds just one.
    struct Case {
        const char* what;
        std::vector<AllGameConfigInfoModel> list;
        std::string text;
    } cases[] = {
        {"empty list", {}, "{}"},
        {"default entry", {AllGameConfigInfoModel{}}, std::string("[") + kDefaultEntryText + "]"},
        {"full entry", {Dragon()}, std::string("[") + kDragonEntryText + "]"},
        {"list order kept", {Dragon(), AllGameConfigInfoModel{}},
         std::string("[") + kDragonEntryText + "," + kDefaultEntryText + "]"},
        {"non-ASCII name", {chinese}, "[" + chineseText + "]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(J::GameListToText(c.list), c.text) << c.what;
        std::vector<AllGameConfigInfoModel> back;
        std::string error;
        // Reads the expected text, not what the writer has just produced, so a mistake shared by
        // writer and reader cannot cancel itself out.
        ASSERT_TRUE(J::GameListFromText(c.text, back, &error)) << c.what << ": " << error;
        // Has to be fatal: the loop below indexes both lists with the same counter and would run
        // past the shorter one.
        ASSERT_EQ(back.size(), c.list.size()) << c.what;
        for (size_t i = 0; i < back.size(); ++i) ExpectSameEntry(back[i], c.list[i]);
    }
}

TEST(GameRecords, DownloadRecordTextIsExactAndDropsMemoryOnlyMembers) {
    EXPECT_EQ(J::DownInfoToText(DragonDownload()), kDragonDownloadText);
    // A default record still writes every key, with "data" as an empty array and the reals as 0.0.
    // Its version_code is 0 here, whereas a default list entry has -1.
    EXPECT_EQ(J::DownInfoToText(GameDownInfoModel{}),
              "{\"currentDownIndex\":0,\"data\":[],\"downtype\":0,\"filetype\":0,\"game_id\":-1,\"game_name\":\"\","
              "\"percent\":0.0,\"state\":0,\"total_file_size\":0,\"unzippercent\":0.0,\"user_select_path\":\"\","
              "\"version_code\":0}");

    GameDownInfoModel back;
    std::string error;
    ASSERT_TRUE(J::DownInfoFromText(kDragonDownloadText, back, &error)) << error;
    GameDownInfoModel want = DragonDownload();
    EXPECT_EQ(back.unzippercent, want.unzippercent);  // the float survives its widening exactly
    EXPECT_EQ(back.percent, want.percent);
    EXPECT_EQ(back.downtype, 1);
    EXPECT_EQ(back.filetype, 3);
    EXPECT_EQ(back.state, 2);
    EXPECT_EQ(back.version_code, 7);
    EXPECT_EQ(back.total_file_size, 300);
    EXPECT_EQ(back.game_id, 42);
    EXPECT_EQ(back.game_name, "Dragon");
    EXPECT_EQ(back.currentDownIndex, 1);
    EXPECT_EQ(back.user_select_path, want.user_select_path);
    ASSERT_EQ(back.data.size(), 1u);
    EXPECT_EQ(back.data[0].savepath, want.data[0].savepath);
    EXPECT_EQ(back.data[0].url, want.data[0].url);
    EXPECT_EQ(back.data[0].md5, "aa");
    EXPECT_EQ(back.data[0].savebytes, 100);
    EXPECT_EQ(back.data[0].totlebytes, 100);
    // Not stored: empty or 0 once read back.
    EXPECT_TRUE(back.version.empty());
    EXPECT_TRUE(back.down_folder.empty());
    EXPECT_TRUE(back.url_prefix.empty());
    EXPECT_EQ(back.data[0].spare, 0);
    // And the text it gives is the text it came from.
    EXPECT_EQ(J::DownInfoToText(back), std::string(kDragonDownloadText));
}

// Shortest means the fewest digits that read back to the same double: 0.1 stays "0.1", while 0.1f,
// already rounded to a float, needs 17 digits after the point. Whole values keep a ".0", so 1.0 is
// not written as the integer 1.
TEST(GameRecords, RealMembersUseShortestRoundTripText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {0.3333333333333333, "0.3333333333333333"},
        {-2.25, "-2.25"},
        {nan, "0.0"},  // no JSON form; null would make the record unreadable
        {inf, "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(J::RealToText(c.value), c.text) << c.value;
        // NaN and infinity are left out because they are written as "0.0", which cannot read back
        // as the original value; NaN does not even equal itself.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::stod(c.text), c.value) << c.text;
        }
    }
    // A record with a broken progress still reads back.
    GameDownInfoModel r = DragonDownload();
    // Follows the broken value all the way: NaN is written as 0.0, percent reads back as 0.0, and
    // the rest of the record survives.
    r.percent = nan;
    GameDownInfoModel back;
    EXPECT_TRUE(J::DownInfoFromText(J::DownInfoToText(r), back));
    EXPECT_EQ(back.game_id, 42);
    EXPECT_EQ(back.percent, 0.0);
}

TEST(GameRecords, ListReadingAcceptsItsForms) {
    const std::string entry = kDragonEntryText;
    // An object is taken as a list of its values, its keys being ignored, which is how the "{}" of
    // an empty list reads back as no entries. Empty text also counts as an empty list, whereas an
    // empty download record is an error. The NUL row gives the lengths explicitly, since a string
    // built from a plain pointer would end at the first NUL.
    struct Case {
        const char* what;
        std::string text;
        size_t entries;
    } cases[] = {
        {"empty object", "{}", 0},
        {"empty array", "[]", 0},
        {"empty file", "", 0},
        {"blanks and line breaks", " [\n" + entry + "\n]\n", 1},
        {"object of entries (its values)", "{\"a\":" + entry + ",\"b\":" + entry + "}", 2},
        {"NUL characters dropped", std::string("[\0", 2) + entry + std::string("]\0\0", 3), 1},
        {"keys in any order, extra keys ignored",
         "[{\"version_code\":7,\"extra\":1,\"version\":\"1.0.7\",\"user_select_path\":\"D:\\\\Games\\\\\","
         "\"totlebytes\":6000000000,\"state\":5,\"savebytes\":1024,\"md5\":\"0123456789abcdef0123456789abcdef\","
         "\"local_path\":\"D:\\\\Games\\\\Q7Games\\\\Dragon\\\\bin\\\\game.exe\",\"game_type\":\"rpg\","
         "\"game_name\":\"Dragon\",\"game_id\":42,\"game_folder\":\"D:\\\\Games\\\\Q7Games\\\\Dragon\"}]",
         1},
    };
    for (const auto& c : cases) {
        std::vector<AllGameConfigInfoModel> list;
        std::string error;
        EXPECT_TRUE(J::GameListFromText(c.text, list, &error)) << c.what << ": " << error;
        ASSERT_EQ(list.size(), c.entries) << c.what;
        // Every non-empty row is made of Dragon entries, so one comparison serves all. Rows
        // without entries skip the loop and rest on the size check above.
        for (const auto& e : list) ExpectSameEntry(e, Dragon());
    }
}

TEST(GameRecords, MalformedListKeepsTheEntriesBeforeTheError) {
    const std::string good = kDragonEntryText;
    // Two kinds of failure keep different amounts. A syntax error keeps nothing, even after a
    // complete first entry, while a bad element in well-formed JSON keeps the entries before it.
    // Types are strict: 5.0 is no integer, "42" no number. The id 4294967338 is 2^32 + 42, so
    // cutting it to 32 bits would give 42 and pass for the Dragon entry.
    struct Case {
        const char* what;
        std::string text;
        size_t entriesKept;
    } cases[] = {
        {"third element lacks version", "[" + good + "," + good + "," + Replace(good, "\"version\":\"1.0.7\",", "") + "]",
         2},
        {"bad syntax", "[" + good + ",", 0},
        {"not JSON", "list", 0},
        {"scalar root", "42", 0},
        {"element not an object", "[" + good + ",7]", 1},
        {"text for an integer", "[" + Replace(good, "\"game_id\":42", "\"game_id\":\"42\"") + "]", 0},
        {"real for an integer", "[" + Replace(good, "\"state\":5", "\"state\":5.0") + "]", 0},
        {"game id beyond 32 bits", "[" + Replace(good, "\"game_id\":42", "\"game_id\":4294967338") + "]", 0},
        {"negative size beyond 64 bits", "[" + Replace(good, "\"savebytes\":1024", "\"savebytes\":-99999999999999999999") + "]", 0},
        {"number for a text", "[" + good + "," + Replace(good, "\"game_name\":\"Dragon\"", "\"game_name\":5") + "]", 1},
        {"null for a path", "[" + Replace(good, "\"local_path\":\"D:\\\\Games\\\\Q7Games\\\\Dragon\\\\bin\\\\game.exe\"",
                                           "\"local_path\":null") + "]", 0},
    };
    for (const auto& c : cases) {
        std::vector<AllGameConfigInfoModel> list;
        std::string error;
        EXPECT_FALSE(J::GameListFromText(c.text, list, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(list.size(), c.entriesKept) << c.what;
        // Entries that are kept must be whole; the faulty element must not be left behind half
        // filled.
        for (const auto& e : list) ExpectSameEntry(e, Dragon());
    }
}

TEST(GameRecords, DownloadRecordNeedsEveryKeyButTotalSize) {
    const std::string good = kDragonDownloadText;
    {
        // The total may be absent and then reads as 0, with the other members read as usual.
        // Present but of the wrong type it is an error, as the "text total size" row below shows.
        GameDownInfoModel r;
        ASSERT_TRUE(J::DownInfoFromText(Replace(good, "\"total_file_size\":300,", ""), r));
        EXPECT_EQ(r.total_file_size, 0);
        EXPECT_EQ(r.game_id, 42);
    }
    // Each key is removed together with one comma. For the last key of an object, version_code or
    // url, it is the comma in front; otherwise a trailing comma would remain and the row would
    // fail for its syntax instead of the missing key.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no currentDownIndex", Replace(good, "\"currentDownIndex\":1,", "")},
        {"no data", Replace(good, "\"data\":[{\"index\":0,\"md5\":\"aa\",\"savebytes\":100,"
                                  "\"savepath\":\"D:\\\\Games\\\\\\\\Q7Games\\\\Dragon\\\\q7download\\\\a.pak\","
                                  "\"totlebytes\":100,\"url\":\"http://dl/x/a.pak\"}],",
                            "")},
        {"no downtype", Replace(good, "\"downtype\":1,", "")},
        {"no filetype", Replace(good, "\"filetype\":3,", "")},
        {"no game_id", Replace(good, "\"game_id\":42,", "")},
        {"no game_name", Replace(good, "\"game_name\":\"Dragon\",", "")},
        {"no percent", Replace(good, "\"percent\":0.5,", "")},
        {"no state", Replace(good, "\"state\":2,", "")},
        {"no unzippercent", Replace(good, "\"unzippercent\":0.10000000149011612,", "")},
        {"no user_select_path", Replace(good, "\"user_select_path\":\"D:\\\\Games\\\\\",", "")},
        {"no version_code", Replace(good, ",\"version_code\":7", "")},
        {"file without md5", Replace(good, "\"md5\":\"aa\",", "")},
        {"file without url", Replace(good, ",\"url\":\"http://dl/x/a.pak\"", "")},
        {"file list not an array", Replace(good, "\"data\":[", "\"data\":{\"a\":") },
        {"text total size", Replace(good, "\"total_file_size\":300", "\"total_file_size\":\"300\"")},
        {"text percent", Replace(good, "\"percent\":0.5", "\"percent\":\"0.5\"")},
        {"array root", "[" + good + "]"},
        {"not JSON", "record"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        // Starts from a filled record so that the reset is visible. With a default one, a reader
        // that returned early without touching it would pass as well.
        GameDownInfoModel r = DragonDownload();
        std::string error;
        EXPECT_FALSE(J::DownInfoFromText(c.text, r, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A record that cannot be read is the default record, never half of one.
        EXPECT_EQ(r.game_id, -1) << c.what;
        EXPECT_TRUE(r.data.empty()) << c.what;
        EXPECT_TRUE(r.game_name.empty()) << c.what;
        EXPECT_EQ(r.total_file_size, 0) << c.what;
    }
}

TEST(GameRecords, TextThatIsNotUtf8IsWrittenReplacedNotLost) {
    AllGameConfigInfoModel e = Dragon();
    // The byte 0xff cannot occur in UTF-8. One such byte must not cost the whole list: it becomes
    // the three bytes of U+FFFD, its neighbours stay, and the second entry comes through
    // unchanged.
    e.game_type = "r\xffg";
    const std::string text = J::GameListToText({e, Dragon()});
    std::vector<AllGameConfigInfoModel> back;
    std::string error;
    ASSERT_TRUE(J::GameListFromText(text, back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].game_type, "r\xef\xbf\xbdg");  // U+FFFD
    ExpectSameEntry(back[1], Dragon());
}

// The caller sets down_folder and url_prefix first, since the reply holds bare names only. The
// save path is the folder, a "/" and the name; the address is the prefix, which brings its own
// final slash, and the name. Unknown keys are ignored, and savebytes starts at 0 for each file.
TEST(GameRecords, FileListReplyBuildsTheFilesOfTheRecord) {
    GameDownInfoModel r;
    r.down_folder = "D:\\Games\\\\Q7Games\\Dragon\\q7download";
    r.url_prefix = "https://dl.example/dragon/";
    std::string error;
    ASSERT_TRUE(J::ApplyFileListReply(
        "{\"total_file_size\":5000000000,\"data\":[{\"index\":0,\"file_name\":\"a.pak\",\"file_size\":10,\"md5\":\"m0\"},"
        "{\"index\":1,\"file_name\":\"res/b.pak\",\"file_size\":4999999990,\"md5\":\"m1\",\"more\":true}],\"other\":1}",
        r, &error))
        << error;
    // Here the two file sizes, 10 and 4999999990, do add up to the total, and both it and the
    // second size need more than 32 bits.
    EXPECT_EQ(r.total_file_size, 5000000000LL);
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0].index, 0);
    EXPECT_EQ(r.data[0].savepath, "D:\\Games\\\\Q7Games\\Dragon\\q7download/a.pak");
    EXPECT_EQ(r.data[0].url, "https://dl.example/dragon/a.pak");
    EXPECT_EQ(r.data[0].totlebytes, 10);
    EXPECT_EQ(r.data[0].md5, "m0");
    EXPECT_EQ(r.data[0].savebytes, 0);
    EXPECT_EQ(r.data[1].savepath, "D:\\Games\\\\Q7Games\\Dragon\\q7download/res/b.pak");
    EXPECT_EQ(r.data[1].url, "https://dl.example/dragon/res/b.pak");
    EXPECT_EQ(r.data[1].totlebytes, 4999999990LL);

    // No "data": no files; an empty "data": no files; the total as given.
    for (const char* body : {"{\"total_file_size\":7}", "{\"total_file_size\":7,\"data\":[]}"}) {
        // The record already holds one file and a total of 300, so this shows that a reply
        // replaces the old list and total instead of adding to them. The total stays 7 with no
        // files at all, so it is not computed from the list.
        GameDownInfoModel s = DragonDownload();
        ASSERT_TRUE(J::ApplyFileListReply(body, s)) << body;
        EXPECT_TRUE(s.data.empty()) << body;
        EXPECT_EQ(s.total_file_size, 7) << body;
    }
}

// Unlike DownInfoFromText, which resets the record on failure, a refused reply changes nothing, so
// the files and total already there remain usable. The whole reply therefore has to be checked
// before anything is stored.
TEST(GameRecords, BadFileListReplyLeavesTheRecordAlone) {
    const std::string element = "{\"index\":0,\"file_name\":\"a.pak\",\"file_size\":10,\"md5\":\"m0\"}";
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"not JSON", "<html>502</html>"},
        {"empty", ""},
        {"array root", "[]"},
        {"no total", "{\"data\":[" + element + "]}"},
        {"text total", "{\"total_file_size\":\"7\",\"data\":[]}"},
        {"data not an array", "{\"total_file_size\":7,\"data\":{}}"},
        {"element without index", "{\"total_file_size\":7,\"data\":[" + Replace(element, "\"index\":0,", "") + "]}"},
        {"element without file_name", "{\"total_file_size\":7,\"data\":[" + Replace(element, "\"file_name\":\"a.pak\",", "") + "]}"},
        {"element without file_size", "{\"total_file_size\":7,\"data\":[" + Replace(element, "\"file_size\":10,", "") + "]}"},
        {"element without md5", "{\"total_file_size\":7,\"data\":[" + Replace(element, ",\"md5\":\"m0\"", "") + "]}"},
        {"element not an object", "{\"total_file_size\":7,\"data\":[1]}"},
        // Names from the server never lead outside the download folder.
        {"parent folder", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "..\\\\..\\\\evil.exe") + "]}"},
        {"parent inside", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "res/../../evil.exe") + "]}"},
        {"absolute", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "/etc/evil") + "]}"},
        {"drive", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "C:\\\\evil.exe") + "]}"},
        {"empty name", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "") + "]}"},
        {"folder name", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "res/") + "]}"},
        {"NUL in name", "{\"total_file_size\":7,\"data\":[" + Replace(element, "a.pak", "a\\u0000.exe") + "]}"},
    };
    for (const auto& c : cases) {
        GameDownInfoModel r = DragonDownload();
        std::string error;
        EXPECT_FALSE(J::ApplyFileListReply(c.body, r, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // The rows that carry a valid total say 7, so 300 proves that not even the total was taken
        // over before the bad element was found.
        EXPECT_EQ(r.total_file_size, 300) << c.what;
        ASSERT_EQ(r.data.size(), 1u) << c.what;
        EXPECT_EQ(r.data[0].url, "http://dl/x/a.pak") << c.what;
    }
}

TEST(GameRecords, ContainedRelativePaths) {
    // Both slashes separate parts on every platform, and a ".." part is refused wherever it
    // stands, even in "a\..\b", which would end up inside; nothing is resolved first. Dots within
    // a longer name, as in "..a", are fine, and so is a "." part. A colon anywhere is refused.
    // "... " and ". ." fail too, as Windows trims trailing dots and blanks from names. A trailing
    // separator leaves no file name.
    struct Case {
        const char* name;
        bool contained;
    } cases[] = {
        {"a.pak", true},          {"res/b.pak", true},     {"bin\\game.exe", true},  {"./a", true},
        {"..a", true},            {"a..b", true},          {"", false},              {"..", false},
        {"a/../../b", false},     {"a\\..\\b", false},     {"/abs", false},          {"\\abs", false},
        {"C:\\x", false},         {"a:b", false},          {"... ", false},          {". .", false},
        {"dir/", false},          {"dir\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(J::IsContainedRelativePath(c.name), c.contained) << '"' << c.name << '"';
}

// A file name becomes the path of its address part by part: what the
// server calls the file is fetched, whatever characters the name holds.
TEST(GameRecords, FileNamesAreAddressPathsEncodedPartByPart) {
    // Letters, digits and "-", "_", ".", "~" stay, and "/" stays as the separator; the rest
    // becomes "%" and two uppercase hex digits for each byte, so a two-byte UTF-8 character gives
    // two groups. A backslash is encoded as part of the name. The last literal is split because
    // "b" and "e" would otherwise be read as further hex digits of the escape.
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"a.pak", "a.pak"},
        {"Game Data/level 1.pak", "Game%20Data/level%201.pak"},
        {"a%20b.pak", "a%2520b.pak"},  // the text "%20", not a blank
        {"res/sub/x-y_z~1.bin", "res/sub/x-y_z~1.bin"},
        {"q?x=1#frag&y+z", "q%3Fx%3D1%23frag%26y%2Bz"},
        {"bin\\game.exe", "bin%5Cgame.exe"},
        {"\xC3\x9C" "ber.pak", "%C3%9Cber.pak"},
    };
    for (const auto& c : cases) EXPECT_EQ(J::EncodeAddressPath(c.name), c.path) << c.name;

    GameDownInfoModel r;
    r.down_folder = "/g/q7download";
    r.url_prefix = "https://dl.example/dragon/";
    ASSERT_TRUE(J::ApplyFileListReply(
        "{\"total_file_size\":3,\"data\":[{\"index\":0,\"file_name\":\"Game Data/level 1.pak\",\"file_size\":3,"
        "\"md5\":\"m\"}]}",
        r));
    ASSERT_EQ(r.data.size(), 1u);
    // The same name is used in two forms: plain for the file on disk, encoded for the address.
    // Only the name is encoded, as the prefix keeps its "://" and slashes.
    EXPECT_EQ(r.data[0].savepath, "/g/q7download/Game Data/level 1.pak");
    EXPECT_EQ(r.data[0].url, "https://dl.example/dragon/Game%20Data/level%201.pak");
}

TEST(GameRecords, Manifest) {
    // Both keys must be present and be texts, and other members are ignored whatever their type.
    // The path must stay inside the game folder, by relative parts only. An empty path is accepted
    // although IsContainedRelativePath refuses an empty name, so it has to be treated separately.
    // For a failing row, exe is the cleared value.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        const char* exe;
    } cases[] = {
        {"plain", "{\"ExeRelativePath\":\"bin\\\\game.exe\",\"SecretKey\":\"c2s=\"}", true, "bin\\game.exe"},
        {"further members", "{\"Name\":\"x\",\"ExeRelativePath\":\"game.exe\",\"Version\":3,\"SecretKey\":\"c2s=\"}",
         true, "game.exe"},
        {"UTF-8 without conversion", "{\"ExeRelativePath\":\"\xe6\xb8\xb8\xe6\x88\x8f.exe\",\"SecretKey\":\"k\"}", true,
         "\xe6\xb8\xb8\xe6\x88\x8f.exe"},
        // An empty path names no program; the key is still there for the game bridge.
        {"empty path", "{\"ExeRelativePath\":\"\",\"SecretKey\":\"c2s=\"}", true, ""},
        {"no key", "{\"ExeRelativePath\":\"game.exe\"}", false, ""},
        {"no path", "{\"SecretKey\":\"k\"}", false, ""},
        {"number key", "{\"ExeRelativePath\":\"game.exe\",\"SecretKey\":5}", false, ""},
        {"not an object", "[\"game.exe\"]", false, ""},
        {"not JSON", "ExeRelativePath=game.exe", false, ""},
        {"leaves the game folder", "{\"ExeRelativePath\":\"..\\\\..\\\\Windows\\\\cmd.exe\",\"SecretKey\":\"k\"}", false,
         ""},
        {"absolute", "{\"ExeRelativePath\":\"/bin/sh\",\"SecretKey\":\"k\"}", false, ""},
    };
    for (const auto& c : cases) {
        Q7manifestModel m;
        // Old values make it visible that a failure clears both members, so a caller cannot go on
        // with the path or key of an earlier manifest.
        m.ExeRelativePath = "old";
        m.SecretKey = "old";
        std::string error;
        EXPECT_EQ(J::ManifestFromText(c.text, m, &error), c.ok) << c.what;
        EXPECT_EQ(m.ExeRelativePath, c.exe) << c.what;
        // The error text is empty exactly when reading succeeds, so the two signals cannot
        // contradict each other.
        EXPECT_EQ(error.empty(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(m.SecretKey.empty()) << c.what;
        } else {
            EXPECT_NE(m.SecretKey, "old") << c.what;
        }
    }
}
