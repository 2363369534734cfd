// The update facade as the start-up uses it: its place on the log channel,
// and a guidance window that lets the start-up go on.
#include "CUpdateFacade.h"

#include "CFacadeBase.h"
#include "CNetWorkManager.h"
#include "CPacket.h"
#include "FacadeTestSupport.h"
#include "LogServerSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using jov::testing::LogServerSink;
using namespace std::chrono_literals;

namespace {

using jov::testing::TestRegistry;
using CountingUpdateFacade = jov::testing::CountingFacade<CUpdateFacade>;

TEST(UpdateFacadeInitialize, ResultDependsOnRegistryAndNetworkManager) {
    CUpdateFacade alone(nullptr);
    EXPECT_EQ(1, alone.Initialize());
    alone.Release();

    TestRegistry empty;
    CUpdateFacade withoutManager(&empty);
    EXPECT_EQ(0, withoutManager.Initialize());
    withoutManager.Release();
}

TEST(UpdateFacadeInitialize, ListensToServerOneUntilReleased) {
    LogServerSink sink;
    sink.Start();
    CNetWorkManager manager(60000, 3000, 3000);
    ASSERT_EQ(1, manager.Initialize());
    // Started here only to see what the facade is attached to.
    ASSERT_EQ(1, manager.StartNetWork(CUpdateFacade::kObservedServerId, LogServerSink::Address(), sink.Port()));
    ASSERT_TRUE(sink.WaitForConnections(1));
    TestRegistry registry;
    registry.Set(0, &manager);
    CountingUpdateFacade facade(&registry);

    EXPECT_EQ(1, facade.Initialize());
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(facade.WaitForCount(1));

    facade.Release();
    CountingUpdateFacade witness(&registry);
    ASSERT_EQ(1, witness.Initialize());
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(witness.WaitForCount(1));
    EXPECT_EQ(1, facade.Count());
    witness.Release();
    manager.Close();
}

TEST(UpdateFacade, StartUpGoesOnPastTheGuidanceWindow) {
    CUpdateFacade facade(nullptr);
    EXPECT_TRUE(facade.GetUpdateResult());
    facade.CreateUpdateGuidanceWindow(nullptr);
    EXPECT_TRUE(facade.GetUpdateResult());
}

}  // namespace
