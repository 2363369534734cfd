// The update facade: its place on the log channel, the hand-over to the
// updater (exact arguments, nothing started without package or updater,
// once at Release after "Later"), and what a reply leads to by style.
#include "CNetWorkManager.h"
#include "UpdateMessages.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jov::testing::Exists;
using jov::testing::OperatorStandIn;
using update_test::MessageSink;
using update_test::StubUpdater;
using update_test::W;

namespace {

TEST(UpdateFacadeInitialize, ResultDependsOnRegistryAndNetworkManager) {
    jov::testing::ExpectInitializeNeedsANetworkManager<CUpdateFacade>();
}

TEST(UpdateFacadeInitialize, ListensToServerOneUntilReleased) {
    jov::testing::ExpectObservesServerUntilReleased<CUpdateFacade>(CUpdateFacade::kObservedServerId);
}

class UpdateHandOverTest : public update_test::UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // A folder name with blanks: every argument must still arrive whole.
        folder = P("my programs/");
        UseProgramFolder(folder);
        std::filesystem::create_directories(folder + "tmp");
        stub = std::make_unique<StubUpdater>(folder);
    }
    // A silent style's answer to the stored reply `version`: the package
    // downloaded for the window, or nothing posted at all.
    void ExpectSilentDownload(int style, const std::wstring& version, bool downloads) {
        MessageSink sink;
        StoreReply(version);
        facade.SetUpdateStyle(style);
        facade.StartUpdateWindow(sink.Handle());
        PostMessageW(sink.Handle(), WM_USER + 1, 0, 0);
        if (downloads) {
            ASSERT_TRUE(sink.RunUntil({WM_UPDATE_DOWN_FINISH, WM_UPDATE_DOWN_FAILED}));
            EXPECT_EQ(WM_UPDATE_DOWN_FINISH, sink.Numbers().back());
            EXPECT_EQ(3000u, std::filesystem::file_size(PackageFile()));
            std::filesystem::remove(PackageFile());
        } else {
            ASSERT_TRUE(sink.RunUntil({WM_USER + 1}));
            EXPECT_EQ(std::vector<UINT>{WM_USER + 1}, sink.Numbers());
            EXPECT_FALSE(Exists(PackageFile()));
        }
    }

    std::string folder;
    std::unique_ptr<StubUpdater> stub;
};

TEST_F(UpdateHandOverTest, StartsTheUpdaterWithExactlyItsSixArguments) {
    stub->Install(folder);
    jov::testing::Write(folder + "tmp/JOVCUpdate.zip", "package");
    StoreReply(L"1.0.4");
    facade.SetUpdateResult(false);
    EXPECT_TRUE(facade.StartUpdate());
    EXPECT_TRUE(facade.GetUpdateResult());
    ASSERT_TRUE(stub->WaitStarted());
    EXPECT_EQ((std::vector<std::string>{"-UpdateZip", folder + "tmp/JOVCUpdate.zip", "-LocalVersion", "1.0.3.2",
                                        "-UpdateVersion", "1.0.4"}),
              stub->Arguments());
}

TEST_F(UpdateHandOverTest, NothingStartsWithoutPackageUpdaterOrAPlainVersion) {
    struct Case {
        const char* name;
        bool updater;
        bool package;
        std::wstring version;
    };
    const Case cases[] = {
        {"no updater", false, true, L"1.0.4"},
        {"no package", true, false, L"1.0.4"},
        {"a version with a blank", true, true, L"1.0.4 -x"},
        {"a version with a quote", true, true, L"1.0.4\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "JOVUpdate");
        std::filesystem::remove(folder + "tmp/JOVCUpdate.zip");
        if (c.updater) stub->Install(folder);
        if (c.package) jov::testing::Write(folder + "tmp/JOVCUpdate.zip", "package");
        StoreReply(c.version);
        EXPECT_FALSE(facade.StartUpdate());
    }
    EXPECT_FALSE(stub->Started());
}

TEST_F(UpdateHandOverTest, LaterStartsTheUpdaterOnceAtRelease) {
    stub->Install(folder);
    jov::testing::Write(folder + "tmp/JOVCUpdate.zip", "package");
    StoreReply(L"1.0.4");
    facade.Release();
    EXPECT_FALSE(stub->Started()) << "no update was chosen";

    facade.SetUpdateState(true);
    facade.Release();
    ASSERT_TRUE(stub->WaitStarted());
    EXPECT_EQ("1.0.4", stub->Arguments().back());
    stub->Reset();
    facade.Release();
    EXPECT_FALSE(stub->Started());
}

TEST_F(UpdateHandOverTest, SilentStylesDownloadOnlyANewerVersion) {
    SetInstalledVersion("1.2");
    standIn.ServePackage(OperatorStandIn::kPackagePath, std::string(3000, 'z'));
    struct Case {
        int style;
        std::wstring version;
        bool downloads;
    };
    const Case cases[] = {
        {0, L"1.2.0.1", true}, {3, L"1.2.0.1", true}, {0, L"1.2.0.0", false},
        {3, L"1.2", false},    {3, L"", false},  // a version that does not parse is never newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ExpectSilentDownload(c.style, c.version, c.downloads);
    }
}

// A version the updater refused is not fetched again; a newer one is.
TEST_F(UpdateHandOverTest, ARefusedVersionIsNotFetchedAgainUntilANewerOneIsOffered) {
    SetInstalledVersion("1.2");
    ASSERT_TRUE(CVYLConfig().SaveConfig(L"RefusedUpdateVersion", L"1.2.0.1"));
    standIn.ServePackage(OperatorStandIn::kPackagePath, std::string(3000, 'z'));
    struct Case {
        int style;
        std::wstring version;
        bool downloads;
    };
    const Case cases[] = {{3, L"1.2.0.1", false}, {0, L"1.2.0.1", false}, {3, L"1.2.0.2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ExpectSilentDownload(c.style, c.version, c.downloads);
    }
    EXPECT_TRUE(CUpdateFacade::IsOfferedUpdate(L"1.3"));
    EXPECT_FALSE(CUpdateFacade::IsOfferedUpdate(L"1.2.0.1"));
}

// A version that failed on this machine (the updater postponed it) is not
// fetched by the start right after the failure, which would fail the same
// way at once; the start after that, and any newer version, fetch again.
TEST_F(UpdateHandOverTest, APostponedVersionIsSkippedByOneStartOnly) {
    SetInstalledVersion("1.2");
    ASSERT_TRUE(CVYLConfig().SaveConfig(L"PostponedUpdateVersion", L"1.2.0.1"));
    standIn.ServePackage(OperatorStandIn::kPackagePath, std::string(3000, 'z'));

    // The start the updater made.
    CUpdateFacade::TakePostponedVersion();
    std::wstring mark = L"unread";
    ASSERT_TRUE(CVYLConfig::ReadValue(L"PostponedUpdateVersion", mark));
    EXPECT_EQ(L"", mark) << "taken by this run";
    ExpectSilentDownload(3, L"1.2.0.1", false);
    EXPECT_FALSE(CUpdateFacade::IsOfferedUpdate(L"1.2.0.1"));
    ExpectSilentDownload(3, L"1.2.0.2", true);

    // The next start.
    CUpdateFacade::TakePostponedVersion();
    EXPECT_EQ(L"", CUpdateFacade::PostponedVersion());
    ExpectSilentDownload(3, L"1.2.0.1", true);
}

}  // namespace
