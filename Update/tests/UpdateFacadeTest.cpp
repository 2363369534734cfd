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


TEST(UpdateFacadeInitialize, ResultDependsOnRegistryAndNetworkManager) {
    jov::testing::ExpectInitializeNeedsANetworkManager<CUpdateFacade>();
}

TEST(UpdateFacadeInitialize, ListensToServerOneUntilReleased) {
    jov::testing::ExpectObservesServerUntilReleased<CUpdateFacade>(CUpdateFacade::kObservedServerId);
}

TEST(UpdateFacade, StartUpGoesOnPastTheGuidanceWindow) {
    CUpdateFacade facade(nullptr);
    EXPECT_TRUE(facade.GetUpdateResult());
    facade.CreateUpdateGuidanceWindow(nullptr);
    EXPECT_TRUE(facade.GetUpdateResult());
}

}  // namespace
