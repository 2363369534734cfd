// Registering games for download against a loopback file-list server, the
// download records, the checks of downloaded files, the game manifest and its
// key, the end of an install, and which folders the store may delete.
#include "FileOps.h"
#include "CGameRecordsJson.h"
#include "CLogger.h"
#include "CSettings.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "Q7DownConfigUtils.h"
#include "TempFolder.h"
#include "utility.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jov::testing;

// Writes beyond `bytes` fail while it lives, as on a full disk, whatever the
// rights of the user running the test.
class FileSizeLimit {
public:
    // The constructor sets SIGXFSZ aside first: by default a write past the limit raises that
    // signal and ends the process, and only when it is ignored does the write return an error the
    // code under test can handle.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit small = saved_;
        // Only the soft limit is lowered. The hard limit keeps its saved value, so an ordinary
        // user can still raise the soft one again in the destructor.
        small.rlim_cur = bytes;
        EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    }
    // The limit goes back before the signal action, so no moment exists in which the small limit
    // meets the default, fatal handling. Both settings belong to the whole process, so any file
    // written meanwhile is affected. The tests therefore keep the object in a block around a
    // single call.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }

private:
    struct rlimit saved_ {};
    struct sigaction previousAction_ {};
};

// The two sizes add up to total_file_size, 10 + 20 = 30, and the second name has a subfolder, so a
// test can see that it is kept in the save path.
const char* const kFileList =
    "{\"total_file_size\":30,\"data\":[{\"index\":0,\"file_name\":\"a.pak\",\"file_size\":10,\"md5\":\"m0\"},"
    "{\"index\":1,\"file_name\":\"res/b.pak\",\"file_size\":20,\"md5\":\"m1\"}]}";

// Each test gets its own program folder and games root below the temporary folder, so the shared
// game list, the records and the packages start empty. The helpers build the expected paths by
// hand rather than asking the code under test.
class GameStoreDownloadTest : public TempFolderTest {
protected:
    // Kept because the program folder is process-wide state that later tests would otherwise
    // inherit.
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(P("prog")));
        // The trailing slash matters: the helpers append "Q7Games/" directly to root_.
        root_ = P("games") + "/";
        // The trace level lets LogCapture see debug lines too, such as the one with the start of a
        // server reply.
        CLogger::get()->set_level(spdlog::level::trace);
    }
    void TearDown() override {
        CLogger::get()->set_level(spdlog::level::warn);
        // Restored before the base class finishes, so that the process does not go on naming a
        // folder of a finished test.
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }

    std::string ListPath() const { return P("prog/Users/shared/list.data"); }
    std::string GameFolder(const std::string& name) const { return root_ + "Q7Games/" + name; }
    std::string RecordPath(const std::string& name, int id) const {
        return GameFolder(name) + "/q7download/" + std::to_string(id) + ".json";
    }
    // With urlType 0 the address yields a JSON file list that has to be fetched; with 1 it is
    // itself the one file to download, and registration asks no server. The version code is 3, so
    // tests use 2 for an older installed game and 4 for a newer offer.
    GameInfo Request(int id, const std::string& name, const std::string& url, int urlType = 0) const {
        GameInfo info;
        info.game_id = id;
        info.game_name = name;
        info.url = url;
        info.url_type = urlType;
        info.version = "1.0";
        info.version_code = 3;
        info.user_select_path = root_;
        return info;
    }
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // calling test. The path is widened byte by byte, which is right for ASCII paths only.
    static void MakeFolder(const std::string& path) {
        ASSERT_TRUE(Q7DownConfigUtils::CreateDirectoryRecursive(std::wstring(path.begin(), path.end()))) << path;
    }
    // A list entry of an installed-looking game with a download folder.
    AllGameConfigInfoModel InstalledGame(int id, const std::string& name) const {
        // The folder and a small package are made on disk, but the entry is only returned: a test
        // adjusts it and then stores it with UpdateAllGameConfigModel. State 4 is the one an entry
        // has before UnzipFinieshUpdateConfig turns it into 5.
        AllGameConfigInfoModel e;
        e.game_id = id;
        e.game_name = name;
        e.user_select_path = root_;
        e.game_folder = GameFolder(name);
        e.state = 4;
        MakeFolder(GameFolder(name) + "/q7download");
        Write(GameFolder(name) + "/q7download/part.7z", "data");
        return e;
    }

    std::string root_;
};

// --- registration -------------------------------------------------------------------

TEST_F(GameStoreDownloadTest, RegistrationFetchesTheFileList) {
    LoopbackHttpServer server;
    // Atomic because the handler runs on a server thread while the test thread reads the count.
    std::atomic<int> requests{0};
    server.Http().Get("/games/42/files.json", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(kFileList, "application/json");
    });
    server.Start();
    const std::string url = server.Url("/games/42/files.json");

    EXPECT_EQ(root_ + "Q7Games/Dragon/q7download/42.json", Q7DownConfigUtils::GetGameDownConfigPath(root_, "Dragon", 42));
    // One call does three things checked below: it adds the list entry, fetches the file list and
    // writes the download record. Later reads go through the stored files by game id.
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(42, "Dragon", url)));
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(42);
    // State -1 marks a game that is registered but not yet downloaded.
    EXPECT_EQ(-1, entry.state);
    EXPECT_EQ(GameFolder("Dragon"), entry.game_folder);
    EXPECT_EQ(root_, entry.user_select_path);
    EXPECT_EQ(3, entry.version_code);
    ASSERT_TRUE(Exists(RecordPath("Dragon", 42)));

    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(42);
    EXPECT_EQ(42, record.game_id);
    EXPECT_EQ("Dragon", record.game_name);
    EXPECT_EQ(30, record.total_file_size);
    EXPECT_EQ(0, record.state);
    ASSERT_EQ(2u, record.data.size());
    EXPECT_EQ(GameFolder("Dragon") + "/q7download/a.pak", record.data[0].savepath);
    // A file's address is the list's address with the last part replaced by the file name:
    // /games/42/files.json and a.pak give /games/42/a.pak.
    EXPECT_EQ(server.Url("/games/42/a.pak"), record.data[0].url);
    EXPECT_EQ(GameFolder("Dragon") + "/q7download/res/b.pak", record.data[1].savepath);
    EXPECT_EQ(20, record.data[1].totlebytes);
    EXPECT_EQ("m1", record.data[1].md5);

    // Again: the record exists, nothing changes and nothing is fetched.
    const std::string list = Read(ListPath());
    // Both files are compared as whole texts, so even a rewrite that changes one field would show.
    // The request count then proves that the second call did not fetch the list again.
    const std::string file = Read(RecordPath("Dragon", 42));
    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(42, "Dragon", url)));
    EXPECT_EQ(list, Read(ListPath()));
    EXPECT_EQ(file, Read(RecordPath("Dragon", 42)));
    EXPECT_EQ(1, requests.load());
}

TEST_F(GameStoreDownloadTest, UpdateFlagRegistersOnlyANewerVersion) {
    // Nothing needs to listen at this address, since a single-file registration makes no request.
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(42, "Dragon", "http://127.0.0.1:9/d.zip", 1)));
    const std::string list = Read(ListPath());
    LogCapture log(CLogger::get());
    GameInfo same = Request(42, "Dragon", "http://127.0.0.1:9/d.zip", 1);
    // The flag alone is not enough: the offered version code 3 equals the stored 3, so the call
    // succeeds without touching the list.
    same.is_update = 1;
    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(same));
    // The message says that no update is needed. It tells this early return from a registration
    // that merely happened to write the same list.
    EXPECT_TRUE(log.Contains("不需要更新"));
    EXPECT_EQ(list, Read(ListPath()));

    GameInfo newer = same;
    // 4 is greater than the stored 3, so the entry takes the new version and moves to state 3, an
    // update waiting to be downloaded, rather than to the -1 of a first registration.
    newer.version_code = 4;
    newer.version = "1.1";
    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(newer));
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(42);
    EXPECT_EQ(3, entry.state);
    EXPECT_EQ(4, entry.version_code);
    EXPECT_EQ("1.1", entry.version);

    // An installed game is not registered again without the flag.
    entry.state = 5;
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(entry);
    // The same message was already captured for the equal version, so without clearing, the last
    // check would pass on the old line.
    log.Clear();
    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(42, "Dragon", "http://127.0.0.1:9/d.zip", 1)));
    EXPECT_TRUE(log.Contains("不需要更新"));
}

// The download record is read back at the path the list entry names: a
// registration writes it there, also when the catalogue now calls an
// installed game otherwise (an update keeps the game's folder) or a game not
// yet downloaded is registered again in another folder (the new one counts).
TEST_F(GameStoreDownloadTest, TheRecordIsWrittenWhereTheListEntryNamesIt) {
    const std::string url = "http://127.0.0.1:9/packages/42.zip";
    // An update under a new catalogue name.
    AllGameConfigInfoModel installed = InstalledGame(42, "Moon");
    installed.state = 5;
    // Older than the 3 of the request, so that the update is accepted.
    installed.version_code = 2;
    Q7DownConfigUtils::UpdateAllGameConfigModel({installed});
    GameInfo update = Request(42, "Sample Game", url, 1);
    update.is_update = 1;
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(update));
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(42);
    EXPECT_EQ("Moon", entry.game_name);
    EXPECT_EQ(3, entry.state);
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(42);
    ASSERT_EQ(1u, record.data.size());
    // The file name comes from the last part of the address, the folder from the stored entry. A
    // record written under the new name would not be found here, because reading follows the
    // entry.
    EXPECT_EQ(GameFolder("Moon") + "/q7download/42.zip", record.data[0].savepath);
    EXPECT_FALSE(Exists(GameFolder("Sample Game")));

    // Registered, never downloaded, registered again in another folder.
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1)));
    GameInfo elsewhere = Request(7, "Solo", url, 1);
    elsewhere.user_select_path = P("other") + "/";
    // The game is still at state -1 with nothing downloaded, so no files would be left behind by
    // moving it. Entry and record must both move, or the record would be looked for in the wrong
    // folder.
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(elsewhere));
    entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(7);
    EXPECT_EQ(elsewhere.user_select_path, entry.user_select_path);
    EXPECT_EQ(P("other") + "/Q7Games/Solo", entry.game_folder);
    record = Q7DownConfigUtils::GetGameDownInfoModel(7);
    ASSERT_EQ(1u, record.data.size());
    EXPECT_EQ(P("other") + "/Q7Games/Solo/q7download/42.zip", record.data[0].savepath);
}

TEST_F(GameStoreDownloadTest, SingleFileRegistrationNeedsNoServer) {
    const std::string url = "http://127.0.0.1:9/packages/solo-1.0.7z";
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1)));
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(7);
    ASSERT_EQ(1u, record.data.size());
    EXPECT_EQ(GameFolder("Solo") + "/q7download/solo-1.0.7z", record.data[0].savepath);
    EXPECT_EQ(url, record.data[0].url);
    EXPECT_EQ(0, record.data[0].index);
    // Only a file list supplies digests, so a single file has none to compare with.
    EXPECT_EQ("", record.data[0].md5);

    // An address whose last part is no file name: the game's name is used.
    ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(8, "Odd", "http://127.0.0.1:9/x/..", 1)));
    EXPECT_EQ(GameFolder("Odd") + "/q7download/Odd", Q7DownConfigUtils::GetGameDownInfoModel(8).data.at(0).savepath);
}

TEST_F(GameStoreDownloadTest, AFailedFileListRequestWritesNoRecord) {
    LoopbackHttpServer server;
    server.Http().Get("/404", [](const httplib::Request&, httplib::Response& res) {
        // The error replies carry a perfectly good list, so the status alone must be what causes
        // the refusal.
        res.status = 404;
        res.set_content(kFileList, "application/json");
    });
    server.Http().Get("/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(kFileList, "application/json");
    });
    server.Http().Get("/short", [](const httplib::Request&, httplib::Response& res) {
        // The declared length is 100 bytes more than is sent. The bytes that arrive are a complete
        // JSON text, so parsing alone could not tell that the transfer was cut off; the transfer
        // result has to be checked.
        res.set_content_provider(std::string(kFileList).size() + 100, "application/json",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // the rest never comes
                                     sink.write(kFileList, std::string(kFileList).size());
                                     return true;
                                 });
    });
    server.Http().Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"total_file_size\":", "application/json");
    });
    server.Http().Get("/escape", [](const httplib::Request&, httplib::Response& res) {
        // Valid JSON with a name that climbs out of the download folder. One such entry is enough
        // for the whole list to give no record.
        res.set_content("{\"total_file_size\":1,\"data\":[{\"index\":0,\"file_name\":\"../../evil\",\"file_size\":1,"
                        "\"md5\":\"\"}]}",
                        "application/json");
    });
    server.Start();
    std::string gone;
    {
        // A server is started only to obtain a port, and its scope ends before the address is
        // used, so nothing answers there.
        LoopbackHttpServer stopped;
        stopped.Start();
        gone = stopped.Url("/files.json");
    }

    // Each address gets its own id and name, from 10 and "G10" upwards, so a record or entry left
    // by one case cannot hide the result of the next.
    int id = 10;
    for (const std::string& url : {server.Url("/404"), server.Url("/500"), server.Url("/short"),
                                   server.Url("/garbage"), server.Url("/escape"), gone}) {
        SCOPED_TRACE(url);
        const std::string name = "G" + std::to_string(id);
        // A failed fetch does not fail the registration: the call returns true and the entry
        // stays, with no usable record behind it.
        EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(id, name, url)));
        EXPECT_EQ(-1, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id).state) << "the entry is made";
        // (The first registration of a fresh install leaves an empty record file.)
        EXPECT_EQ("", Read(RecordPath(name, id)));
        // A game_id of -1 is how the lookup says that no record could be read.
        EXPECT_EQ(-1, Q7DownConfigUtils::GetGameDownInfoModel(id).game_id);
        ++id;
    }
}

// The file-list request keeps at most kMaxGetReplyBytes: a larger reply, or
// one that never ends, is refused once the cap is passed (the server is not
// read to its end), and a reply that is taken shows in the debug log only
// by its start and size.
TEST_F(GameStoreDownloadTest, FileListReplyIsCappedAndLoggedByItsStartOnly) {
    LoopbackHttpServer server;
    std::atomic<size_t> served{0};
    server.Http().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        std::string body = kFileList;
        // Pads to exactly one byte over the cap. Spaces after a JSON text are allowed, so the body
        // would still parse and only its size can be the reason for refusing it.
        body.append(Q7DownConfigUtils::kMaxGetReplyBytes + 1 - body.size(), ' ');
        res.set_content(body, "application/json");
    });
    server.Http().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked reply announces no length, so the cap has to be applied while bytes arrive.
        // The provider never declares an end; returning the result of sink.write stops it once the
        // client has closed the connection.
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, ' ');
            served += block.size();
            return sink.write(block.data(), block.size());
        });
    });
    server.Http().Get("/padded", [](const httplib::Request&, httplib::Response& res) {
        // Under the cap: taken, though far too long for a log line.
        std::string body = kFileList;
        // Pads to exactly the cap, which is still accepted. Together with the body one byte
        // longer, this pins the boundary.
        body.append(Q7DownConfigUtils::kMaxGetReplyBytes - body.size(), ' ');
        res.set_content(body, "application/json");
    });
    server.Start();
    jov::testing::LogCapture log(CLogger::get());

    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(20, "Huge", server.Url("/huge"))));
    EXPECT_EQ(-1, Q7DownConfigUtils::GetGameDownInfoModel(20).game_id);
    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(21, "Endless", server.Url("/endless"))));
    EXPECT_EQ(-1, Q7DownConfigUtils::GetGameDownInfoModel(21).game_id);
    // Refused near the cap, not after the request's 3 s of reading: what
    // the server managed to hand over stays within socket buffers of it.
    EXPECT_LT(served.load(), Q7DownConfigUtils::kMaxGetReplyBytes + (16u << 20));
    // One line for each refusal, the oversized reply and the endless one. The number in the text
    // is the value of kMaxGetReplyBytes.
    EXPECT_EQ(2u, log.Matching("larger than 1048576 bytes refused").size());

    EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(22, "Padded", server.Url("/padded"))));
    EXPECT_EQ(2u, Q7DownConfigUtils::GetGameDownInfoModel(22).data.size());
    const auto shown = log.Matching("Response data:=");
    // The two refused replies must not appear as response data, so only the padded one is left.
    ASSERT_EQ(1u, shown.size());
    // The reply has over a million characters; a line below 1024 proves that it was cut, while the
    // size in brackets still tells how long it was.
    EXPECT_LT(shown[0].size(), 1024u);
    EXPECT_NE(std::string::npos, shown[0].find("(1048576 bytes)")) << shown[0].substr(0, 400);
}

TEST_F(GameStoreDownloadTest, RefusesNamesThatAreNotOneFolder) {
    const std::string url = "http://127.0.0.1:9/d.zip";
    // The explicit length 3 keeps the embedded null character; built from the literal alone, the
    // string would end at "x" and be a valid name. Backslash and colon are refused although a
    // Linux file name may contain them.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("a\\b"), std::string("../up"), std::string("C:"),
                                    std::string("x\0y", 3)}) {
        SCOPED_TRACE(name);
        // Unlike a failed fetch, an unusable name makes the registration itself fail.
        EXPECT_FALSE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(5, name, url, 1)));
    }
    // The name is fine here; the id 0 is what is refused.
    EXPECT_FALSE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(0, "Zero", url, 1)));
    EXPECT_TRUE(Q7DownConfigUtils::GetAllGameConfigArray().empty());
    // Not even the games root exists, so the refusal comes before any folder is made.
    EXPECT_FALSE(Exists(root_));
    EXPECT_FALSE(Exists(P("up")));
}

// --- records and downloaded files ------------------------------------------------------

TEST_F(GameStoreDownloadTest, SizesAndDigestsOfDownloadedFiles) {
    GameDownInfoModel r;
    File("abc", "abc");
    GameDownFileInfoModel f;
    f.savepath = P("abc");
    r.data.push_back(f);
    f.savepath = P("missing");
    r.data.push_back(f);
    f.savepath = P("big");
    r.data.push_back(f);
    File("big", "");
    // The size, 5368709127 bytes, does not fit in 32 bits: cut down to them it would come out as
    // 1073741831. Extending the file without writing data keeps the test quick.
    std::filesystem::resize_file(P("big"), 5LL * 1024 * 1024 * 1024 + 7);  // sparse

    r.currentDownIndex = 0;
    EXPECT_EQ(3, Q7DownConfigUtils::getFileSize(r));
    r.currentDownIndex = 1;
    // A listed file that is absent gives -1, which callers can tell from the 0 for an index
    // outside the list.
    EXPECT_EQ(-1, Q7DownConfigUtils::getFileSize(r));
    r.currentDownIndex = 2;
    EXPECT_EQ(5LL * 1024 * 1024 * 1024 + 7, Q7DownConfigUtils::getFileSize(r));
    // The list has three files, so 3 is just past its end and -1 just before its start. Both must
    // be caught before the list is accessed.
    r.currentDownIndex = 3;
    EXPECT_EQ(0, Q7DownConfigUtils::getFileSize(r));
    r.currentDownIndex = -1;
    EXPECT_EQ(0, Q7DownConfigUtils::getFileSize(r));

    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Q7DownConfigUtils::md5(P("abc")));
    // A missing file gives the digest of empty input, the same as an empty file would, so this
    // result does not show that a file exists.
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Q7DownConfigUtils::md5(P("missing")));
}

class CheckDownloadFileTest : public GameStoreDownloadTest {
protected:
    // Game 9 with four files, three of which count as complete.
    AllGameConfigInfoModel Prepare(const std::vector<bool>& present) {
        AllGameConfigInfoModel e = InstalledGame(9, "Four");
        e.state = 1;
        Q7DownConfigUtils::UpdateAllGameConfigModel({e});
        GameDownInfoModel r;
        r.game_id = 9;
        r.game_name = "Four";
        r.user_select_path = root_;
        // Files before this index count as complete: 0, 1 and 2 must exist, while 3 is the one
        // being fetched.
        r.currentDownIndex = 3;
        for (int i = 0; i < 4; ++i) {
            GameDownFileInfoModel f;
            f.index = i;
            f.savepath = GameFolder("Four") + "/q7download/f" + std::to_string(i);
            if (present[static_cast<size_t>(i)]) Write(f.savepath, "x");
            r.data.push_back(f);
        }
        Q7DownConfigUtils::UpdateGameDownInfo(r);
        return e;
    }
};

TEST_F(CheckDownloadFileTest, AMissingCompleteFileRemovesTheGame) {
    // f1 is absent and 1 is below the current index 3, so the download cannot be continued. The
    // whole game goes, entry and folder alike, even though three files are there, and the call
    // still returns true.
    AllGameConfigInfoModel e = Prepare({true, false, true, true});
    EXPECT_TRUE(Q7DownConfigUtils::CheckDownloadFile(e));
    EXPECT_EQ(-1, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(9).game_id);
    EXPECT_FALSE(Exists(GameFolder("Four")));
}

TEST_F(CheckDownloadFileTest, TheFileBeingFetchedDoesNotCount) {
    // f3 is absent, but it has the current index itself, so the entry and the files already
    // fetched are kept.
    AllGameConfigInfoModel e = Prepare({true, true, true, false});
    EXPECT_TRUE(Q7DownConfigUtils::CheckDownloadFile(e));
    EXPECT_EQ(9, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(9).game_id);
    EXPECT_TRUE(Exists(GameFolder("Four") + "/q7download/f0"));

    // An entry with default values belongs to no stored game; the check must accept it without
    // finding a record.
    AllGameConfigInfoModel none;
    EXPECT_TRUE(Q7DownConfigUtils::CheckDownloadFile(none));
}

// --- manifest, key and install completion ---------------------------------------------------

std::string Encipher(const std::string& plain, const std::string& hexKey, size_t dropBlocks = 0) {
    unsigned char key[16];
    for (size_t i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(std::stoi(hexKey.substr(2 * i, 2), nullptr, 16));
    std::vector<unsigned char> out(utility::aes_encrypt_size(static_cast<int>(plain.size())));
    int length = 0;
    EXPECT_TRUE(utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()), key, key, out.data(), &length));
    // The 32 characters of a game key fill two blocks and padding adds a third, 48 bytes in all.
    // Dropping one leaves 32, a whole number of blocks, so the length alone does not give the
    // damage away.
    length -= static_cast<int>(16 * dropBlocks);
    char* text = utility::Base64Encode(out.data(), static_cast<unsigned long>(length));
    std::string result = text ? text : "";
    // The encoder's result is owned by the caller and is released here after being copied into the
    // string.
    std::free(text);
    return result;
}

TEST_F(GameStoreDownloadTest, GameKeyDeciphersWithTheManifestKey) {
    const std::string manifestKey = CSettings::Get("ManifestKey");
    ASSERT_EQ(32u, manifestKey.size());
    const std::string gameKey = "0123456789abcdef0123456789abcdef";
    LogCapture log(CLogger::get());
    EXPECT_EQ("", Q7DownConfigUtils::AesDecrptyKey(""));
    EXPECT_EQ(gameKey, Q7DownConfigUtils::AesDecrptyKey(Encipher(gameKey, manifestKey)));
    // Without its padding block the text deciphers to key bytes with no valid
    // padding: no part of them is a key.
    EXPECT_EQ("", Q7DownConfigUtils::AesDecrptyKey(Encipher(gameKey, manifestKey, 1)));
    EXPECT_EQ("", Q7DownConfigUtils::AesDecrptyKey("@@not base64@@"));
    EXPECT_EQ("", Q7DownConfigUtils::AesDecrptyKey("QUJD"));  // 3 bytes: not whole blocks
    // Searching for the first half of the key also catches a log line that shows only part of it.
    EXPECT_FALSE(log.Contains(gameKey.substr(0, 16)));
    EXPECT_FALSE(log.Contains(manifestKey));
}

TEST_F(GameStoreDownloadTest, UnpackedGameIsRecordedFromItsManifest) {
    AllGameConfigInfoModel e = InstalledGame(5, "Dragon");
    Q7DownConfigUtils::UpdateAllGameConfigModel({e});

    // Without a manifest there is no program path to record, so the call must fail before it
    // changes anything: the package stays and so does state 4.
    EXPECT_FALSE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(5)) << "no manifest";
    EXPECT_TRUE(Exists(GameFolder("Dragon") + "/q7download/part.7z"));
    EXPECT_EQ(4, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(5).state);
    EXPECT_FALSE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(6)) << "no game";

    // The manifest writes its path with backslashes. The model returns it as it stands, and only
    // local_path turns it into a slash path: bin\game.exe becomes bin/game.exe below the game
    // folder.
    Write(GameFolder("Dragon") + "/q7manifest.data",
          "{\"ExeRelativePath\":\"bin\\\\game.exe\",\"SecretKey\":\"abc\",\"Publisher\":{\"x\":1}}");
    Q7manifestModel m = Q7DownConfigUtils::GetGameMainifestModel(5);
    EXPECT_EQ("bin\\game.exe", m.ExeRelativePath);
    EXPECT_EQ("abc", m.SecretKey);
    MakeFolder(GameFolder("Dragon") + "/bin");
    Write(GameFolder("Dragon") + "/bin/game.exe", "#!/bin/sh\n");
    EXPECT_TRUE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(5));
    // Only the download folder goes once the install is recorded; the game folder around it holds
    // the unpacked game and must stay.
    EXPECT_FALSE(Exists(GameFolder("Dragon") + "/q7download"));
    EXPECT_TRUE(IsDirectory(GameFolder("Dragon")));
    AllGameConfigInfoModel after = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(5);
    EXPECT_EQ(5, after.state);
    EXPECT_EQ(GameFolder("Dragon") + "/bin/game.exe", after.local_path);

    // A program path leading out of the game folder is read as empty, the same answer as for an id
    // with no game.
    Write(GameFolder("Dragon") + "/q7manifest.data", "{\"ExeRelativePath\":\"../../x.exe\",\"SecretKey\":\"\"}");
    EXPECT_EQ("", Q7DownConfigUtils::GetGameMainifestModel(5).ExeRelativePath);
    EXPECT_EQ("", Q7DownConfigUtils::GetGameMainifestModel(77).ExeRelativePath);
}

// The install is on record before the package goes: a list that cannot be
// written leaves the game as it was, package included, for another try.
TEST_F(GameStoreDownloadTest, TheInstallIsRecordedBeforeThePackageGoes) {
    AllGameConfigInfoModel e = InstalledGame(5, "Dragon");
    Q7DownConfigUtils::UpdateAllGameConfigModel({e});
    Write(GameFolder("Dragon") + "/q7manifest.data", "{\"ExeRelativePath\":\"game\",\"SecretKey\":\"\"}");
    Write(GameFolder("Dragon") + "/game", "#!/bin/sh\n");
    LogCapture log(CLogger::get());
    // Starts as true so that the check below can pass only if the call really returned false.
    bool finished = true;
    {
        // The new list is longer than 64 bytes, so its write fails. The block ends right after the
        // call, giving the retry below normal file access.
        FileSizeLimit full(64);
        finished = Q7DownConfigUtils::UnzipFinieshUpdateConfig(5);
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(log.Contains(ListPath()));
    EXPECT_TRUE(Exists(GameFolder("Dragon") + "/q7download/part.7z")) << "the package stays";
    // The stored list can still be read after the failed write and shows the old state, so the
    // earlier text was not cut short.
    EXPECT_EQ(4, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(5).state);

    EXPECT_TRUE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(5));
    EXPECT_FALSE(Exists(GameFolder("Dragon") + "/q7download"));
    EXPECT_EQ(5, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(5).state);
}

// A full disk during registration: false, and the log says which file and why.
TEST_F(GameStoreDownloadTest, AFullDiskFailsTheRegistrationAndSaysWhy) {
    const std::string url = "http://127.0.0.1:9/packages/solo.zip";
    {
        // The list cannot take the game.
        LogCapture log(CLogger::get());
        bool registered = true;
        {
            FileSizeLimit full(64);
            registered = Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1));
        }
        EXPECT_FALSE(registered);
        EXPECT_TRUE(log.Contains(ListPath())) << "the path";
        EXPECT_TRUE(log.Contains("error ")) << "the error";
        // A failed list write must leave no half-registered game, or a retry would take it for one
        // already known.
        EXPECT_EQ(-1, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(7).game_id);
    }
    {
        // The list takes it, its download record cannot be written.
        ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1)));
        // The game stays in the list while its record is gone, so the next registration has a
        // record to write again. The result 0 confirms that the file had been there.
        ASSERT_EQ(0, std::remove(RecordPath("Solo", 7).c_str()));
        LogCapture log(CLogger::get());
        bool registered = true;
        {
            FileSizeLimit full(64);
            registered = Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1));
        }
        EXPECT_FALSE(registered);
        const auto warned = log.Matching("not written");
        // A single warning, naming the record and not the list, shows which of the two writes
        // failed.
        ASSERT_EQ(1u, warned.size());
        EXPECT_NE(std::string::npos, warned.front().find(RecordPath("Solo", 7))) << warned.front();
        EXPECT_NE(std::string::npos, warned.front().find("error ")) << warned.front();
        // A leftover file could be taken for an existing record by the next registration, and the
        // retry below would then have nothing to read.
        EXPECT_FALSE(Exists(RecordPath("Solo", 7))) << "no empty record is left";
        EXPECT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(Request(7, "Solo", url, 1))) << "a retry works";
        EXPECT_EQ("Solo", Q7DownConfigUtils::GetGameDownInfoModel(7).game_name);
    }
}

// --- which folders may go ---------------------------------------------------------------

TEST_F(GameStoreDownloadTest, ATamperedGameFolderDeletesNothing) {
    MakeFolder(P("outside/q7download"));
    File("outside/q7download/keep");
    File("outside/keep");
    AllGameConfigInfoModel base = InstalledGame(5, "Dragon");
    // The real folder has a manifest, so its absence is not what makes the install fail in the
    // loop.
    Write(GameFolder("Dragon") + "/q7manifest.data", "{\"ExeRelativePath\":\"game.exe\",\"SecretKey\":\"\"}");
    // The entry still names "Dragon", so none of these is the folder that root and name give. They
    // cover the games root, its Q7Games folder, a folder elsewhere, a path climbing back up and a
    // neighbouring game's folder.
    for (const std::string& folder : {root_, root_ + "Q7Games", P("outside"), GameFolder("Dragon") + "/..",
                                      root_ + "Q7Games/Other"}) {
        SCOPED_TRACE(folder);
        AllGameConfigInfoModel e = base;
        e.game_folder = folder;
        Q7DownConfigUtils::UpdateAllGameConfigModel({e});
        Q7DownConfigUtils::DeleteQ7download(5);
        EXPECT_FALSE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(5));
        // Removing the game reports success although the folder is left alone: a folder that does
        // not fit the entry is skipped, not treated as an error.
        EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(5));
        EXPECT_TRUE(Exists(P("outside/q7download/keep")));
        EXPECT_TRUE(Exists(P("outside/keep")));
        EXPECT_TRUE(Exists(GameFolder("Dragon") + "/q7download/part.7z"));
    }
    // A game name that is not one folder name never names a folder to delete.
    AllGameConfigInfoModel e = base;
    // Here root, name and stored folder agree with each other, so comparing them finds nothing
    // odd. The name itself has to be checked.
    e.game_name = "../outside";
    e.user_select_path = P("x") + "/";
    e.game_folder = P("x/Q7Games/../outside");
    Q7DownConfigUtils::UpdateAllGameConfigModel({e});
    EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(5));
    EXPECT_TRUE(Exists(P("outside/keep")));
}

TEST_F(GameStoreDownloadTest, LinksAreRemovedAsLinks) {
    MakeFolder(P("outside/q7download"));
    File("outside/q7download/keep");
    File("outside/keep");
    // A link as the game folder.
    MakeFolder(root_ + "Q7Games");
    Link(P("outside"), "games/Q7Games/Linked");
    AllGameConfigInfoModel linked;
    linked.game_id = 5;
    linked.game_name = "Linked";
    linked.user_select_path = root_;
    // As text this is exactly the folder expected for the game. Only resolving the link shows that
    // its contents lie elsewhere.
    linked.game_folder = GameFolder("Linked");
    // A real game folder holding a link that points outside.
    AllGameConfigInfoModel holder = InstalledGame(6, "Holder");
    Link(P("outside"), "games/Q7Games/Holder/q7download/out");
    Q7DownConfigUtils::UpdateAllGameConfigModel({linked, holder});

    // The download folder behind a linked game folder lies outside the
    // games root: neither the end of an install nor a clean-up touches it.
    File("outside/q7manifest.data", R"({"ExeRelativePath":"game","SecretKey":""})");
    EXPECT_FALSE(Q7DownConfigUtils::UnzipFinieshUpdateConfig(5));
    Q7DownConfigUtils::DeleteQ7download(5);
    EXPECT_TRUE(Exists(P("outside/q7download/keep")));

    EXPECT_TRUE(Q7DownConfigUtils::DelegeAllGameConfigFromGameid(5));
    // The link's target still exists, so a link left in place would be noticed here.
    EXPECT_FALSE(Exists(GameFolder("Linked")));
    EXPECT_TRUE(Exists(P("outside/q7download/keep")));
    // The download folder is real and is deleted with its contents. The link inside must be
    // removed as an entry of its own; following it would empty the outside folder.
    Q7DownConfigUtils::DeleteQ7download(6);
    EXPECT_FALSE(Exists(GameFolder("Holder") + "/q7download"));
    EXPECT_TRUE(Exists(P("outside/keep")));
    EXPECT_TRUE(Exists(P("outside/q7download/keep")));
}

}  // namespace
