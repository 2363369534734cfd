// User-operation packets of the operation log.
#include "CPacketMaker.h"

#include "CSystemOperate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <json/json.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace {

// Builds user-operation packets and checks them from outside, first as serialised text and then as
// JSON values. The time and the IE version differ from run to run, so they are compared with the
// clock and with what CSystemOperate reports. The second test covers empty and null texts, where
// each member must still be present with its own type.
TEST(PacketMaker, UserLogPacketHasEveryMemberInNameOrder) {
    CPacket packet;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(CPacketMaker::MakeUserLogPacket(packet, L"1001", L"\u73A9\u5BB6", L"127.0.0.1", L"2024/12/5 9:7:3",
                                                L"1.0.2", 3, 17, true, L"feedback \"sent\""));
    const std::time_t after = std::time(nullptr);

    std::string text;
    ASSERT_EQ(1, packet.ReadFromJson(text));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    // Skips the space inside the time: the quoted name takes 13 characters, the colon and quote 2,
    // the time at most 19, so 40 lands beyond it.
    EXPECT_EQ(std::string::npos, text.find(' ', text.find("\"operatetime\"") + 40)) << "compact text";

    // The members in the order of the text: by name, byte order.
    std::vector<std::string> names;
    // Only a quoted run of letters followed by a colon matches, so values are passed over. The cut
    // before "head" leaves "body" and its members.
    std::regex member(R"(\"([A-Za-z]+)\":)");
    const std::string body = text.substr(0, text.find("\"head\""));
    for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it) names.push_back((*it)[1]);
    // IEVersion leads the members because capitals sort before small letters in byte order.
    EXPECT_THAT(names, ::testing::ElementsAre("body", "IEVersion", "describe", "ip", "logintime", "operatenum",
                                              "operateresult", "operatetime", "operatetype", "uid", "userid",
                                              "version"));
    EXPECT_THAT(text, ::testing::EndsWith(",\"head\":{\"category\":\"zorored_oss\"}}\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\"describe\":\"feedback \\\"sent\\\"\",\"ip\":\"127.0.0.1\","
                                           "\"logintime\":\"2024/12/5 9:7:3\",\"operatenum\":17,"
                                           "\"operateresult\":true,\"operatetime\":\""));
    // The two wide characters of the userid come out as three UTF-8 bytes each.
    EXPECT_THAT(text, ::testing::HasSubstr("\",\"operatetype\":3,\"uid\":\"1001\",\"userid\":\"\xE7\x8E\xA9\xE5\xAE\xB6\","
                                           "\"version\":\"1.0.2\"}"));

    // operatetime: local time, no leading zeros.
    std::string time;
    ASSERT_EQ(1, packet.GetBodyKey("operatetime", time));
    std::smatch m;
    // 9:7:3 and 0:0:0 match, 09:07:03 does not.
    ASSERT_TRUE(std::regex_match(time, m, std::regex(R"(([1-9]\d*)/([1-9]\d?)/([1-9]\d?) ([1-9]?\d):([1-9]?\d):([1-9]?\d))")))
        << time;
    std::tm tm {};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    // The text does not say whether daylight saving applies, so mktime has to work it out.
    tm.tm_isdst = -1;
    const std::time_t made = std::mktime(&tm);
    // All three times are whole seconds, so a packet made within the same second as either reading
    // still passes.
    EXPECT_GE(made, before);
    EXPECT_LE(made, after);

    // IEVersion: what the system reports, empty when it reports nothing.
    wchar_t ie[CSystemOperate::kVersionChars] = {};
    std::string expectedIe;
    if (CSystemOperate::GetIeVersion(ie)) {
        for (const wchar_t* p = ie; *p; ++p) expectedIe += static_cast<char>(*p);  // version texts are ASCII
    }
    std::string version = "untouched";
    ASSERT_EQ(1, packet.GetBodyKey("IEVersion", version));
    EXPECT_EQ(expectedIe, version);
}

TEST(PacketMaker, FalseResultEmptyAndNullTexts) {
    CPacket packet;
    ASSERT_TRUE(CPacketMaker::MakeUserLogPacket(packet, L"", nullptr, L"", L"", L"", -1, 0, false, nullptr));
    Json::Value body = packet.GetBody().GetJson();
    // Must come before the lookups below: operator[] on a non-const Json::Value adds a missing
    // member as null, which would change the size.
    EXPECT_EQ(11u, body.size());
    EXPECT_TRUE(body["operateresult"].isBool());
    EXPECT_FALSE(body["operateresult"].asBool());
    EXPECT_TRUE(body["operatetype"].isInt());
    EXPECT_EQ(-1, body["operatetype"].asInt());
    EXPECT_EQ(0, body["operatenum"].asInt());
    for (const char* key : {"uid", "userid", "ip", "logintime", "version", "describe"}) {
        EXPECT_TRUE(body[key].isString()) << key;
        EXPECT_EQ("", body[key].asString()) << key;
    }
    EXPECT_TRUE(body["operatetime"].isString());
    EXPECT_TRUE(body["IEVersion"].isString());
}

}  // namespace
