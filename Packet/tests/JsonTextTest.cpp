// The JSON text shared by the packets and the game bridge: each thread keeps
// its own writer and readers, which must behave as fresh ones every time.
#include "JsonText.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, EachNestingLimitHoldsWhateverCameBeforeOnTheThread) {
    struct Case {
        const char* name;
        std::string text;
        unsigned limit;
        bool parses;
    };
    const Case cases[] = {
        {"300 levels under the bridge's limit", Nested(300), 200, false},
        {"300 levels under the default limit", Nested(300), 1000, true},
        {"150 levels under the bridge's limit", Nested(150), 200, true},
        {"far too deep (the reader throws)", Nested(100000), 1000, false},
        {"a plain object after the throw", "{\"a\":\"b\"}", 1000, true},
        {"cut short", "{\"a\":", 200, false},
        {"an object after the broken one", "{\"n\":1} trailing", 200, true},
        {"300 levels again, bridge's limit", Nested(300), 200, false},
    };
    // Twice through: the second round meets readers made in the first.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            Json::Value out(42);
            std::string error;
            EXPECT_EQ(c.parses, PacketJson::Parse(c.text, out, &error, c.limit));
            if (c.parses) {
                EXPECT_TRUE(out.isArray() || out.isObject());
                EXPECT_TRUE(error.empty());
            } else {
                EXPECT_EQ(Json::Value(42), out) << "a failed parse leaves the value alone";
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // More limits than a thread keeps readers for: each still holds.
    for (unsigned limit : {100u, 300u, 150u, 350u, 200u, 400u, 120u, 1000u}) {
        Json::Value out;
        EXPECT_EQ(limit > 250, PacketJson::Parse(Nested(250), out, nullptr, limit)) << "limit " << limit;
    }
    Json::Value object;
    ASSERT_TRUE(PacketJson::Parse("{\"a\":\"b\",/* note */\"c\":true}", object));
    EXPECT_EQ("{\"a\":\"b\",\"c\":true}\n", PacketJson::Write(object));
}

TEST(JsonText, ThreadsWritingAndReadingAtOnceKeepTheirOwnTexts) {
    constexpr int kThreads = 4, kRounds = 2000;
    std::latch start(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Json::Value value(Json::objectValue);
            value["thread"] = t;
            value["text"] = std::string(static_cast<size_t>(10 + t * 50), static_cast<char>('a' + t));
            const std::string expected = "{\"text\":\"" + value["text"].asString() + "\",\"thread\":" +
                                         std::to_string(t) + "}\n";
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                Json::Value back;
                const std::string text = PacketJson::Write(value);
                if (text != expected || !PacketJson::Parse(text, back, nullptr, 200) || back != value) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

// Writes and reads from a destructor that runs after the thread's own JSON
// objects are gone, as a static's destructor at exit may.
struct LateUser {
    bool armed = false;
    std::string* report = nullptr;
    bool* reportParsed = nullptr;
    ~LateUser() {
        if (!armed) return;
        Json::Value value(Json::objectValue);
        value["late"] = true;
        *report = PacketJson::Write(value);
        Json::Value back;
        *reportParsed = PacketJson::Parse(*report, back) && back == value;
    }
};
thread_local LateUser t_lateUser;

TEST(JsonText, WorksInADestructorThatRunsAfterTheThreadsOwn) {
    std::string written;
    bool parsed = false;
    std::thread([&] {
        // Made before the thread's JSON objects, so destroyed after them.
        t_lateUser.armed = true;
        t_lateUser.report = &written;
        t_lateUser.reportParsed = &parsed;
        Json::Value ignored;
        PacketJson::Parse(PacketJson::Write(Json::Value(1)), ignored);
    }).join();
    EXPECT_EQ("{\"late\":true}\n", written);
    EXPECT_TRUE(parsed);
}

}  // namespace
