// The package downloader against a loopback package server: whole packages,
// resumes, each kind of faulty server, pause/resume/cancel from another
// thread while data flows, a lost record, and a process killed mid-download.
#include "DownloadTestSupport.h"

#include "ChildProcessLines.h"
#include "CCharacterConversion.h"
#include "FileOps.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <thread>


namespace download_test {
namespace {

using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::Write;
using Fault = PackageServer::Fault;

// Runs real downloads into a temporary folder and judges them from outside: by the bytes on disk,
// the Range headers the server saw, the stored record and entry state, and the 1177 message. A
// test first builds a downloader with Make, which registers the game, and then plants files or
// damage on disk before StartDownload. Tests that act in mid-transfer run the download on a second
// thread or in a child process, and wait for the server to hold a request before they interfere.
// Posted1177 empties the message queue as it looks, so one call answers for everything posted so
// far.
class PackageDownloadTest : public DownloadFixture {};

TEST_F(PackageDownloadTest, ThreeFilesArriveWholeAndOnlyTheChecksumsBringProgressToOne) {
    PackageServer server;
    server.AddFile("a.bin", Bytes(300000, 1));
    server.AddFile("data/b.bin", Bytes(200000, 2));
    server.AddFile("c.bin", Bytes(100000, 3));
    server.Start();
    auto d = Make(server);

    ASSERT_TRUE(d->StartDownload());

    for (const char* name : {"a.bin", "data/b.bin", "c.bin"}) EXPECT_EQ(server.Content(name), Read(SavePath(name)));
    // The disk was empty at the start, so no request may carry a Range header.
    for (const auto& r : server.Requests()) EXPECT_EQ("", r.range) << r.file;
    std::vector<double> progress = Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(1.0, progress.back());
    bool sawSecondFile = false;
    // The last value is left out because it alone may be 1.0. The values before it stop at 0.99,
    // since bytes that have arrived are not yet proven by a checksum.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i], 0.99);
        EXPECT_LE(progress[i], progress[i + 1]);
        // Each of the three files counts for one third whatever its size, so the 200000 bytes of
        // the second file move progress from 0.33 to 0.67.
        sawSecondFile = sawSecondFile || (progress[i] >= 1.0 / 3 && progress[i] <= 2.0 / 3);
    }
    EXPECT_TRUE(sawSecondFile) << "the second file's share lies between 1/3 and 2/3";
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
    GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(id_);
    ASSERT_EQ(3u, record.data.size());
    for (const auto& f : record.data) EXPECT_EQ(f.totlebytes, f.savebytes) << f.savepath;
    EXPECT_FALSE(Posted1177());

    // Once installed, a new start reports 1.0 at once and fetches nothing.
    AllGameConfigInfoModel entry = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id_);
    entry.state = Q7_GAME_STATE_INSTALLED;
    Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(entry);
    // Counted before the second downloader is built, so the comparison below covers its
    // construction as well as its start.
    const size_t requests = server.Requests().size();
    auto again = Make(server);
    // The fixture's list gathers values from every downloader Make returns. It is emptied so that
    // the single 1.0 can only come from the second one.
    progress_.clear();
    EXPECT_TRUE(again->StartDownload());
    EXPECT_EQ(std::vector<double>{1.0}, Progress());
    EXPECT_EQ(requests, server.Requests().size());
}

TEST_F(PackageDownloadTest, BytesOnDiskAreResumedWithARangeAndAppended) {
    PackageServer server;
    server.AddFile("a.bin", Bytes(300000, 4));
    server.AddFile("b.bin", Bytes(5000, 5));
    server.Start();
    auto d = Make(server);
    // Written after Make, so the record knows nothing of these 1000 bytes. The resume offset has
    // to come from the size of the file on disk.
    Write(SavePath("a.bin"), server.Content("a.bin").substr(0, 1000));

    ASSERT_TRUE(d->StartDownload());

    ASSERT_EQ(1u, server.RequestsFor("a.bin").size());
    EXPECT_EQ("bytes=1000-", server.RequestsFor("a.bin")[0].range);
    // The planted prefix is genuine content, so the file is only equal if the rest was appended at
    // offset 1000, not written over the start.
    EXPECT_EQ(server.Content("a.bin"), Read(SavePath("a.bin")));
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

TEST_F(PackageDownloadTest, ResumesBeyondFourGibibytes) {
    // This is 4294975488 bytes. The resume offset below is 4294968296, which a 32-bit value would
    // cut down to 1000, so the expected Range header exposes a narrow type anywhere on the way.
    const uint64_t size = (uint64_t{4} << 30) + 8192;
    const std::string tail = Bytes(8192, 6);
    PackageServer server;
    server.AddSparseFile("huge.bin", size, tail);
    server.Start();
    auto d = Make(server);
    // All but the last 7192 bytes on disk: the zeros as a sparse file, then
    // the start of the tail.
    const uint64_t onDisk = size - 7192;
    {
        // Creates the empty file that resize_file needs. The block closes the stream before the
        // size is changed.
        std::ofstream out(SavePath("huge.bin"), std::ios::binary);
    }
    // The file is now exactly 4 GiB long, which is where the tail begins.
    std::filesystem::resize_file(SavePath("huge.bin"), size - tail.size());
    {
        // Append mode is needed here: opening for output without it would truncate the 4 GiB just
        // laid out.
        std::ofstream out(SavePath("huge.bin"), std::ios::binary | std::ios::app);
        out << tail.substr(0, 1000);
    }

    ASSERT_TRUE(d->StartDownload());

    ASSERT_EQ(1u, server.RequestsFor("huge.bin").size());
    EXPECT_EQ("bytes=" + std::to_string(onDisk) + "-", server.RequestsFor("huge.bin")[0].range);
    EXPECT_EQ(size, std::filesystem::file_size(SavePath("huge.bin")));
    // Only the last 8192 bytes are read back, which avoids loading more than 4 GiB into memory.
    // They span the seam at byte 1000 of the tail, where old and new data meet.
    std::ifstream in(SavePath("huge.bin"), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - tail.size()));
    std::string end(tail.size(), '\0');
    in.read(end.data(), static_cast<std::streamsize>(end.size()));
    // A plain truth check keeps a failure from printing kilobytes of binary data, as EXPECT_EQ on
    // the strings would.
    EXPECT_TRUE(tail == end) << "the last bytes differ";
    EXPECT_EQ(static_cast<int64_t>(size), Q7DownConfigUtils::GetGameDownInfoModel(id_).data[0].savebytes);
    std::filesystem::remove(SavePath("huge.bin"));
}

// One faulty file followed by a good one; each case ends in a correct
// package or in 1177 with the package not marked downloaded.
struct FaultCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Fault fault;
    size_t at;          // fault position in the body
    int times;          // faulty requests
    // What lies in the save path before the start. "prefix-garbage" is 1000 wrong bytes and
    // "complete-garbage" is a file of the right length with wrong content; any other value than
    // the three named ones leaves the path empty.
    const char* onDisk; // "", "prefix-garbage", "complete", "complete-garbage"
    bool completes;
    // Set in the three cases that fail on the checksum. False means the file is not looked at, not
    // that it must still exist.
    bool fileRemoved;   // on failure: the faulty file is gone
    // The Range header expected on the first request for the faulty file, with "" for none. Later
    // requests are not compared.
    const char* firstRange;
};

// GoogleTest prints a case through this when a test fails; without it the output would be the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

class FaultyServerTest : public DownloadFixture, public ::testing::WithParamInterface<FaultCase> {};

constexpr size_t kFaultFileSize = 200000;

TEST_P(FaultyServerTest, EndsInACorrectPackageOrAClearFailure) {
    const FaultCase& c = GetParam();
    PackageServer server;
    server.AddFile("f.bin", Bytes(kFaultFileSize, 11), c.fault, c.at, c.times);
    server.AddFile("ok.bin", Bytes(3000, 12));
    server.Start();
    auto d = Make(server);
    const std::string onDisk = c.onDisk;
    // The seeds 99 and 98 differ from the server's 11, so keeping any of this garbage spoils the
    // checksum. A case that starts with it can only complete if the file is fetched again from
    // zero.
    if (onDisk == "prefix-garbage") Write(SavePath("f.bin"), Bytes(1000, 99));
    if (onDisk == "complete") Write(SavePath("f.bin"), server.Content("f.bin"));
    if (onDisk == "complete-garbage") Write(SavePath("f.bin"), Bytes(kFaultFileSize, 98));

    const bool ok = d->StartDownload();

    auto requests = server.RequestsFor("f.bin");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(c.firstRange, requests[0].range);
    if (c.completes) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(server.Content("f.bin"), Read(SavePath("f.bin")));
        EXPECT_EQ(server.Content("ok.bin"), Read(SavePath("ok.bin")));
        EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
        EXPECT_FALSE(Posted1177());
        std::vector<double> progress = Progress();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(1.0, progress.back());
    } else {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Posted1177());
        EXPECT_EQ(Q7_GAME_STATE_INTERRUPTED, EntryState()) << "no longer \"downloading\"";
        // The good file comes second in the list, so a request for it would mean the download
        // carried on past the failed one.
        EXPECT_TRUE(server.RequestsFor("ok.bin").empty()) << "the download goes no further";
        if (c.fileRemoved) {
            EXPECT_FALSE(Exists(SavePath("f.bin")));
        }
        // Progress of 1.0 stands for a verified package, so a failed download must never have
        // reported it, not even briefly.
        for (double p : Progress()) EXPECT_LT(p, 1.0);
        EXPECT_TRUE(Exists(RecordPath())) << "a failed download keeps its record";
    }
}

// Gives "bytes=200000-", one past the last byte (199999), which is what a resume of a complete
// file asks for. It lives at namespace scope because the cases keep a bare pointer into it.
const std::string kWholeRange = "bytes=" + std::to_string(kFaultFileSize) + "-";

// With a drop at 100000 bytes for two requests, the third can finish the file. With a drop at byte
// 0 for 1000 requests nothing ever arrives, so the retries run out first. A change at 100000 bytes
// yields a file of the right length made of two contents, which only the checksum can tell apart.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyServerTest,
    ::testing::Values(
        FaultCase{"RangeIgnoredRestartsTheFileFromZero", Fault::IgnoreRange, 0, 0, "prefix-garbage", true, false,
                  "bytes=1000-"},
        FaultCase{"Answer416ForACompleteFileGoesOnToTheChecksum", Fault::NoSize, 0, 0, "complete", true, false,
                  kWholeRange.c_str()},
        FaultCase{"Answer416ToEveryResumeOfAShortFileStartsItAgainFromZero", Fault::RefuseRange, 0, 0,
                  "prefix-garbage", true, false, "bytes=1000-"},
        FaultCase{"Answer416ForAWrongCompleteFileFailsTheChecksum", Fault::NoSize, 0, 0, "complete-garbage", false,
                  true, kWholeRange.c_str()},
        FaultCase{"DroppedMidBodyIsResumed", Fault::DropMidBody, kFaultFileSize / 2, 2, "", true, false, ""},
        FaultCase{"DroppedEveryTimeBeforeAnyByteFailsAfterTheRetries", Fault::DropMidBody, 0, 1000, "", false, false,
                  ""},
        FaultCase{"StalledServerFails", Fault::Stall, 0, 1, "", false, false, ""},
        FaultCase{"ContentChangedMidWayFailsTheChecksum", Fault::ChangeMidWay, kFaultFileSize / 2, 1, "", false, true,
                  ""},
        FaultCase{"WrongChecksumFails", Fault::WrongChecksum, 0, 0, "", false, true, ""},
        FaultCase{"MissingFileFailsOnItsStatus", Fault::NotFound, 0, 0, "", false, false, ""}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Names a server may give its files: each is fetched at its own address
// (a blank encoded, a "%20" in the name kept as text) and saved whole.
TEST_F(PackageDownloadTest, FileNamesThatNeedEncodingDownloadWhole) {
    // The last two names guard each other. A blank is sent as "%20", so a literal "%20" has to be
    // sent as "%2520"; if its percent sign went out as it is, both names would lead to the same
    // address.
    const std::vector<std::string> names = {"Game Data/level 1.pak", "a b.bin", "a%20b.bin"};
    PackageServer server;
    unsigned seed = 70;
    // Each file gets its own seed (71, 72, 73), so content saved under the wrong name does not
    // compare equal.
    for (const std::string& name : names) server.AddFile(name, Bytes(20000, ++seed));
    server.Start();
    auto d = Make(server);

    ASSERT_TRUE(d->StartDownload());

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(1u, server.RequestsFor(name).size());
        EXPECT_EQ(server.Content(name), Read(SavePath(name)));
    }
    // Together with one request per name, this rules out stray requests for wrongly encoded
    // addresses.
    EXPECT_EQ(names.size(), server.Requests().size());
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
    EXPECT_FALSE(Posted1177());
}

// The package moved while a download was stopped: the record follows the
// address the game centre now gives, and the download resumes there.
TEST_F(PackageDownloadTest, ARecordFollowsThePackageToItsNewAddress) {
    const std::string a = Bytes(50000, 81), b = Bytes(3000, 82);
    {
        PackageServer first;
        first.AddFile("a.bin", a);
        first.AddFile("sub dir/b.bin", b);
        first.Start();
        // The downloader is dropped at once; only the registration it leaves on disk matters. The
        // first server goes away with this block, so a download that still used the old address
        // could not succeed.
        Make(first);  // registered at the first address
    }
    Write(SavePath("a.bin"), a.substr(0, 1000));
    PackageServer moved;
    moved.AddFile("a.bin", a);
    moved.AddFile("sub dir/b.bin", b);
    moved.Start();
    auto d = Make(moved);

    ASSERT_TRUE(d->StartDownload());

    ASSERT_EQ(1u, moved.RequestsFor("a.bin").size());
    EXPECT_EQ("bytes=1000-", moved.RequestsFor("a.bin")[0].range);
    EXPECT_EQ(a, Read(SavePath("a.bin")));
    EXPECT_EQ(b, Read(SavePath("sub dir/b.bin")));
    const GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(id_);
    ASSERT_EQ(2u, record.data.size());
    EXPECT_EQ(moved.FileUrl("a.bin"), record.data[0].url);
    // The record holds addresses in encoded form, while the save path above keeps the blank.
    EXPECT_EQ(moved.FileUrl("sub%20dir/b.bin"), record.data[1].url);
    EXPECT_FALSE(Posted1177());
}

TEST_F(PackageDownloadTest, DroppedConnectionsResumeFromTheBytesReceived) {
    PackageServer server;
    server.AddFile("f.bin", Bytes(kFaultFileSize, 13), Fault::DropMidBody, kFaultFileSize / 2, 1);
    server.Start();
    auto d = Make(server);
    ASSERT_TRUE(d->StartDownload());
    auto requests = server.RequestsFor("f.bin");
    ASSERT_EQ(2u, requests.size());
    // The connection breaks once, after 100000 of 200000 bytes, so the second request has to ask
    // for "bytes=100000-". A smaller offset would mean received bytes were lost before the retry.
    EXPECT_EQ("bytes=" + std::to_string(kFaultFileSize / 2) + "-", requests[1].range);
}

// The download on a thread of its own, with a latch that opens once bytes
// have reached the file.
class RunningDownload {
public:
    // Sets its own callback in place of the one from Make, and does so before the thread starts so
    // that no early report is missed. The exchange lets only the first report with data through,
    // because counting a latch below zero is undefined.
    explicit RunningDownload(std::shared_ptr<Q7FileDownloader> d) : d_(std::move(d)) {
        d_->SetProgressCallback([this](const Q7DownProgressModel& m) {
            if (m.doneBytes > 0 && !flowing_.exchange(true)) dataFlows_.count_down();
        });
        thread_ = std::thread([this] { result_ = d_->StartDownload(); });
    }
    // A failed ASSERT leaves the test early, and destroying a thread that is still joinable would
    // end the whole program.
    ~RunningDownload() { Join(); }
    // Waits without a time limit, so it suits only servers that send some bytes before they hold.
    void WaitForData() { dataFlows_.wait(); }
    // May be called again, as the destructor does: the thread is joined once and the stored result
    // is returned each time.
    bool Join() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    std::shared_ptr<Q7FileDownloader> d_;
    std::atomic<bool> flowing_{false};
    std::latch dataFlows_{1};
    // Needs no atomic: the download thread writes it, and it is read only after the join.
    bool result_ = false;
    std::thread thread_;
};

TEST_F(PackageDownloadTest, PauseAndResumeWhileDataFlowsContinueWithARange) {
    PackageServer server;
    server.AddFile("big.bin", Bytes(2 << 20, 21), Fault::Hold, 256 * 1024);
    server.AddFile("small.bin", Bytes(1000, 22));
    server.Start();
    auto d = Make(server);
    RunningDownload run(d);
    // Both waits are needed. This one ensures there are bytes to resume from, and the next that
    // the transfer is stuck part way and cannot finish before the pause.
    run.WaitForData();
    ASSERT_TRUE(server.WaitForHold());

    EXPECT_TRUE(d->PauseDownload());
    EXPECT_FALSE(d->PauseDownload()) << "already paused";
    EXPECT_TRUE(d->IsPaused());
    EXPECT_TRUE(d->ResumeDownload());
    EXPECT_FALSE(d->ResumeDownload()) << "not paused";
    // Released only after the resume, so pause and resume both act on a transfer whose server is
    // silent.
    server.ReleaseHold();

    EXPECT_TRUE(run.Join());
    EXPECT_EQ(server.Content("big.bin"), Read(SavePath("big.bin")));
    auto requests = server.RequestsFor("big.bin");
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("", requests[0].range);
    // How many bytes were on disk at the pause depends on timing, so only the form of the header
    // and an offset other than zero are checked.
    EXPECT_EQ(0u, requests[1].range.rfind("bytes=", 0));
    EXPECT_NE("bytes=0-", requests[1].range);
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

TEST_F(PackageDownloadTest, CancelEndsTheDownloadWhileTheServerIsSilentAndPostsNothing) {
    for (bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst ? "cancelled while paused" : "cancelled while receiving");
        PackageServer server;
        server.AddFile("big.bin", Bytes(1 << 20, 23), Fault::Hold, 64 * 1024);
        server.Start();
        auto d = Make(server);
        RunningDownload run(d);
        run.WaitForData();
        ASSERT_TRUE(server.WaitForHold());
        if (pausedFirst) {
            EXPECT_TRUE(d->PauseDownload());
        }

        d->CancelDownload();
        // Joined before the server says anything more.
        EXPECT_FALSE(run.Join());

        EXPECT_TRUE(d->IsCancelled());
        // A cancel is the user's own doing, not a failure, so it ends without the message that
        // failures post.
        EXPECT_FALSE(Posted1177());
        EXPECT_TRUE(Exists(RecordPath()));
        EXPECT_TRUE(Exists(SavePath("big.bin"))) << "the partial file is kept";
        EXPECT_FALSE(d->StartDownload()) << "a cancelled downloader stays cancelled";
        // Still one request: neither the cancel after a pause nor the refused second start went
        // back to the server.
        EXPECT_EQ(1u, server.RequestsFor("big.bin").size());
        // The game name and folder derive from the id, so the second round finds no partial file
        // or record from the first.
        id_ += 500;  // a new game for the second round
    }
}

TEST_F(PackageDownloadTest, RecordDeletedDuringTheDownloadStopsItWith1177) {
    PackageServer server;
    server.AddFile("a.bin", Bytes(1 << 20, 31), Fault::Hold, 64 * 1024);
    server.AddFile("b.bin", Bytes(1000, 32));
    server.Start();
    auto d = Make(server);
    RunningDownload run(d);
    run.WaitForData();
    ASSERT_TRUE(server.WaitForHold());

    // The server holds after 64 KiB of 1 MiB, so the record is certain to vanish in mid-file.
    ASSERT_TRUE(std::filesystem::remove(RecordPath()));
    server.ReleaseHold();

    EXPECT_FALSE(run.Join());
    EXPECT_TRUE(Posted1177());
    EXPECT_FALSE(Exists(RecordPath())) << "never written again";
    EXPECT_TRUE(server.RequestsFor("b.bin").empty());
    EXPECT_NE(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

TEST_F(PackageDownloadTest, SaveFileThatCannotBeOpenedFailsWith1177) {
    PackageServer server;
    server.AddFile("a.bin", Bytes(1000, 41));
    server.Start();
    auto d = Make(server);
    std::filesystem::create_directories(SavePath("a.bin"));  // not openable as a file, even by root

    EXPECT_FALSE(d->StartDownload());
    EXPECT_TRUE(Posted1177());
    // The save file is opened before the server is asked, so a path that cannot be opened costs no
    // request.
    EXPECT_TRUE(server.RequestsFor("a.bin").empty());
    EXPECT_NE(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

// Writes are gathered before they reach the file: one that fails later, at
// the flush, still fails the download rather than passing for saved bytes.
TEST_F(PackageDownloadTest, SaveFileWhoseWritesFailFailsWith1177) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A file of 1000 bytes can stay gathered until the final flush, while 3 MiB gives the error a
    // chance to show while data is still arriving.
    for (const size_t size : {size_t{1000}, size_t{3} << 20}) {
        PackageServer server;
        server.AddFile("a.bin", Bytes(size, 43));
        server.Start();
        auto d = Make(server);
        std::filesystem::create_directories(DownloadFolder());
        // Unlike a directory in this place, the device opens normally and fails only on writing,
        // so the open check cannot catch it. The folder must exist before the link can be made in
        // it.
        std::filesystem::create_symlink("/dev/full", SavePath("a.bin"));  // every write: no space left

        EXPECT_FALSE(d->StartDownload()) << size;
        EXPECT_TRUE(Posted1177()) << size;
        EXPECT_NE(Q7_GAME_STATE_DOWNLOADED, EntryState()) << size;
        ++id_;  // a new game for the next size
    }
}

TEST_F(PackageDownloadTest, UnresolvedHostEndsAfterThreeWaitsWithoutData) {
    PackageServer server;
    server.AddFile("a.bin", Bytes(1000, 51));
    server.Start();
    Make(server);
    // The game centre now names a host that does not resolve.
    GameInfo info = Info(server);
    // The .invalid domain is reserved and never resolves. The game was registered with the live
    // server just before, so the file list is already recorded and only its host has to change.
    info.url = "http://package-host.invalid/list";
    auto unresolved = Make(info);
    ASSERT_EQ("http://package-host.invalid/a.bin", Q7DownConfigUtils::GetGameDownInfoModel(id_).data.at(0).url);

    EXPECT_FALSE(unresolved->StartDownload());
    // The counter is shared by all downloaders and reset in the fixture's SetUp, so these three
    // waits belong to this test.
    EXPECT_EQ(3, Q7FileDownloader::HostRetryCount());
    EXPECT_TRUE(Posted1177());
}

// --- a process killed mid-download ------------------------------------------

class KilledProcessTest : public DownloadFixture {
protected:
    // Runs the download in PackageDownloadPeer (this test's program folder,
    // so it shares the registration), waits until bytes have reached its
    // file and the server holds a transfer, then kills it.
    void RunPeerAndKillAtHold(PackageServer& server, bool defaultLimits) {
        const std::string programFolder = CCharacterConversion::GetAnsiFromeUnicode(FileOps::GetCurrentDir());
        // The order must match the peer's argument list. The install root carries the same
        // trailing slash as in Info, so both processes use the same folders.
        std::vector<std::string> args{jov::testing::SiblingProgram("PackageDownloadPeer"), programFolder,
                                      std::to_string(id_), GameName(), server.ListUrl(), root_ + "/"};
        if (defaultLimits) args.push_back("default-limits");
        int out = -1;
        const pid_t pid = jov::testing::SpawnWithOutput(args, &out);
        ASSERT_GT(pid, 0);
        jov::testing::LineReader lines(out);
        std::string line;
        do {
            // An empty line ends the loop too, so a peer that stays silent or exits does not hang
            // the test.
            line = lines.ReadLine(std::chrono::seconds(30));
        } while (!line.empty() && line.rfind("bytes ", 0) != 0);
        // Kept in a variable rather than asserted here, so that the peer is killed and reaped even
        // when something went wrong.
        const bool held = !line.empty() && server.WaitForHold();
        // SIGKILL cannot be caught, so the peer gets no chance to flush its file or update its
        // record.
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        int status = 0;
        // Once the peer is reaped nothing writes to the file any more, and callers can rely on its
        // size.
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status));
        ::close(out);
        ASSERT_TRUE(held) << "the peer reported no data, or the server held nothing";
    }
};

TEST_F(KilledProcessTest, KilledMidDownloadThenStartedAgainResumesToACorrectPackage) {
    PackageServer server;
    const size_t size = 4 << 20;
    server.AddFile("big.bin", Bytes(size, 61), Fault::Hold, 512 * 1024);
    server.AddFile("tail.bin", Bytes(7000, 62));
    server.Start();
    // Registered here, in the program folder the peer shares.
    auto d = Make(server);
    // Bytes have reached the peer's file and the server holds the rest.
    ASSERT_NO_FATAL_FAILURE(RunPeerAndKillAtHold(server, false));
    server.ReleaseHold();
    // Read after the peer's death, this is the exact offset the next start must ask for. It varies
    // from run to run, since data still gathered in the peer's memory is lost.
    const int64_t left = static_cast<int64_t>(std::filesystem::file_size(SavePath("big.bin")));
    ASSERT_GT(left, 0);
    ASSERT_LT(left, static_cast<int64_t>(size));

    auto again = Make(server);
    ASSERT_TRUE(again->StartDownload());
    auto requests = server.RequestsFor("big.bin");
    // One request came from the killed peer and one from the new downloader.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("bytes=" + std::to_string(left) + "-", requests[1].range);
    EXPECT_EQ(server.Content("big.bin"), Read(SavePath("big.bin")));
    EXPECT_EQ(server.Content("tail.bin"), Read(SavePath("tail.bin")));
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

// Many small files with the record written at its usual pace, so that it
// lags behind the files on disk when the process dies: it never counts a
// file as done that is not whole, and the next start fetches no complete
// file again (those on disk past the record are checked from the disk).
TEST_F(KilledProcessTest, KilledAmongManySmallFilesResumesWithoutFetchingAWholeFileAgain) {
    PackageServer server;
    constexpr int kFiles = 40;
    // The peer fetches f0 to f29 whole, stops inside f30, and never gets to f31 to f39.
    constexpr int kHeld = 30;
    const auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
    for (int i = 0; i < kFiles; ++i) {
        if (i == kHeld)
            server.AddFile(name(i), Bytes(96 * 1024, 700 + i), Fault::Hold, 40 * 1024);
        else
            server.AddFile(name(i), Bytes(20 * 1024 + i, 700 + i));
    }
    server.Start();
    Make(server);
    ASSERT_NO_FATAL_FAILURE(RunPeerAndKillAtHold(server, true));
    server.ReleaseHold();

    const GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(id_);
    ASSERT_EQ(static_cast<size_t>(kFiles), record.data.size());
    // The record may lag but never lead. If it says 12, f0 to f11 must be whole, while f12 to f29
    // are whole on disk without being counted.
    ASSERT_LE(record.currentDownIndex, kHeld);
    for (int i = 0; i < record.currentDownIndex; ++i)
        EXPECT_EQ(server.Content(name(i)), Read(SavePath(name(i)))) << "the record counts " << name(i) << " done";
    // May be zero: the peer's first report of data came from an earlier file, and the held file's
    // bytes may not have been flushed.
    const int64_t left = static_cast<int64_t>(std::filesystem::file_size(SavePath(name(kHeld))));
    ASSERT_LT(left, 96 * 1024);

    auto again = Make(server);
    ASSERT_TRUE(again->StartDownload());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(server.Content(name(i)), Read(SavePath(name(i)))) << name(i);
        if (i != kHeld) {
            // Counts both processes together: f0 to f29 were fetched by the peer only, and f31 to
            // f39 by the new downloader only.
            EXPECT_EQ(1u, server.RequestsFor(name(i)).size()) << name(i);
        }
    }
    const auto held = server.RequestsFor(name(kHeld));
    ASSERT_EQ(2u, held.size());
    // With nothing on disk the file is asked for without a Range header, not with "bytes=0-".
    EXPECT_EQ(left > 0 ? "bytes=" + std::to_string(left) + "-" : std::string(), held[1].range);
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, EntryState());
}

}  // namespace
}  // namespace download_test
