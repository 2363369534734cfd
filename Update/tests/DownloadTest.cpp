// The package download against the stand-in: the messages of a complete
// download, every incomplete end giving 1527 and leaving no package, and a
// stop that ends a transfer stalled on a silent server.
#include "UpdateDownloadTask.h"
#include "UpdateMessages.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using jov::testing::Exists;
using jov::testing::OperatorStandIn;
using jov::testing::Read;
using update_test::MessageSink;
using Mode = OperatorStandIn::PackageMode;

namespace {

std::string Package(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
}

class PackageDownload : public update_test::UpdateFixture {
protected:
    // Downloads the stand-in's package for the sink; the messages it got.
    std::vector<MessageSink::Message> Download() {
        task.Start(sink.Handle(), PackageUrl(), update_test::W(PackageFile()));
        EXPECT_TRUE(sink.RunUntil({WM_UPDATE_DOWN_FINISH, WM_UPDATE_DOWN_FAILED}));
        task.Wait();
        return sink.Messages();
    }
    MessageSink sink;
    UpdateDownloadTask task;
};

TEST_F(PackageDownload, ACompletePackageGivesSizeProgressAndFinish) {
    const std::string bytes = Package(3000);
    standIn.ServePackage(OperatorStandIn::kPackagePath, bytes);
    auto messages = Download();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(MessageSink::Message(WM_UPDATE_DOWN_SIZE, 3000), messages.front());
    EXPECT_EQ(MessageSink::Message(WM_UPDATE_DOWN_PROGRESS, 3000), messages[messages.size() - 2]);
    EXPECT_EQ(WM_UPDATE_DOWN_FINISH, messages.back().first);
    EXPECT_EQ(bytes, Read(PackageFile()));
    EXPECT_FALSE(Exists(PackageFile() + ".part"));
}

TEST_F(PackageDownload, AnUnsizedBodyThatEndsCleanlyIsAPackage) {
    const std::string bytes = Package(5 * 1024 * 1024 + 17);
    standIn.ServePackage(OperatorStandIn::kPackagePath, bytes, Mode::NoLength);
    auto messages = Download();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(MessageSink::Message(WM_UPDATE_DOWN_SIZE, 0), messages.front());
    WPARAM last = 0;
    for (const auto& [number, wParam] : messages) {
        if (number != WM_UPDATE_DOWN_PROGRESS) continue;
        EXPECT_GE(wParam, last) << "progress only grows";
        last = wParam;
    }
    EXPECT_EQ(bytes.size(), last);
    EXPECT_EQ(WM_UPDATE_DOWN_FINISH, messages.back().first);
    EXPECT_EQ(bytes, Read(PackageFile()));
}

// A body over the size limit, with or without a length, is no package and
// is not written on to the end.
TEST_F(PackageDownload, ABodyOverTheSizeLimitGives1527AndLeavesNoPackage) {
    task.SetSizeLimit(1024 * 1024);
    for (Mode mode : {Mode::NoLength, Mode::Whole}) {
        SCOPED_TRACE(mode == Mode::NoLength ? "unsized" : "sized");
        sink.Clear();
        standIn.ServePackage(OperatorStandIn::kPackagePath, Package(3 * 1024 * 1024), mode);
        auto messages = Download();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(WM_UPDATE_DOWN_FAILED, messages.back().first);
        for (const auto& m : messages) {
            EXPECT_NE(WM_UPDATE_DOWN_FINISH, m.first);
            if (m.first == WM_UPDATE_DOWN_PROGRESS) EXPECT_LE(m.second, 1024u * 1024u);
        }
        EXPECT_FALSE(Exists(PackageFile()));
        EXPECT_FALSE(Exists(PackageFile() + ".part"));
    }
    // Exactly at the limit is still a package.
    sink.Clear();
    const std::string bytes = Package(1024 * 1024);
    standIn.ServePackage(OperatorStandIn::kPackagePath, bytes, Mode::NoLength);
    auto messages = Download();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(WM_UPDATE_DOWN_FINISH, messages.back().first);
    EXPECT_EQ(bytes, Read(PackageFile()));
}

TEST_F(PackageDownload, EveryIncompleteEndGives1527AndLeavesNoPackage) {
    struct Case {
        const char* name;
        Mode mode;
        bool served;
    };
    const Case cases[] = {
        {"short body", Mode::Short, true},
        {"404 with a body", Mode::NotFound, true},
        {"no such route", Mode::Whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        // An old package is gone once a download starts, whatever follows.
        File("program/tmp/JOVCUpdate.zip", "old package");
        const std::string path = c.served ? OperatorStandIn::kPackagePath : "/packages/other.zip";
        standIn.ServePackage(path, Package(3000), c.mode);
        if (!c.served) standIn.ServePackage(OperatorStandIn::kPackagePath, "", Mode::NotFound);
        auto messages = Download();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(WM_UPDATE_DOWN_FAILED, messages.back().first);
        for (const auto& m : messages) EXPECT_NE(WM_UPDATE_DOWN_FINISH, m.first);
        EXPECT_FALSE(Exists(PackageFile()));
        EXPECT_FALSE(Exists(PackageFile() + ".part"));
    }
    // A server that is gone: the address cannot be opened.
    sink.Clear();
    standIn.Stop();
    auto messages = Download();
    EXPECT_EQ((std::vector<MessageSink::Message>{{WM_UPDATE_DOWN_FAILED, 0}}), messages);
    EXPECT_FALSE(Exists(PackageFile()));
}

TEST_F(PackageDownload, AStalledTransferEndsIn1527AfterTheReceiveTimeout) {
    standIn.ServePackage(OperatorStandIn::kPackagePath, Package(200000), Mode::Stall);
    task.SetReceiveTimeout(1000);  // long enough for the headers on a slow (sanitizer) build
    auto messages = Download();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(MessageSink::Message(WM_UPDATE_DOWN_SIZE, 200000), messages.front());
    EXPECT_EQ(WM_UPDATE_DOWN_FAILED, messages.back().first);
    EXPECT_FALSE(Exists(PackageFile()));
    EXPECT_FALSE(Exists(PackageFile() + ".part"));
}

TEST_F(PackageDownload, StopEndsAStalledTransferAtOnceAndPostsNothingMore) {
    // The receive time-out stays long: only the stop can end this read.
    standIn.ServePackage(OperatorStandIn::kPackagePath, Package(200000), Mode::Stall);
    task.Start(sink.Handle(), PackageUrl(), update_test::W(PackageFile()));
    ASSERT_TRUE(standIn.WaitForHeld(1));
    task.Stop();
    // Whatever the thread posted before the stop is in the queue now; drain it
    // with a message of our own behind it.
    PostMessageW(sink.Handle(), WM_USER + 1, 0, 0);
    ASSERT_TRUE(sink.RunUntil({WM_USER + 1}));
    for (const auto& m : sink.Messages()) {
        EXPECT_NE(WM_UPDATE_DOWN_FINISH, m.first);
        EXPECT_NE(WM_UPDATE_DOWN_FAILED, m.first);
    }
    EXPECT_FALSE(Exists(PackageFile()));
    EXPECT_FALSE(Exists(PackageFile() + ".part"));
}

TEST_F(PackageDownload, ASecondStartReportsToTheSecondOwnerAndAddress) {
    standIn.ServePackage("/packages/first.zip", Package(100000), Mode::Stall);
    const std::string second = Package(4096);
    standIn.ServePackage(OperatorStandIn::kPackagePath, second);
    MessageSink first;
    task.Start(first.Handle(), standIn.BaseAddressW() + L"packages/first.zip", update_test::W(PackageFile()));
    ASSERT_TRUE(standIn.WaitForHeld(1));
    auto messages = Download();  // stops the first download before it starts
    EXPECT_EQ(WM_UPDATE_DOWN_FINISH, messages.back().first);
    EXPECT_EQ(second, Read(PackageFile()));
    for (const auto& m : first.Messages()) {
        EXPECT_NE(WM_UPDATE_DOWN_FINISH, m.first);
        EXPECT_NE(WM_UPDATE_DOWN_FAILED, m.first);
    }
}

}  // namespace
