// The package server's pace: a paced body takes at least its size over the
// rate (never less, whatever the machine), arrives byte for byte, and the
// faults still cut it where they say.
#include "PackageServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kRate = 400 * 1000;  // bytes a second
constexpr size_t kSize = 300 * 1000;

std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
    return bytes;
}

struct Fetched {
    int status = 0;
    std::string body;  // what arrived, even when the transfer broke off
    double seconds = 0;
};

// `url` is "http://127.0.0.1:<port>/pkg/<name>"; the client takes the part before the path.
Fetched Get(const std::string& url, const std::string& range = {}) {
    const size_t path = url.find('/', url.find("//") + 2);
    httplib::Client client(url.substr(0, path));
    httplib::Headers headers;
    if (!range.empty()) headers.emplace("Range", range);
    Fetched fetched;
    const auto start = Clock::now();
    auto result = client.Get(url.substr(path), headers, [&](const char* data, size_t size) {
        fetched.body.append(data, size);
        return true;
    });
    fetched.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result) fetched.status = result->status;
    return fetched;
}

double AtLeast(size_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kRate); }

TEST(PackageServerPace, PacedBodiesTakeTheirSizeOverTheRateAndFaultsStillCutThem) {
    PackageServer server;
    const std::string content = Bytes(kSize);
    server.AddFile("whole.bin", content);
    server.AddFile("dropped.bin", content, PackageServer::Fault::DropMidBody, 120 * 1000);
    server.Start();
    server.SetPace(kRate);  // after Start: a server already serving can be slowed

    struct Case {
        const char* name;
        std::string file;
        std::string range;
        int status;
        std::string body;
    } cases[] = {
        {"whole file", "whole.bin", "", 200, content},
        {"resumed with a range", "whole.bin", "bytes=100000-", 206, content.substr(100 * 1000)},
        {"dropped mid-body", "dropped.bin", "", 0, content.substr(0, 120 * 1000)},
        {"after the drop", "dropped.bin", "", 200, content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fetched fetched = Get(server.FileUrl(c.file), c.range);
        if (c.status != 0) {
            EXPECT_EQ(c.status, fetched.status);
        }
        EXPECT_EQ(c.body.size(), fetched.body.size());
        EXPECT_TRUE(c.body == fetched.body) << "the bytes differ";
        EXPECT_GE(fetched.seconds, AtLeast(c.body.size()));
    }

    // Unpaced again: the body is still whole (no time is promised).
    server.SetPace(0);
    const Fetched fetched = Get(server.FileUrl("whole.bin"));
    EXPECT_EQ(200, fetched.status);
    EXPECT_TRUE(content == fetched.body);
}

// A paced transfer under way does not keep the server from going.
TEST(PackageServerPace, AServerGoesWhileAPacedTransferIsUnderWay) {
    auto server = std::make_unique<PackageServer>();
    server->AddFile("slow.bin", Bytes(kSize), PackageServer::Fault::Hold, 100);
    server->SetPace(1000);  // the whole would take five minutes
    server->Start();
    const std::string url = server->FileUrl("slow.bin");
    Fetched fetched;
    std::thread client([&] { fetched = Get(url); });
    EXPECT_TRUE(server->WaitForHold());
    server->ReleaseHold();
    server.reset();
    client.join();
    EXPECT_LT(fetched.body.size(), kSize);
    EXPECT_GE(fetched.body.size(), 100u);
}

}  // namespace
