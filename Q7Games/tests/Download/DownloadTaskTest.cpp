// Downloads on the main window's download pool: five run at once and a
// sixth waits; progress tasks of an item that is gone do nothing.
#include "DownloadTestSupport.h"

#include "GameCenter/Q7DownloadTask.h"
#include "GamesMainWindow/WorkerPool.h"

#include <latch>

namespace download_test {
namespace {

class DownloadTaskTest : public DownloadFixture {
protected:
    // Registers game `id_ + n` against its own server.
    std::shared_ptr<Q7FileDownloader> MakeGame(PackageServer& server, int n) {
        GameInfo info = Info(server);
        info.game_id = id_ * 10 + n;
        info.game_name = "Pool" + std::to_string(info.game_id);
        auto d = std::make_shared<Q7FileDownloader>(info, nullptr);
        d->SetLimits(FastLimits());
        return d;
    }
};

TEST_F(DownloadTaskTest, FiveDownloadsRunAtOnceOnThePoolAndASixthWaits) {
    constexpr int kGames = 6;
    std::vector<std::unique_ptr<PackageServer>> servers;
    std::vector<std::shared_ptr<Q7FileDownloader>> downloaders;
    for (int i = 0; i < kGames; ++i) {
        servers.push_back(std::make_unique<PackageServer>());
        servers.back()->AddFile("p.bin", Bytes(300000, 100 + i), PackageServer::Fault::Hold, 1000);
        servers.back()->Start();
        downloaders.push_back(MakeGame(*servers.back(), i));
    }
    Browser::WorkerPool pool(Browser::CClientGameView::kWorkerThreads);
    std::latch ended(kGames);
    std::atomic<int> complete{0};
    auto token = std::make_shared<char>(0);
    for (auto& d : downloaders) {
        ASSERT_TRUE(Q7DownloadTask::Queue(
            pool, d, [](std::function<void()>) {}, token, [](int32_t, const Q7DownProgressModel&) {},
            [&](int32_t, bool ok) {
                if (ok) ++complete;
                ended.count_down();
            }));
    }
    // The pool takes tasks in order: the first five hold a request each at
    // their servers, and no thread is left for the sixth.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(servers[i]->WaitForHold()) << i;
    EXPECT_EQ(0, servers[5]->FileRequestsStarted());

    for (auto& s : servers) s->ReleaseHold();
    ended.wait();
    EXPECT_EQ(kGames, complete.load());
    pool.Shutdown();
}

TEST_F(DownloadTaskTest, WindowShutdownCancelsRunningDownloadsAndJoinsWithoutWaitingForServers) {
    constexpr int kGames = 6;
    std::vector<std::unique_ptr<PackageServer>> servers;
    std::vector<std::unique_ptr<Q7PackageDownload>> table;  // the window's download table
    std::atomic<int> ended{0};
    std::atomic<int> complete{0};
    Browser::WorkerPool pool(Browser::CClientGameView::kWorkerThreads);
    for (int i = 0; i < kGames; ++i) {
        servers.push_back(std::make_unique<PackageServer>());
        servers.back()->AddFile("p.bin", Bytes(300000, 200 + i), PackageServer::Fault::Hold, 1000);
        servers.back()->Start();
        auto d = MakeGame(*servers.back(), i);
        table.push_back(std::make_unique<Q7PackageDownload>(d));
        ASSERT_TRUE(Q7DownloadTask::Queue(
            pool, d, [](std::function<void()>) {}, table.back()->ItemToken(),
            [](int32_t, const Q7DownProgressModel&) {}, [&](int32_t, bool ok) {
                ++ended;
                if (ok) ++complete;
            }));
    }
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(servers[i]->WaitForHold()) << i;

    // As the window closes: pause and cancel each, join the pool, then
    // delete the downloads. The servers still hold every request.
    for (auto& download : table) {
        download->PauseDownload();
        download->CancelDownload();
    }
    pool.Shutdown();
    table.clear();

    // The sixth may have been taken up (and cancelled) before the queue was
    // dropped; none finished a package.
    EXPECT_GE(ended.load(), 5);
    EXPECT_EQ(0, complete.load());
}

TEST_F(DownloadTaskTest, ProgressTasksOfAnItemThatIsGoneDoNothingAndCarryTheirGameId) {
    PackageServer server;
    server.AddFile("p.bin", Bytes(400000, 7));
    server.Start();
    auto downloader = MakeGame(server, 1);
    const int32_t gameId = downloader->GetGameId();
    auto download = std::make_unique<Q7PackageDownload>(downloader);

    std::mutex mutex;
    std::vector<std::function<void()>> uiTasks;  // what the UI thread would run
    std::vector<std::pair<int32_t, double>> shown;
    std::latch ended(1);
    Browser::WorkerPool pool(1);
    ASSERT_TRUE(Q7DownloadTask::Queue(
        pool, downloader,
        [&](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            uiTasks.push_back(std::move(task));
        },
        download->ItemToken(), [&](int32_t id, const Q7DownProgressModel& m) { shown.emplace_back(id, m.progress); },
        [&](int32_t, bool) { ended.count_down(); }));
    ended.wait();
    pool.Shutdown();

    ASSERT_GE(uiTasks.size(), 2u);
    uiTasks.front()();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(gameId, shown[0].first);
    // The item and its download are removed: later tasks change nothing.
    download.reset();
    for (size_t i = 1; i < uiTasks.size(); ++i) uiTasks[i]();
    EXPECT_EQ(1u, shown.size());
    EXPECT_TRUE(downloader->IsCancelled());
}

}  // namespace
}  // namespace download_test
