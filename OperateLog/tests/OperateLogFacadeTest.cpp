// The operation-log facade against a loopback log server: the channel it
// opens from "JOVCConfig.fig", the failure it writes to the file log, its
// place among the observers of server 2 and the reports it sends.
#include "CUserOperateLogFacade.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CNetWorkManager.h"
#include "CPacket.h"
#include "CVYLConfig.h"
#include "FileOps.h"
#include "FacadeTestSupport.h"
#include "LogServerSink.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

using jov::testing::LogServerSink;
using namespace std::chrono_literals;

namespace {

using jov::testing::TestRegistry;
using CountingFacade = jov::testing::CountingFacade<CUserOperateLogFacade>;

std::string Config(const std::string& logServer) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n"
           "\t<Version Value=\"1.1.0\" />\r\n\t<LastLoginUser Value=\"\" />\r\n" +
           logServer + "\t<ToolTip Value=\"14\" />\r\n</VYLSystem>\r\n";
}

std::string LogServer(unsigned short port) {
    return "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"" + std::to_string(port) + "\" />\r\n";
}

// A registry with a network manager and a file logger, and a folder of the
// test's own for "JOVCConfig.fig".
class OperateLogFacade : public jov::testing::TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    void SetUp() override {
        TempFolderTest::SetUp();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_ + "/"));
        // The file logger writes below the program folder, the test's own.
        logFolder_ = "operatelog-" + std::to_string(::getpid());
        ASSERT_TRUE(log_.Initialize(CCharacterConversion::GetUnicodeFromeUtf8(logFolder_ + "/ops.log").c_str()));
        ASSERT_EQ(1, manager_.Initialize());
        registry_.Set(&manager_);
        registry_.Set(&log_);
        sink_.Start();
    }
    void TearDown() override {
        manager_.Close();
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    void WriteConfig(const std::string& text) { jov::testing::Write(P("JOVCConfig.fig"), text); }
    std::string FileLog() { return jov::testing::Read(CCharacterConversion::GetUtf8FromeUnicode(log_.GetPath())); }

    LogServerSink sink_;
    CNetWorkManager manager_ {60000, 3000, 3000};
    CLogHelper log_;
    TestRegistry registry_;
    std::string logFolder_;
};

TEST_F(OperateLogFacade, ConnectsToTheConfiguredLogServerAndListensThere) {
    WriteConfig(Config(LogServer(sink_.Port())));
    CountingFacade facade(&registry_);
    ASSERT_EQ(1, facade.Initialize());
    // The facade joins the channel's observers once the channel is open.
    facade.WaitForConnect();
    ASSERT_TRUE(sink_.WaitForConnections(1));
    ASSERT_TRUE(sink_.WaitForBytes(0, 2));  // the channel's first heartbeat

    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(facade.WaitForCount(1));
    EXPECT_EQ(std::string::npos, FileLog().find("ConnectServer"));

    // A second observer sees the packet that the released facade no longer gets.
    facade.Release();
    CountingFacade witness(nullptr);
    manager_.AttachModule(&witness, CUserOperateLogFacade::kLogServerId);
    ASSERT_TRUE(sink_.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(witness.WaitForCount(1));
    EXPECT_EQ(1, facade.Count());
    EXPECT_EQ(1u, sink_.Connections());
    manager_.DetachModule(&witness, CUserOperateLogFacade::kLogServerId);
}

TEST_F(OperateLogFacade, ReportsCarryTheLoginValuesUnderTheirOwnKeys) {
    WriteConfig(Config(LogServer(sink_.Port())));
    CUserOperateLogFacade facade(&registry_);
    ASSERT_EQ(1, facade.Initialize());
    facade.SetParameter(L"u-1", L"anna", L"10.0.0.1", L"1.2.3", L"1700000000");
    facade.SendOperateLog(6, 4, true, L"Login automatically");
    ASSERT_TRUE(sink_.WaitUntil([](const LogServerSink::Snapshot& s) {
        return !s.received.empty() && s.received[0].find("Login automatically") != std::string::npos;
    }));
    const std::string wire = sink_.Received(0);
    for (const char* member : {R"("uid":"u-1")", R"("userid":"anna")", R"("ip":"10.0.0.1")", R"("version":"1.2.3")",
                               R"("logintime":"1700000000")", R"("operatetype":6)", R"("operatenum":4)",
                               R"("operateresult":true)"}) {
        EXPECT_NE(std::string::npos, wire.find(member)) << member << " in " << wire;
    }
    facade.Release();
}

TEST_F(OperateLogFacade, UnreachableLogServerIsWrittenToTheFileLog) {
    LogServerSink gone;
    gone.Start();
    const unsigned short port = gone.Port();
    gone.Stop();  // nothing listens there any more
    struct Case {
        const char* name;
        std::string logServer;
    };
    const Case cases[] = {
        {"refused", LogServer(port)},
        {"port out of range", "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"70000\" />\r\n"},
    };
    // Each case must write its own line: count them.
    auto failureLines = [this] {
        const std::string text = FileLog();
        size_t count = 0;
        for (size_t at = text.find("CUserOperateLogFacade::ConnectServer"); at != std::string::npos;
             at = text.find("CUserOperateLogFacade::ConnectServer", at + 1))
            ++count;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_.StopServers();
        WriteConfig(Config(c.logServer));
        const size_t before = failureLines();
        CUserOperateLogFacade facade(&registry_);
        EXPECT_EQ(1, facade.Initialize());
        facade.WaitForConnect();  // the channel opens in the background
        const std::string text = FileLog();
        EXPECT_NE(std::string::npos, text.find("User Operate Log")) << text;
        EXPECT_EQ(before + 1, failureLines()) << text;
        // Reports go nowhere, quietly.
        facade.SendOperateLog(3, 5, true, L"Max");
        facade.Release();
    }
    EXPECT_EQ(0u, sink_.Connections());
}

// A report made at once after the start, while the channel is still being
// opened in the background, is not lost: it reaches the log server as one
// "zorored_oss" packet whose body carries the login values in the packet
// maker's order (login time before version) and the report's own fields.
TEST_F(OperateLogFacade, AReportMadeWhileTheChannelOpensReachesTheLogServer) {
    WriteConfig(Config(LogServer(sink_.Port())));
    CUserOperateLogFacade facade(&registry_);
    facade.SetParameter(L"u-7", L"zoe", L"127.0.0.9", L"2.0.1", L"1712345678");
    ASSERT_EQ(1, facade.Initialize());
    facade.SendOperateLog(3, 11, true, L"Games");
    facade.SendOperateLog(11, 5, false, L"Feedback failed");
    ASSERT_TRUE(sink_.WaitUntil([](const LogServerSink::Snapshot& s) {
        return !s.received.empty() && s.received[0].find("Feedback failed") != std::string::npos;
    }));
    const std::string wire = sink_.Received(0);
    const size_t first = wire.find("\"describe\":\"Games\"");
    ASSERT_NE(std::string::npos, first) << wire;
    EXPECT_LT(first, wire.find("Feedback failed"));  // in the order reported
    // The first packet alone, from its body to its line end.
    const size_t start = wire.rfind("{\"body\"", first);
    const std::string packet = wire.substr(start, wire.find('\n', first) - start);
    EXPECT_NE(std::string::npos, packet.find(R"("head":{"category":"zorored_oss"})")) << packet;
    for (const char* member :
         {R"("uid":"u-7")", R"("userid":"zoe")", R"("ip":"127.0.0.9")", R"("logintime":"1712345678")",
          R"("version":"2.0.1")", R"("operatetype":3)", R"("operatenum":11)", R"("operateresult":true)",
          R"("describe":"Games")", R"("operatetime":")", R"("IEVersion":")"}) {
        EXPECT_NE(std::string::npos, packet.find(member)) << member << " in " << packet;
    }
    facade.Release();
}

// A log server that is down at the start does not fail the start; the
// network manager keeps trying, and once the server is up reports arrive.
TEST_F(OperateLogFacade, ALogServerDownAtTheStartIsReachedOnceItComesUp) {
    LogServerSink::Options options;
    LogServerSink later(options);
    later.Start();
    const unsigned short port = later.Port();
    later.Stop();
    WriteConfig(Config(LogServer(port)));
    CUserOperateLogFacade facade(&registry_);
    ASSERT_EQ(1, facade.Initialize());
    facade.WaitForConnect();
    EXPECT_NE(std::string::npos, FileLog().find("CUserOperateLogFacade::ConnectServer"));

    later.Start();  // the same port again
    ASSERT_TRUE(later.WaitForConnections(1, 60000));
    facade.SendOperateLog(3, 5, true, L"Max");
    ASSERT_TRUE(later.WaitUntil(
        [](const LogServerSink::Snapshot& s) {
            for (const std::string& r : s.received)
                if (r.find(R"("describe":"Max")") != std::string::npos) return true;
            return false;
        },
        60000));
    facade.Release();
}

TEST_F(OperateLogFacade, WithoutConfigurationNothingConnectsAndTheResultStands) {
    CUserOperateLogFacade facade(&registry_);
    EXPECT_EQ(1, facade.Initialize());
    facade.SendOperateLog(3, 5, true, L"Max");
    facade.Release();
    EXPECT_EQ(0u, sink_.Connections());
    EXPECT_EQ(std::string::npos, FileLog().find("ConnectServer"));

    // The result follows the registry alone.
    CUserOperateLogFacade alone(nullptr);
    EXPECT_EQ(1, alone.Initialize());
    TestRegistry empty;
    CUserOperateLogFacade withoutManager(&empty);
    EXPECT_EQ(0, withoutManager.Initialize());
}

TEST_F(OperateLogFacade, WithoutNetworkManagerTheConfigurationIsNotUsed) {
    WriteConfig(Config(LogServer(sink_.Port())));
    TestRegistry onlyLog;
    onlyLog.Set(&log_);
    CUserOperateLogFacade facade(&onlyLog);
    EXPECT_EQ(0, facade.Initialize());
    EXPECT_EQ(0u, sink_.Connections());
    EXPECT_EQ(std::string::npos, FileLog().find("ConnectServer"));
}

}  // namespace
