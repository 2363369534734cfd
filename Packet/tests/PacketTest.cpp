// Log-channel packets: the packet text byte for byte, parsing received
// texts (including what a hostile or broken server may send), and the
// key accessors.
#include "CPacket.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

using ::testing::HasSubstr;

namespace {

// Exercises a packet's head and body through their JSON text: filled by the Add calls and written
// out, or parsed from text and read back by key. The names run against intuition: WriteToJson
// takes text into the packet, and ReadFromJson hands the packet's text out. Both, like the key
// calls, return 1 when done and 0 when refused, and outputs preset to "untouched" show that a
// refusal writes nothing. The parsing tests also check what a packet still holds after text it
// refused, and which refusals are logged.
std::string Text(CPacket& packet) {
    std::string out = "untouched";
    EXPECT_EQ(1, packet.ReadFromJson(out));
    return out;
}

// ---- serialising ----------------------------------------------------------------------

struct WriteCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    // Gets a new, empty packet and fills it through the public calls.
    std::function<void(CPacket&)> build;
    std::string expected;
};

std::string WriteCaseName(const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; }

// Empty fixture that ties the suite to its parameter type, which GetParam() returns.
class PacketText : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PacketText, IsByteForByte) {
    CPacket packet;
    GetParam().build(packet);
    EXPECT_EQ(GetParam().expected, Text(packet));
    // Serialising again gives the same text.
    EXPECT_EQ(GetParam().expected, Text(packet));
}

INSTANTIATE_TEST_SUITE_P(
    Packets, PacketText,
    ::testing::Values(
        WriteCase{"NewPacket", [](CPacket&) {}, "{\"body\":null,\"head\":null}\n"},
        WriteCase{"HeadAndBody",
                  [](CPacket& p) {
                      p.AddHeaderKey("category", "zorored_oss");
                      p.AddBodyKey("uid", std::string("7"));
                  },
                  "{\"body\":{\"uid\":\"7\"},\"head\":{\"category\":\"zorored_oss\"}}\n"},
        WriteCase{"MembersInByteOrderOfTheirNames",
                  [](CPacket& p) {
                      p.AddBodyKey("userid", std::string("u"));
                      p.AddBodyKey("describe", std::string("d"));
                      p.AddBodyKey("IEVersion", std::string("i"));
                      p.AddBodyKey("_x", std::string("x"));
                      p.AddBodyKey("a", std::string("a"));
                  },
                  "{\"body\":{\"IEVersion\":\"i\",\"_x\":\"x\",\"a\":\"a\",\"describe\":\"d\",\"userid\":\"u\"},"
                  "\"head\":null}\n"},
        WriteCase{"NumbersAndBooleans",
                  [](CPacket& p) {
                      // 2147483648 does not fit an int, so writing -2147483648 would give a long;
                      // the subtraction keeps the smallest int an int and picks the int overload.
                      p.AddBodyKey("neg", -2147483647 - 1);
                      p.AddBodyKey("pos", 42);
                      p.AddBodyKey("yes", true);
                      p.AddBodyKey("no", false);
                  },
                  "{\"body\":{\"neg\":-2147483648,\"no\":false,\"pos\":42,\"yes\":true},\"head\":null}\n"},
        WriteCase{"CStringIsTextNotBoolean",
                  [](CPacket& p) {
                      // A pointer converts to bool more readily than to std::string, so without an
                      // overload for const char* this would be stored as true.
                      p.AddBodyKey("uid", "7");
                      p.AddBodyKey("empty", "");
                  },
                  "{\"body\":{\"empty\":\"\",\"uid\":\"7\"},\"head\":null}\n"},
        WriteCase{"EscapesAndHighBytesUnchanged",
                  [](CPacket& p) {
                      p.AddBodyKey("q", std::string("a\"b\\c/d"));
                      p.AddBodyKey("c", std::string("\n\r\t\b\f\x01\x1f\x7f", 8));
                      p.AddBodyKey("utf8", std::string("caf\xC3\xA9 \xE4\xB8\xAD"));
                      p.AddBodyKey("gbk", std::string("\xD6\xD0\xCE\xC4\xFF"));
                  },
                  "{\"body\":{\"c\":\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\",\"gbk\":\"\xD6\xD0\xCE\xC4\xFF\","
                  "\"q\":\"a\\\"b\\\\c/d\",\"utf8\":\"caf\xC3\xA9 \xE4\xB8\xAD\"},\"head\":null}\n"},
        WriteCase{"KeysAreEscapedToo",
                  [](CPacket& p) { p.AddHeaderKey("k\"\xE9", "v"); },
                  "{\"body\":null,\"head\":{\"k\\\"\xE9\":\"v\"}}\n"},
        WriteCase{"LaterValueReplacesEarlierAndMayChangeType",
                  [](CPacket& p) {
                      // The second call changes the member from text to integer; no trace of
                      // "first" may stay.
                      p.AddBodyKey("k", std::string("first"));
                      p.AddBodyKey("k", 5);
                      p.AddHeaderKey("h", "1");
                      p.AddHeaderKey("h", "2");
                  },
                  "{\"body\":{\"k\":5},\"head\":{\"h\":\"2\"}}\n"}),
    WriteCaseName);

TEST(PacketKeys, EmptyKeysAndNullTextsAreRefused) {
    CPacket packet;
    std::string out = "untouched";
    EXPECT_EQ(0, packet.AddHeaderKey("", "v"));
    EXPECT_EQ(0, packet.AddBodyKey("", std::string("v")));
    EXPECT_EQ(0, packet.AddBodyKey("", "v"));
    EXPECT_EQ(0, packet.AddBodyKey("", 1));
    EXPECT_EQ(0, packet.AddBodyKey("", true));
    // A null text is refused here, while MakeUserLogPacket takes one as empty.
    EXPECT_EQ(0, packet.AddBodyKey("k", static_cast<const char*>(nullptr)));
    EXPECT_EQ(0, packet.GetHeaderKey("", out));
    EXPECT_EQ(0, packet.GetBodyKey("", out));
    EXPECT_EQ("untouched", out);
    // Both halves are still null, so the refused calls did not even create an empty object.
    EXPECT_EQ("{\"body\":null,\"head\":null}\n", Text(packet));
    // Only the key has to be non-empty; an empty value is stored and read back as a found member.
    EXPECT_EQ(1, packet.AddHeaderKey("k", ""));
    EXPECT_EQ(1, packet.GetHeaderKey("k", out));
    EXPECT_EQ("", out);
}

// Covers both the copy constructor (b from a) and assignment (c from b). Each copy is changed
// after it is made, and its source must not show the change.
TEST(PacketKeys, CopiesAreIndependent) {
    CPacket a;
    a.AddBodyKey("k", "a");
    CPacket b(a);
    b.AddBodyKey("k", "b");
    CPacket c;
    c = b;
    c.AddHeaderKey("h", "c");
    std::string out;
    ASSERT_EQ(1, a.GetBodyKey("k", out));
    EXPECT_EQ("a", out);
    ASSERT_EQ(1, b.GetBodyKey("k", out));
    EXPECT_EQ("b", out);
    EXPECT_EQ(0, b.GetHeaderKey("h", out));
    EXPECT_EQ("{\"body\":{\"k\":\"b\"},\"head\":{\"h\":\"c\"}}\n", Text(c));
}

// ---- reading members -----------------------------------------------------------------

struct MemberCase {
    const char* name;
    std::string body;  // the JSON of "body"
    // Return value expected from both getters: 1 for found as text, 0 for refused.
    int result;
    std::string text;  // expected text when result is 1
};

std::string MemberCaseName(const ::testing::TestParamInfo<MemberCase>& info) { return info.param.name; }

class PacketMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(PacketMember, GetBodyKeyOfA) {
    const auto& c = GetParam();
    CPacket packet;
    // The same value goes under "a" in both halves, so one case checks GetHeaderKey and GetBodyKey
    // alike.
    ASSERT_EQ(1, packet.WriteToJson("{\"head\":{\"a\":" + c.body + "},\"body\":{\"a\":" + c.body + "}}"));
    std::string body = "untouched";
    std::string head = "untouched";
    EXPECT_EQ(c.result, packet.GetBodyKey("a", body));
    EXPECT_EQ(c.result, packet.GetHeaderKey("a", head));
    EXPECT_EQ(c.result ? c.text : "untouched", body);
    EXPECT_EQ(c.result ? c.text : "untouched", head);
}

INSTANTIATE_TEST_SUITE_P(
    Members, PacketMember,
    ::testing::Values(MemberCase{"Text", "\"1\"", 1, "1"}, MemberCase{"EmptyText", "\"\"", 1, ""},
                      MemberCase{"EscapedText", "\"\\u00e9\\n\\\"\"", 1, "\xC3\xA9\n\""},
                      MemberCase{"True", "true", 1, "true"}, MemberCase{"False", "false", 1, "false"},
                      MemberCase{"Integer", "1", 0, ""}, MemberCase{"Real", "1.5", 0, ""},
                      MemberCase{"Null", "null", 0, ""}, MemberCase{"Array", "[\"x\"]", 0, ""},
                      MemberCase{"Object", "{\"x\":\"y\"}", 0, ""}),
    MemberCaseName);

TEST(PacketMember, MissingMemberAndMissingObjects) {
    CPacket packet;
    std::string out = "untouched";
    // A new packet has null for both halves, and looking up a key in null must simply find
    // nothing.
    EXPECT_EQ(0, packet.GetBodyKey("a", out));
    EXPECT_EQ(0, packet.GetHeaderKey("a", out));
    // An object with neither half is accepted; the lookups fail afterwards, not the parse.
    ASSERT_EQ(1, packet.WriteToJson("{}"));
    EXPECT_EQ(0, packet.GetHeaderKey("category", out));
    EXPECT_EQ(0, packet.GetBodyKey("uid", out));
    ASSERT_EQ(1, packet.WriteToJson("{\"body\":{\"b\":\"x\"}}"));
    EXPECT_EQ(0, packet.GetBodyKey("a", out));
    EXPECT_EQ("untouched", out);
    EXPECT_EQ("{\"body\":{\"b\":\"x\"},\"head\":null}\n", Text(packet));
}

// ---- parsing ------------------------------------------------------------------------------

TEST(PacketParse, ReceivedTextRoundTrips) {
    CPacket packet;
    // Mixes what the parser tolerates: odd spacing, a comment, an unknown member and text after
    // the closing brace.
    ASSERT_EQ(1, packet.WriteToJson("{ \"head\" : {\"category\":\"zorored_oss\"},\n"
                                    "  // a comment\n"
                                    "  \"body\": {\"uid\":\"7\", \"n\": 3, \"ok\": true, \"s\": \"\\u4e2d\"},"
                                    "  \"extra\": [1, 2] } trailing bytes are not read"));
    std::string out;
    ASSERT_EQ(1, packet.GetHeaderKey("category", out));
    EXPECT_EQ("zorored_oss", out);
    ASSERT_EQ(1, packet.GetBodyKey("s", out));
    EXPECT_EQ("\xE4\xB8\xAD", out);
    const std::string text = Text(packet);
    EXPECT_EQ("{\"body\":{\"n\":3,\"ok\":true,\"s\":\"\xE4\xB8\xAD\",\"uid\":\"7\"},\"head\":{\"category\":\"zorored_oss\"}}\n",
              text);
    // The written text is already in its final form, so a second pass through another packet must
    // not alter it.
    CPacket again;
    ASSERT_EQ(1, again.WriteToJson(text));
    EXPECT_EQ(text, Text(again));
}

// The sys log of this process: CLogger's daily file in the program folder.
std::string SysLog() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    // Without this, lines the logger still buffers would be absent from the file read below.
    CLogger::get()->flush();
    std::ifstream in(CCharacterConversion::GetUtf8FromeUnicode(FileOps::GetCurrentDir()) + "log/sys_" + day + ".log",
                     std::ios::binary);
    // A file that cannot be opened adds nothing, so the result is empty and the caller's search
    // fails as a normal test failure.
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PacketParse, FailuresKeepTheEarlierHeadAndBody) {
    struct Bad {
        const char* name;
        std::string text;
        const char* logged;  // root type named in the log line, or null
    };
    // The brackets are never closed, so this text is invalid at any nesting limit; the point is
    // that 100000 levels end in a plain refusal, not in a crash or an escaping exception.
    std::string deep = "{\"body\":";
    deep += std::string(100000, '[');
    // Well-formed JSON that is 17 characters longer than the limit (14 before the run of x, 3
    // after), so its length is the only reason to refuse it.
    const std::string tooLong = "{\"body\":{\"a\":\"" + std::string(CPacket::kMaxPacketText, 'x') + "\"}}";
    // Two kinds of failure: text that is refused outright, with no log line expected, and text
    // that parses but whose root is no object, such as "1\n", which must leave a warning naming
    // the type.
    const Bad cases[] = {
        {"empty", "", nullptr},
        {"whitespace", "  \n", nullptr},
        {"not json", "hello", nullptr},
        {"cut short", "{\"head\":{\"a\":\"b\"", nullptr},
        {"bad member", "{\"head\" 1}", nullptr},
        {"heartbeat", "1\n", "number"},
        {"array root", "[{\"head\":{}}]", "array"},
        {"string root", "\"text\"", "string"},
        {"boolean root", "true", "boolean"},
        {"null root", "null", "null"},
        {"deep nesting", deep, nullptr},
        {"far too long", tooLong, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPacket packet;
        // Each case starts from a packet with known contents, so whatever is read after the
        // refusal must come from here.
        ASSERT_EQ(1, packet.WriteToJson("{\"head\":{\"category\":\"c\"},\"body\":{\"uid\":\"7\"}}"));
        EXPECT_EQ(0, packet.WriteToJson(c.text));
        std::string out;
        ASSERT_EQ(1, packet.GetHeaderKey("category", out));
        EXPECT_EQ("c", out);
        ASSERT_EQ(1, packet.GetBodyKey("uid", out));
        EXPECT_EQ("7", out);
        EXPECT_EQ("{\"body\":{\"uid\":\"7\"},\"head\":{\"category\":\"c\"}}\n", Text(packet));
        if (c.logged) {
            // One warning line of this thread names the root's type.
            const std::string thread = "[T " + std::to_string(::syscall(SYS_gettid)) + "]";
            // The kernel thread id ties the entry to this thread. The pattern stops after
            // "CPacket.cpp:" because the number that follows changes whenever that source is
            // edited.
            EXPECT_THAT(SysLog(), HasSubstr(thread + " [CPacket.cpp:"));
            EXPECT_THAT(SysLog(), HasSubstr("[CPacket::WriteToJson]: packet root is " + std::string(c.logged) +
                                            ", not an object"));
        }
    }
}

TEST(PacketParse, HeadOrBodyThatIsNoObjectIsHandledWithoutThrowing) {
    CPacket packet;
    // The root is an object, so the packet is accepted even though neither half is one.
    ASSERT_EQ(1, packet.WriteToJson("{\"head\":5,\"body\":[\"a\"]}"));
    std::string out = "untouched";
    EXPECT_EQ(0, packet.GetHeaderKey("a", out));
    EXPECT_EQ(0, packet.GetBodyKey("a", out));
    // Adding works on a half that is null or an object. Here it must return 0 and leave the 5 and
    // the array alone; jsoncpp itself throws when such a value is indexed by name.
    EXPECT_EQ(0, packet.AddHeaderKey("a", "b"));
    EXPECT_EQ(0, packet.AddBodyKey("a", "b"));
    EXPECT_EQ(0, packet.AddBodyKey("a", 1));
    EXPECT_EQ(0, packet.AddBodyKey("a", true));
    EXPECT_EQ("untouched", out);
    EXPECT_EQ("{\"body\":[\"a\"],\"head\":5}\n", Text(packet));
    // A later good packet replaces both.
    ASSERT_EQ(1, packet.WriteToJson("{\"head\":{\"a\":\"b\"}}"));
    EXPECT_EQ(1, packet.GetHeaderKey("a", out));
    // The second packet had no body, so the old array must have been reset to null; had it stayed,
    // this call would return 0 as above.
    EXPECT_EQ(1, packet.AddBodyKey("n", 2));
    EXPECT_EQ("{\"body\":{\"n\":2},\"head\":{\"a\":\"b\"}}\n", Text(packet));
}

}  // namespace
