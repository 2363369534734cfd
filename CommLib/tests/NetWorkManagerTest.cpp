// The log channel's client against a loopback log server: what goes on the
// wire (heartbeats, packet texts, never mixed), what the observers get, the
// channel's failures, and stopping while packets are delivered.
#include "CNetWorkManager.h"

#include "CLogger.h"
#include "CObserverBase.h"
#include "CPacket.h"
#include "LogCapture.h"
#include "LogServerSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using jov::testing::LogCapture;
using jov::testing::LogServerSink;
using jov::testing::PendingConnectListener;
using namespace std::chrono_literals;

namespace {

const char* const kHost = "127.0.0.1";

class Observer : public CObserverBase {
public:
    void Process(CPacket* packet) override {
        std::string text;
        packet->ReadFromJson(text);
        std::string a;
        packet->GetBodyKey("a", a);
        {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(text);
            m_values.push_back(a);
            if (m_closed) ++m_late;
        }
        m_changed.notify_all();
        if (m_onProcess) m_onProcess();
    }

    size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_texts.size();
    }
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_texts.size() >= count; });
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::vector<std::string> Values() {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    void MarkClosed() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    int Late() {
        std::lock_guard lock(m_mutex);
        return m_late;
    }
    // Runs inside Process, on the reader thread.
    std::function<void()> m_onProcess;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_values;
    bool m_closed = false;
    int m_late = 0;
};

// A packet whose text is `length` bytes before its line feed.
CPacket PacketOfLength(size_t length, char fill = 'p') {
    CPacket packet;
    // {"body":{"a":"..."},"head":null} is 29 bytes around the value.
    packet.AddBodyKey("a", std::string(length - 29, fill));
    return packet;
}

std::string TextOf(CPacket& packet) {
    std::string text;
    packet.ReadFromJson(text);
    return text;
}

std::vector<std::string> Lines(const std::string& stream) {
    std::vector<std::string> lines;
    std::istringstream in(stream);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Packet `n`, told apart from every other by its value.
CPacket NumberedPacket(size_t n) {
    CPacket packet;
    packet.AddBodyKey("a", "packet-" + std::to_string(n) + "-" + std::string(20 + n % 13, 'n'));
    return packet;
}

// How often each line arrived, over every connection. Each line is a
// heartbeat or one of `known`; a connection may end in a cut-off packet
// only when it is not the last one (a link that was dropped).
std::map<std::string, int> CountLines(const LogServerSink::Snapshot& seen, const std::vector<std::string>& known) {
    std::map<std::string, int> counts;
    for (size_t c = 0; c < seen.received.size(); ++c) {
        SCOPED_TRACE("connection " + std::to_string(c));
        const std::string& stream = seen.received[c];
        size_t at = 0;
        while (at < stream.size()) {
            const size_t end = stream.find('\n', at);
            if (end == std::string::npos) {
                EXPECT_LT(c + 1, seen.received.size()) << "cut-off packet on the last link";
                break;
            }
            const std::string line = stream.substr(at, end + 1 - at);
            const bool isKnown = line == "1\n" || std::find(known.begin(), known.end(), line) != known.end();
            EXPECT_TRUE(isKnown) << "corrupt line of " << line.size() << " bytes at " << at;
            if (!isKnown) break;
            ++counts[line];
            at = end + 1;
        }
    }
    return counts;
}

// Heartbeats that arrived as lines of their own on `stream`.
size_t Heartbeats(const std::string& stream) {
    size_t count = 0;
    for (const std::string& line : Lines(stream)) count += line == "1";
    return count;
}

// True once a connection accepted after connection `last` got a heartbeat.
// (Reconnecting may open and drop a connection or two on the way.)
bool HeartbeatAfter(const LogServerSink& sink, size_t last) {
    return sink.WaitUntil([last](const LogServerSink::Snapshot& s) {
        for (size_t i = last + 1; i < s.received.size(); ++i) {
            if (s.received[i].compare(0, 2, "1\n") == 0) return true;
        }
        return false;
    });
}

class NetWorkManager : public ::testing::Test {
protected:
    void SetUp() override { sink_.Start(); }

    // Fast heartbeat and short waits unless a test wants the channel's own.
    std::unique_ptr<CNetWorkManager> Make(DWORD heartbeat = 60000, DWORD connectWait = 1000, DWORD writeWait = 300) {
        auto manager = std::make_unique<CNetWorkManager>(heartbeat, connectWait, writeWait);
        EXPECT_EQ(1, manager->Initialize());
        return manager;
    }
    std::unique_ptr<CNetWorkManager> Make(const NetWorkChannelOptions& options) {
        auto manager = std::make_unique<CNetWorkManager>(options);
        EXPECT_EQ(1, manager->Initialize());
        return manager;
    }
    // Short back-off steps, so that outages play out in a fraction of a second.
    static NetWorkChannelOptions Quick() {
        NetWorkChannelOptions options;
        options.connectWait = 1000;
        options.writeWait = 300;
        options.backoffFirst = 10;
        options.backoffMost = 80;
        options.stableAfter = 500;
        return options;
    }

    LogServerSink sink_;
};

TEST_F(NetWorkManager, RefusesBadStartsAndCreatesNothing) {
    auto manager = Make();
    struct Case {
        const char* name;
        const char* address;
        unsigned short port;
    };
    const Case cases[] = {
        {"null address", nullptr, sink_.Port()},
        {"empty address", "", sink_.Port()},
        {"port 0", kHost, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, manager->StartNetWork(2, c.address, c.port)) << c.name;
    }
    EXPECT_EQ(0u, sink_.Connections());
    // Nothing was entered for id 2: it can still be started.
    EXPECT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    // A second start of the same id changes nothing.
    EXPECT_EQ(0, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    EXPECT_EQ(1u, sink_.Connections());
    manager->Close();
}

TEST_F(NetWorkManager, HeartbeatAtOnceAndThenEveryPeriod) {
    auto manager = Make(/*heartbeat=*/20);
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 8));
    manager->Close();
    const std::string received = sink_.Received(0);
    ASSERT_EQ(0u, received.size() % 2);
    for (size_t i = 0; i < received.size(); i += 2) EXPECT_EQ("1\n", received.substr(i, 2)) << i;
}

TEST_F(NetWorkManager, PacketGoesOutAsItsExactText) {
    auto manager = Make();  // one heartbeat only
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    CPacket packet = PacketOfLength(40);
    const std::string text = TextOf(packet);
    ASSERT_EQ(41u, text.size());
    EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2 + 41));
    EXPECT_EQ("1\n" + text, sink_.Received(0));
    // Ids never started, and no packet at all.
    EXPECT_EQ(0, manager->SendPacket(&packet, 1));
    EXPECT_EQ(0, manager->SendPacket(nullptr, 2));
    manager->Close();
    EXPECT_EQ(0, manager->SendPacket(&packet, 2));
}

TEST_F(NetWorkManager, HeartbeatsNeverFallInsideAPacket) {
    NetWorkChannelOptions options = Quick();
    options.heartbeatPeriod = 1;
    options.queueBytes = 64u << 20;  // every packet fits: none is dropped
    auto manager = Make(options);
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    CPacket small = PacketOfLength(100, 's');
    CPacket large = PacketOfLength(200000, 'L');
    const std::string smallText = TextOf(small);
    const std::string largeText = TextOf(large);
    auto send = [&](CPacket* packet, int count) {
        for (int i = 0; i < count; ++i) EXPECT_EQ(1, manager->SendPacket(packet, 2));
    };
    std::thread a(send, &small, 200);
    std::thread b(send, &large, 20);
    a.join();
    b.join();
    const size_t expected = 200 * smallText.size() + 20 * largeText.size();
    ASSERT_TRUE(sink_.WaitUntil([&](const auto& s) { return !s.received.empty() && s.received[0].size() >= expected; }));
    manager->Close();
    int smallSeen = 0, largeSeen = 0;
    for (const std::string& line : Lines(sink_.Received(0))) {
        if (line + "\n" == smallText) ++smallSeen;
        else if (line + "\n" == largeText) ++largeSeen;
        else ASSERT_EQ("1", line.substr(0, 40));
    }
    EXPECT_EQ(200, smallSeen);
    EXPECT_EQ(20, largeSeen);
}

TEST_F(NetWorkManager, ObserversOfTheServerGetEachPacket) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    Observer first, twice, otherId;
    manager->AttachModule(&first, 2);
    manager->AttachModule(&twice, 2);
    manager->AttachModule(&twice, 2);
    manager->AttachModule(&otherId, 1);  // id 1 is never started
    ASSERT_TRUE(sink_.WaitForConnections(1));

    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(twice.WaitForCount(2));
    ASSERT_TRUE(first.WaitForCount(1));
    EXPECT_EQ(std::vector<std::string>{"1"}, first.Values());
    EXPECT_EQ((std::vector<std::string>{"1", "1"}), twice.Values());

    // One detach removes one of the two entries.
    manager->DetachModule(&twice, 2);
    manager->DetachModule(&otherId, 2);  // not there: nothing
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(first.WaitForCount(2));
    ASSERT_TRUE(twice.WaitForCount(3));
    manager->Close();
    EXPECT_EQ((std::vector<std::string>{"1", "1", "2"}), twice.Values());
    EXPECT_EQ(0u, otherId.Count());
}

TEST_F(NetWorkManager, GarbageAndHalfPacketsReachObserversAsEmptyPackets) {
    auto manager = Make(/*heartbeat=*/20, /*connectWait=*/300);
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    Observer observer;
    manager->AttachModule(&observer, 2);
    ASSERT_TRUE(sink_.WaitForConnections(1));
    const std::string empty = "{\"body\":null,\"head\":null}\n";

    ASSERT_TRUE(sink_.SendToClient(0, std::string("\xff\x00garbage]]", 11)));
    ASSERT_TRUE(observer.WaitForCount(1));
    EXPECT_EQ(empty, observer.Texts()[0]);

    // Half a packet, then the server goes away: the half is no packet, and
    // the client connects again.
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a")"));
    ASSERT_TRUE(observer.WaitForCount(2));
    sink_.CloseConnection(0);
    EXPECT_EQ(empty, observer.Texts()[1]);
    ASSERT_TRUE(HeartbeatAfter(sink_, 0));
    manager->Close();
}

// Every block a server sends is one packet; a block that is no object is
// logged as such. A server that sends such blocks without end must not
// fill the disk: the log grows by a few lines and their count.
TEST_F(NetWorkManager, GarbageFromTheServerAddsOnlyAFewLinesToTheLog) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    Observer observer;
    manager->AttachModule(&observer, 2);
    ASSERT_TRUE(sink_.WaitForConnections(1));
    CLogger::get()->flush();
    const std::string path = CLogger::getFilePath("sys");
    ASSERT_FALSE(path.empty());
    // (Not made yet when nothing was logged to it in this process.)
    auto sizeOf = [](const std::string& file) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return error ? std::uintmax_t{0} : size;
    };
    const auto before = sizeOf(path);
    constexpr size_t kBlocks = 5000;
    for (size_t i = 0; i < kBlocks; ++i) {
        // One block at a time, so that each is parsed (and refused) alone.
        ASSERT_TRUE(sink_.SendToClient(0, "1\n"));
        ASSERT_TRUE(observer.WaitForCount(i + 1));
    }
    manager->Close();
    CLogger::get()->flush();
    const auto after = sizeOf(path);
    // (A file that reached its cap meanwhile started anew.)
    EXPECT_LT(after >= before ? after - before : after, 8u * 1024u);
}

TEST_F(NetWorkManager, ReconnectsAfterTheServerRestartsAndSendsWhatWaited) {
    auto manager = Make(Quick());
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    sink_.Stop();
    ASSERT_TRUE(sink_.WaitForClosed(0));
    // Sent while the server is away: it waits in the queue.
    CPacket waiting = PacketOfLength(50, 'x');
    EXPECT_EQ(1, manager->SendPacket(&waiting, 2));
    sink_.Start();
    // The channel finds the server again by itself; the packet follows the
    // heartbeat on the new link.
    ASSERT_TRUE(sink_.WaitUntil([&](const auto& s) {
        for (size_t i = 1; i < s.received.size(); ++i) {
            if (s.received[i].find(TextOf(waiting)) != std::string::npos) return true;
        }
        return false;
    }));
    CPacket packet = PacketOfLength(60, 'y');
    EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    ASSERT_TRUE(sink_.WaitUntil([&](const auto& s) {
        return s.received.back().find(TextOf(packet)) != std::string::npos;
    }));
    EXPECT_EQ(0u, manager->GetDroppedPackets(2));
    manager->Close();
}

// After the server closes the link the channel connects again by itself; a
// packet sent then goes out on the new link, after its heartbeat, without
// opening another connection.
TEST_F(NetWorkManager, PacketAfterTheServerClosedGoesOutOnTheReconnectedLink) {
    auto manager = Make(Quick());
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    sink_.CloseConnection(0);
    ASSERT_TRUE(sink_.WaitForBytes(1, 2));

    CPacket packet = PacketOfLength(40);
    const std::string text = TextOf(packet);
    EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    ASSERT_TRUE(sink_.WaitForBytes(1, 2 + text.size()));
    EXPECT_EQ("1\n" + text, sink_.Received(1));
    EXPECT_EQ(2u, sink_.Connections());
    manager->Close();
}

// A server that is still listening but closes every connection at once,
// then behaves again: while it is away the channel reconnects at the pace
// of its back-off, not in a storm, and once it is back every packet sent
// reaches it.
TEST_F(NetWorkManager, RecoversFromAServerThatClosesAtOnceWithoutAReconnectStorm) {
    NetWorkChannelOptions options = Quick();
    options.backoffFirst = 20;
    options.backoffMost = 160;
    auto manager = Make(options);
    sink_.SetCloseOnAccept(true);
    const auto start = std::chrono::steady_clock::now();
    manager->StartNetWork(2, kHost, sink_.Port());  // connects, then loses the link
    CPacket during = PacketOfLength(45, 'd');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1, manager->SendPacket(&during, 2));
    ASSERT_TRUE(sink_.WaitForConnections(8));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 20, 40, 80, then 160 ms between attempts: however slow the machine,
    // no more connections than that pacing allows in the time that passed.
    EXPECT_LE(static_cast<long long>(sink_.Connections()), 4 + elapsed / 160) << elapsed << " ms";
    EXPECT_EQ(static_cast<uint64_t>(sink_.Connections()), manager->GetConnectAttempts(2));

    sink_.SetCloseOnAccept(false);
    const size_t away = sink_.Connections();
    // The channel reconnects by itself within its back-off: its heartbeat
    // shows on a connection the server kept.
    ASSERT_TRUE(HeartbeatAfter(sink_, away - 1));
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        CPacket after = PacketOfLength(41 + i, static_cast<char>('a' + i));
        texts.push_back(TextOf(after));
        EXPECT_EQ(1, manager->SendPacket(&after, 2));
    }
    std::string expected;
    for (const std::string& text : texts) expected += text;
    ASSERT_TRUE(sink_.WaitUntil([&](const auto& s) { return s.received.back().find(expected) != std::string::npos; }));
    EXPECT_TRUE(sink_.Take().open.back());
    manager->Close();
}

// A server that closes every link 50 ms after accepting it, for ten
// seconds (reading every other link until then, and nothing of the
// others), then a good one. Whatever the channel wrote on a link the server
// then closed without reading goes out again on a later link: every packet
// arrives at least once, none corrupt, and the log's count of dropped
// packets is the true one (none).
TEST_F(NetWorkManager, EveryPacketArrivesThroughAServerThatKeepsClosingTheLink) {
    NetWorkChannelOptions options = Quick();
    // Past stableAfter: a link's second heartbeat shows that the end of the
    // outage has been logged.
    options.heartbeatPeriod = 600;
    LogCapture log(CLogger::get());
    sink_.SetCloseAfter(50);
    auto manager = Make(options);
    manager->StartNetWork(2, kHost, sink_.Port());
    std::vector<std::string> texts;
    auto send = [&] {
        CPacket packet = NumberedPacket(texts.size());
        texts.push_back(TextOf(packet));
        EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    };
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (size_t link = 0; std::chrono::steady_clock::now() < end; ++link) {
        // Some as a link comes up, some as the server closes it.
        ASSERT_TRUE(sink_.WaitForConnections(link + 1));
        send();
        send();
        ASSERT_TRUE(sink_.WaitForClosed(link));
        sink_.SetReading(link % 2 == 1);
        send();
        send();
    }
    sink_.SetCloseAfter(0);
    sink_.SetReading(true);
    ASSERT_TRUE(sink_.WaitUntil([&](const LogServerSink::Snapshot& s) {
        if (!s.open.back() || Heartbeats(s.received.back()) < 2) return false;
        std::string all;
        for (const std::string& stream : s.received) all += stream;
        for (const std::string& text : texts) {
            if (all.find(text) == std::string::npos) return false;
        }
        return true;
    }, 30000));
    EXPECT_EQ(0u, manager->GetDroppedPackets(2));
    manager->Close();

    const std::map<std::string, int> counts = CountLines(sink_.Take(), texts);
    size_t missing = 0;
    for (const std::string& text : texts) missing += counts.count(text) == 0;
    EXPECT_EQ(0u, missing) << "of " << texts.size();
    const std::vector<std::string> over = log.Matching("reached again after");
    ASSERT_FALSE(over.empty());
    EXPECT_THAT(over.back(), ::testing::HasSubstr("; 0 packets dropped meanwhile"));
}

// The backlog's bound covers the packets written and not yet safe too. A
// server that closes every link at once never lets one become safe: past
// the bound the oldest are given up, and exactly those are counted and
// logged as dropped; the rest arrive once the server behaves.
TEST_F(NetWorkManager, PacketsGivenUpPastTheBoundAreTheOnesCountedAsDropped) {
    NetWorkChannelOptions options = Quick();
    options.queuePackets = 10;
    options.heartbeatPeriod = 600;
    LogCapture log(CLogger::get());
    sink_.SetCloseOnAccept(true);
    auto manager = Make(options);
    manager->StartNetWork(2, kHost, sink_.Port());
    ASSERT_TRUE(sink_.WaitForConnections(1));
    std::vector<std::string> texts;
    for (size_t n = 0; n < 50; ++n) {
        CPacket packet = NumberedPacket(n);
        texts.push_back(TextOf(packet));
        EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    }
    // The channel takes the backlog through a few more closed links.
    ASSERT_TRUE(sink_.WaitForConnections(sink_.Connections() + 3));
    sink_.SetCloseOnAccept(false);
    const std::vector<std::string> kept(texts.end() - 10, texts.end());
    std::string expected = "1\n";
    for (const std::string& text : kept) expected += text;
    ASSERT_TRUE(sink_.WaitUntil([&](const LogServerSink::Snapshot& s) {
        return s.open.back() && s.received.back().rfind(expected, 0) == 0 && Heartbeats(s.received.back()) >= 2;
    }));
    EXPECT_EQ(40u, manager->GetDroppedPackets(2));
    manager->Close();

    const std::map<std::string, int> counts = CountLines(sink_.Take(), texts);
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(n >= 40 ? 1 : 0, counts.count(texts[n])) << "packet " << n;
    // A link the server closed while it was being told to stop closing is
    // one more outage, with nothing dropped: the outages' counts add up.
    const std::vector<std::string> over = log.Matching("reached again after");
    ASSERT_FALSE(over.empty());
    size_t dropped = 0;
    for (const std::string& line : over) {
        const size_t at = line.rfind("; ");
        ASSERT_NE(std::string::npos, at) << line;
        dropped += std::stoul(line.substr(at + 2));
    }
    EXPECT_EQ(40u, dropped);
}

// The rule on both sides of the grace: a packet the link carried for the
// grace is not sent again when the server later closes the link; one the
// server closed the link on sooner goes out again, first on the next link.
TEST_F(NetWorkManager, OnlyPacketsWrittenWithinTheGraceBeforeALossAreSentAgain) {
    struct Case {
        const char* name;
        DWORD grace;
        bool sentAgain;
    };
    for (const Case& c : {Case{"carried past the grace", 50, false}, Case{"lost within the grace", 600000, true}}) {
        SCOPED_TRACE(c.name);
        LogServerSink sink;
        sink.Start();
        NetWorkChannelOptions options = Quick();
        options.deliveryGrace = c.grace;
        // The next heartbeat comes after the grace of the short case.
        options.heartbeatPeriod = 300;
        auto manager = Make(options);
        ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink.Port()));
        ASSERT_TRUE(sink.WaitForBytes(0, 2));
        CPacket packet = NumberedPacket(1);
        const std::string text = TextOf(packet);
        EXPECT_EQ(1, manager->SendPacket(&packet, 2));
        // The channel looks at what the grace released before each heartbeat.
        ASSERT_TRUE(sink.WaitForBytes(0, 2 + text.size() + 2));
        EXPECT_EQ("1\n" + text + "1\n", sink.Received(0));
        sink.CloseConnection(0);
        CPacket next = NumberedPacket(2);
        EXPECT_EQ(1, manager->SendPacket(&next, 2));
        const std::string expected = "1\n" + std::string(c.sentAgain ? text : "") + TextOf(next);
        ASSERT_TRUE(sink.WaitUntil([&](const LogServerSink::Snapshot& s) {
            return s.received.size() >= 2 && s.received[1].size() >= expected.size();
        }));
        EXPECT_EQ(expected, sink.Received(1).substr(0, expected.size()));
        manager->Close();
    }
}

// The caller never waits for the network: a server whose handshake never
// completes holds the channel thread in a connect for as long as the
// connect wait (ten minutes here), yet StartNetWork returns after its start
// wait and every SendPacket at once, the oldest packets giving way when the
// queue is full. A send that waited would hang this test.
TEST_F(NetWorkManager, CallersNeverWaitForAServerThatDoesNotAnswer) {
    PendingConnectListener unreachable;
    NetWorkChannelOptions options = Quick();
    options.connectWait = 600000;
    options.startWait = 20;
    options.queuePackets = 4;
    auto manager = Make(options);
    EXPECT_EQ(0, manager->StartNetWork(2, kHost, unreachable.Port()));
    CPacket packet = PacketOfLength(40);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    EXPECT_EQ(6u, manager->GetDroppedPackets(2));
    EXPECT_EQ(0, manager->StartNetWork(2, kHost, sink_.Port()));
    Observer observer;
    manager->AttachModule(&observer, 2);
    manager->DetachModule(&observer, 2);
    // Close wakes the connect in progress.
    manager->Close();
    EXPECT_EQ(0u, sink_.Connections());
    EXPECT_EQ(0, manager->SendPacket(&packet, 2));
}

TEST_F(NetWorkManager, AddressThatIsNoIPv4AddressIsRefusedAtOnce) {
    auto manager = Make(60000, 3000, 3000);
    const std::string tooLong(1000, '1');
    // Only four decimal parts: inet_addr's octal, hex and short forms and
    // text after a blank are refused too (most of these mean 127.0.0.1).
    const char* const addresses[] = {"127.000.000.0001", tooLong.c_str(), "localhost",   "300.1.1.1",
                                     "1.2.3.4x",         "127.000.000.001", "0177.0.0.1", "0x7f.0.0.1",
                                     "127.1",            "127.0.0.1 x",     "010.001.001.010"};
    int id = 10;
    for (const char* address : addresses) EXPECT_EQ(0, manager->StartNetWork(id++, address, sink_.Port())) << address;
    // Those ids stay in use without a connection: nothing is queued for them.
    CPacket packet = PacketOfLength(40);
    EXPECT_EQ(0, manager->SendPacket(&packet, 10));
    EXPECT_EQ(nullptr, manager->CreateConnection(std::string(16, '1').c_str(), sink_.Port(), nullptr));
    EXPECT_EQ(0u, sink_.Connections());
    manager->Close();
}

// A server that stops reading: a packet the channel could write only in
// part costs that link (the rest never follows on it, and nothing else
// does), and goes out whole on the next. Whatever the server reads is
// whole packets, apart from the cut-off end of a link that was dropped.
TEST_F(NetWorkManager, StalledServerNeverMakesTheNextPacketArriveCorrupt) {
    LogServerSink slow(LogServerSink::Options{.receiveBuffer = 4096, .greeting = {}});
    slow.Start();
    slow.SetReading(false);
    NetWorkChannelOptions options = Quick();
    options.writeWait = 100;
    options.queueBytes = 64u << 20;
    auto manager = Make(options);
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, slow.Port()));
    std::vector<std::string> texts;
    // More than the socket buffers of both sides hold (4 MB at most for the
    // sender).
    for (int i = 0; i < 40; ++i) {
        CPacket packet = PacketOfLength(256 << 10, static_cast<char>('A' + i));
        texts.push_back(TextOf(packet));
        EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    }
    // The socket buffers fill up, a packet goes out in part, and the link
    // is dropped: the channel is on its second connection.
    ASSERT_TRUE(slow.WaitForConnections(2));
    slow.SetReading(true);
    CPacket last = PacketOfLength(60, 'z');
    EXPECT_EQ(1, manager->SendPacket(&last, 2));
    ASSERT_TRUE(slow.WaitUntil([&](const auto& s) {
        return s.received.back().find(TextOf(last)) != std::string::npos;
    }, 30000));
    EXPECT_EQ(0u, manager->GetDroppedPackets(2));
    manager->Close();
    texts.push_back(TextOf(last));
    // Whole known lines only; a cut-off end only on a link that was dropped,
    // never on the one that is still up.
    CountLines(slow.Take(), texts);
}

TEST_F(NetWorkManager, CloseStopsDeliveryEvenWhileObserversCallBack) {
    // The channel's own waits: Close must not sit any of them out.
    auto manager = Make(60000, 3000, 3000);
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    Observer observer, other;
    CNetWorkManager* raw = manager.get();
    // An observer that uses the manager from inside Process: send, attach,
    // detach. None of it may deadlock against Close.
    observer.m_onProcess = [&] {
        CPacket echo = PacketOfLength(40, 'e');
        raw->SendPacket(&echo, 2);
        raw->AttachModule(&other, 2);
        raw->DetachModule(&other, 2);
    };
    manager->AttachModule(&observer, 2);
    ASSERT_TRUE(sink_.WaitForConnections(1));
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding && sink_.SendToClient(0, R"({"head":{},"body":{"a":"f"}})")) {
        }
    });
    ASSERT_TRUE(observer.WaitForCount(20));

    auto closing = std::async(std::launch::async, [&] {
        manager->Close();
        observer.MarkClosed();
    });
    if (closing.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "Close deadlocked against a delivery";
        std::_Exit(1);
    }
    closing.get();
    flooding = false;
    flood.join();
    EXPECT_EQ(0, observer.Late());
    EXPECT_EQ(0u, other.Count());
}

// What the updater does with its copy: stop the servers only. The links
// close, the ids are forgotten, and sockets still work for a new start.
// An observer that another observer detaches inside Process is not called
// in that delivery any more: its owner may delete it right away.
TEST_F(NetWorkManager, ObserverDetachedByAnotherInsideProcessIsNotCalled) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    CNetWorkManager* raw = manager.get();
    Observer first, second;
    first.m_onProcess = [&] { raw->DetachModule(&second, 2); };
    manager->AttachModule(&first, 2);
    manager->AttachModule(&second, 2);
    ASSERT_TRUE(sink_.WaitForConnections(1));
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(first.WaitForCount(1));
    // Deliveries run one after the other: once the second one reached the
    // first observer, the first delivery is over.
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(first.WaitForCount(2));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), first.Values());
    EXPECT_EQ(0u, second.Count());
    manager->Close();
}

// A Close that starts while a delivery runs must not hide the server from
// the observers still being called: their detach has to reach the list, or
// the detached observer is called after DetachModule returned.
TEST_F(NetWorkManager, DetachInsideProcessWhileClosingStillTakesEffect) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    CNetWorkManager* raw = manager.get();
    Observer first, second;
    std::promise<void> closed;
    std::future<void> closedDone = closed.get_future();
    std::thread closer;
    bool once = false;
    first.m_onProcess = [&] {
        if (std::exchange(once, true)) return;
        closer = std::thread([&] {
            raw->Close();
            closed.set_value();
        });
        // Give Close every chance to get as far as it can while this
        // delivery runs: the server's id drops out of sends once the
        // manager has let go of it. Not getting there is the right case.
        CPacket probe = PacketOfLength(40, 'q');
        auto until = std::chrono::steady_clock::now() + 1500ms;
        while (raw->SendPacket(&probe, 2) == 1 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        raw->DetachModule(&second, 2);
    };
    manager->AttachModule(&first, 2);
    manager->AttachModule(&second, 2);
    ASSERT_TRUE(sink_.WaitForConnections(1));
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    if (closedDone.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "Close deadlocked against a delivery";
        std::_Exit(1);
    }
    // Close waited for the delivery, which started the closer.
    closer.join();
    EXPECT_EQ(1u, first.Count());
    EXPECT_EQ(0u, second.Count());
}

// Stopping the manager from inside Process, on the reader thread, would
// destroy the client and its connection under the running reader: it is
// refused (an error is logged), and the channel goes on working.
TEST_F(NetWorkManager, CloseAndStopServersFromInsideProcessAreRefused) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    CNetWorkManager* raw = manager.get();
    Observer observer;
    observer.m_onProcess = [&] {
        raw->StopServers();
        raw->Close();
    };
    manager->AttachModule(&observer, 2);
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(observer.WaitForCount(1));
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(observer.WaitForCount(2));
    // Server 2 is still known, on its first link, and sockets still work.
    CPacket packet = PacketOfLength(40);
    EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2 + 41));
    EXPECT_EQ("1\n" + TextOf(packet), sink_.Received(0));
    EXPECT_EQ(1u, sink_.Connections());
    EXPECT_EQ(0, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_EQ(1, manager->StartNetWork(3, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(1, 2));
    // A Close from an ordinary thread still stops everything.
    manager->Close();
    EXPECT_TRUE(sink_.WaitForClosed(0));
    EXPECT_TRUE(sink_.WaitForClosed(1));
}

TEST_F(NetWorkManager, StopServersForgetsTheServersButKeepsSockets) {
    auto manager = Make();
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));
    manager->StopServers();
    ASSERT_TRUE(sink_.WaitForClosed(0));
    CPacket packet = PacketOfLength(40);
    EXPECT_EQ(0, manager->SendPacket(&packet, 2));

    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink_.Port()));
    ASSERT_TRUE(sink_.WaitForBytes(1, 2));
    EXPECT_EQ(1, manager->SendPacket(&packet, 2));
    ASSERT_TRUE(sink_.WaitForBytes(1, 2 + 41));
    EXPECT_EQ("1\n" + TextOf(packet), sink_.Received(1));
    manager->Close();
}

TEST(NetWorkManagerLife, StartSendWorkThreadAndDeleteWithoutClose) {
    LogServerSink sink;
    sink.Start();
    auto* manager = new CNetWorkManager(20, 1000, 300);
    ASSERT_EQ(1, manager->Initialize());
    EXPECT_EQ(1, manager->StartSendWorkThread());
    ASSERT_EQ(1, manager->StartNetWork(2, kHost, sink.Port()));
    ASSERT_TRUE(sink.WaitForBytes(0, 2));
    // Deleting without Close still stops the threads first.
    delete manager;
    ASSERT_TRUE(sink.WaitForClosed(0));
}

}  // namespace
