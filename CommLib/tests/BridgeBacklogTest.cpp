// A game that never reads its replies cannot grow the client: the bridge
// stops reading from it once too much waits to be written, closes it when
// that lasts (or when deliveries alone pass the cap), and goes on serving
// the other games.
#include "BridgeTestSupport.h"

using namespace bridge_test;
using jov::testing::LogCapture;

namespace {

// A peer on a blocking socket that reads nothing unless told to.
class DeafPeer {
public:
    explicit DeafPeer(int port) : m_socket(m_io) {
        m_socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
        m_socket.set_option(asio::ip::tcp::no_delay(true));
    }
    // Writes `bytes` in chunks until it is done or the bridge closed the
    // connection; returns what was written.
    size_t WriteUntilRefused(const std::string& chunk, size_t bytes) {
        size_t written = 0;
        while (written < bytes) {
            std::error_code error;
            written += asio::write(m_socket, asio::buffer(chunk), error);
            if (error) break;
        }
        return written;
    }
    void Write(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }
    // Reads one TAB-ended frame (the peer reads only when it wants to).
    std::string ReadFrame() {
        size_t tab;
        while ((tab = m_read.find('\t')) == std::string::npos) {
            char chunk[65536];
            const size_t n = m_socket.read_some(asio::buffer(chunk));
            m_read.append(chunk, n);
        }
        std::string frame = m_read.substr(0, tab);
        m_read.erase(0, tab + 1);
        return frame;
    }
    // Reads everything up to the end the bridge makes; returns the count.
    size_t Drain() {
        size_t total = 0;
        char chunk[65536];
        for (;;) {
            std::error_code error;
            const size_t n = m_socket.read_some(asio::buffer(chunk), error);
            total += n;
            if (error) return total;
        }
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::string m_read;
};

}  // namespace

TEST_F(BridgeTest, APeerThatNeverReadsIsStoppedThenClosedWhileOtherGamesAreServed) {
    Q7ServerManager::Timing timing = Q7ServerManager::GetTiming();
    timing.stalledWrite = 200ms;
    Q7ServerManager::SetTimingForTesting(timing);
    Q7ServerManager::ResetForTesting();
    Bridge().SetUiContext(ui_->Hwnd(), nullptr);
    const std::string actionId = StartGame(71);
    auto game = ConnectAndInit(71, actionId);

    // Heartbeats need no key; each is echoed. 64 MiB of them would be 64 MiB
    // of replies; the bridge takes little more than its limit and then
    // nothing, until it closes the connection.
    DeafPeer deaf(Bridge().GetPort());
    std::string chunk;
    for (int i = 0; i < 32 * 1024; ++i) chunk += "h\t";
    size_t written = 0;
    std::thread writer([&] { written = deaf.WriteUntilRefused(chunk, 64u << 20); });

    // Meanwhile the game is served.
    for (int i = 0; i < 3; ++i) {
        game->SendMessage(Message("login_report", actionId));
        EXPECT_EQ(0, ParseJson(game->NextReply())["code"].asInt());
    }
    writer.join();
    EXPECT_LT(written, 32u << 20) << "the bridge kept reading from a peer that reads nothing";
    ASSERT_TRUE(WaitFor([&] { return log_->Contains("bytes unsent for too long"); }));
    game->SendFrame("h");
    EXPECT_EQ("h", game->NextFrame().value_or("<none>"));
}

TEST_F(BridgeTest, AReaderThatCatchesUpIsServedAgain) {
    const std::string actionId = StartGame(72);
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(72));
    DeafPeer slow(Bridge().GetPort());
    slow.Write(Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + actionId + "\"}", key) + "\t");
    EXPECT_EQ(0, ParseJson(Decrypt(slow.ReadFrame(), key).value_or("{}"))["code"].asInt());
    // More than the limit of replies wait; the peer then reads them all and
    // its next message is still answered (reading resumed).
    const std::string big = "{\"big\":\"" + std::string(1 << 20, 'x') + "\"}";
    const int count = static_cast<int>(Q7Session::kWriteLimit / big.size()) + 2;
    for (int i = 0; i < count; ++i) Bridge().deliver(actionId, big, false);
    slow.Write("h\t");
    for (int i = 0; i < count; ++i) ASSERT_EQ(big.size(), slow.ReadFrame().size()) << i;
    EXPECT_EQ("h", slow.ReadFrame());
    slow.Write(Encrypt("{\"action\":\"login_report\",\"action_id\":\"" + actionId + "\",\"login_status\":1}", key) +
               "\t");
    EXPECT_EQ(0, ParseJson(Decrypt(slow.ReadFrame(), key).value_or("{}"))["code"].asInt());
}

TEST_F(BridgeTest, ADeliveryStormToAStuckGameIsBounded) {
    const std::string stuckId = StartGame(73);
    const std::string otherId = StartGame(74);
    const Q7Session::Key key = Q7Session::KeyFromText(KeyText(73));
    DeafPeer stuck(Bridge().GetPort());
    stuck.Write(Encrypt("{\"action\":\"init\",\"version\":1,\"action_id\":\"" + stuckId + "\"}", key) + "\t");
    EXPECT_EQ(0, ParseJson(Decrypt(stuck.ReadFrame(), key).value_or("{}"))["code"].asInt());
    auto other = ConnectAndInit(74, otherId);

    // 200 MiB for a game that reads nothing.
    const std::string kilobyte(1024, 'd');
    size_t refused = 0;
    for (int i = 0; i < 200 * 1024; ++i) {
        if (!Bridge().deliver(stuckId, kilobyte, false)) ++refused;
    }
    ASSERT_TRUE(WaitFor([&] { return log_->Contains("the game reads nothing"); }));
    // What reached the peer is what the bridge held at most, plus the
    // kernel's buffers: far from what was asked for.
    EXPECT_LT(stuck.Drain(), 64u << 20);
    Bridge().deliver(otherId, "fine", false);
    EXPECT_EQ("fine", other->NextFrame().value_or("<none>"));
    (void)refused;
}
