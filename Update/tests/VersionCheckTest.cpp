// The version check against the stand-in: what it sends, how each kind of
// answer ends (1135 with the stored reply, or 1137), that overlapping checks
// never mix, and that the secret and the signed query stay out of the log.
#include "CCheckUpdateParams.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "UpdateMessages.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jov::testing::OperatorStandIn;
using update_test::MessageSink;
using Answer = OperatorStandIn::VersionAnswer;

namespace {

class VersionCheck : public update_test::UpdateFixture {
protected:
    // Runs one check for the sink and returns the messages it got.
    std::vector<UINT> Check() {
        facade.StartVersionNumThread(2, sink.Handle());
        EXPECT_TRUE(sink.RunUntil({WM_CHECK_VERSION_FINISH, WM_CHECK_VERSION_TIMEOUT}));
        return sink.Numbers();
    }
    CCheckUpdateParams Stored() {
        CCheckUpdateParams reply;
        facade.GetUpdateParams(reply);
        return reply;
    }
    MessageSink sink;
};

TEST_F(VersionCheck, SendsTheSignedParametersInOrderAndStoresTheVersionWithoutItsV) {
    standIn.SetVersionAnswer({Answer::Kind::Version, "v1.0.4"});
    EXPECT_EQ(std::vector<UINT>{WM_CHECK_VERSION_FINISH}, Check());

    auto requests = standIn.RequestsTo(OperatorStandIn::kVersionPath);
    ASSERT_EQ(1u, requests.size());
    const auto& request = requests[0];
    EXPECT_EQ("GET", request.method);
    EXPECT_TRUE(request.signatureValid);
    std::vector<std::string> names;
    for (const auto& [name, value] : request.query) names.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"clientId", "clientType", "sign", "version"}), names);
    EXPECT_EQ("pcClient", request.query[1].second);
    EXPECT_EQ("1.0.3.2", request.query[3].second);
    EXPECT_FALSE(request.query[0].second.empty());

    CCheckUpdateParams reply = Stored();
    EXPECT_TRUE(reply.m_bSuccess);
    EXPECT_EQ(L"1.0.4", reply.m_strVersion);
    EXPECT_EQ(PackageUrl(), reply.m_strUrl);
    EXPECT_EQ(L"success", reply.m_strMessage);
    EXPECT_TRUE(CUpdateFacade::IsNewerThanInstalled(reply.m_strVersion));
}

struct AnswerCase {
    const char* name;
    Answer answer;
    UINT message;
    bool success;
    std::wstring version;
    std::wstring text;
};

TEST_F(VersionCheck, EachKindOfAnswerEndsAsItShould) {
    const AnswerCase cases[] = {
        {"same version", {Answer::Kind::EchoVersion}, WM_CHECK_VERSION_FINISH, true, L"1.0.3.2", L"success"},
        {"500 with a message", {Answer::Kind::Error, "", "", 500, "server busy"}, WM_CHECK_VERSION_FINISH, false, L"",
         L"server busy"},
        {"junk", {Answer::Kind::Junk}, WM_CHECK_VERSION_FINISH, false, L"", L""},
        {"empty body", {Answer::Kind::Empty}, WM_CHECK_VERSION_TIMEOUT, false, L"", L""},
        // A version that would carry more than a version to the updater is dropped.
        {"injected version", {Answer::Kind::Version, "1.0.9 -UpdateZip /tmp/evil.zip"}, WM_CHECK_VERSION_FINISH, true,
         L"", L"success"},
        {"five parts", {Answer::Kind::Version, "1.2.3.4.5"}, WM_CHECK_VERSION_FINISH, true, L"", L"success"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        facade.SetUpdateParams(CCheckUpdateParams());
        sink.Clear();
        standIn.SetVersionAnswer(c.answer);
        EXPECT_EQ(std::vector<UINT>{c.message}, Check());
        CCheckUpdateParams reply = Stored();
        EXPECT_EQ(c.success, reply.m_bSuccess);
        EXPECT_EQ(c.version, reply.m_strVersion);
        EXPECT_EQ(c.text, reply.m_strMessage);
    }
}

TEST_F(VersionCheck, NoServerOrAHangingOneEndsIn1137) {
    // A hang: the check's own time-out answers, once. It runs from the start,
    // so it leaves a loaded machine time to send the request first.
    standIn.SetVersionAnswer({Answer::Kind::Hang});
    facade.SetCheckTimeout(2000);
    EXPECT_EQ(std::vector<UINT>{WM_CHECK_VERSION_TIMEOUT}, Check());
    standIn.ReleaseGate();
    // The hanging request ends; its late answer posts nothing more.
    ASSERT_TRUE(standIn.WaitForRequests(OperatorStandIn::kVersionPath, 1));
    sink.Clear();

    // Nobody listens any more.
    standIn.Stop();
    facade.SetCheckTimeout(CUpdateFacade::kDefaultCheckTimeoutMs);
    EXPECT_EQ(std::vector<UINT>{WM_CHECK_VERSION_TIMEOUT}, Check());
}

TEST_F(VersionCheck, ANewerCheckSupersedesOneStillRunning) {
    standIn.SetVersionAnswer({Answer::Kind::Hang});
    MessageSink first;
    facade.StartVersionNumThread(2, first.Handle());
    ASSERT_TRUE(standIn.WaitForHeld(1));

    standIn.SetVersionAnswer({Answer::Kind::Version, "2.0"});
    standIn.ReleaseGate();  // the first one now answers with its echo, late
    EXPECT_EQ(std::vector<UINT>{WM_CHECK_VERSION_FINISH}, Check());
    EXPECT_EQ(L"2.0", Stored().m_strVersion);
    // Both requests are answered; only the second one's reply counts.
    ASSERT_TRUE(standIn.WaitForRequests(OperatorStandIn::kVersionPath, 2));
    facade.StartVersionNumThread(2, sink.Handle());  // a third, so the first one's thread has a newer rival too
    sink.Clear();
    EXPECT_TRUE(sink.RunUntil({WM_CHECK_VERSION_FINISH, WM_CHECK_VERSION_TIMEOUT}));
    EXPECT_TRUE(first.Messages().empty());
}

TEST_F(VersionCheck, NeitherTheSecretNorTheSignedQueryIsLogged) {
    jov::testing::LogCapture log(CLogger::get());
    standIn.SetVersionAnswer({Answer::Kind::Version, "1.0.4"});
    EXPECT_EQ(std::vector<UINT>{WM_CHECK_VERSION_FINISH}, Check());
    auto requests = standIn.RequestsTo(OperatorStandIn::kVersionPath);
    ASSERT_EQ(1u, requests.size());
    std::string sign;
    for (const auto& [name, value] : requests[0].query) {
        if (name == "sign") sign = value;
    }
    ASSERT_FALSE(sign.empty());
    EXPECT_TRUE(log.Contains("1.0.4")) << "the check logs its result";
    EXPECT_FALSE(log.Contains(update_test::kSecret));
    EXPECT_FALSE(log.Contains(sign));
    EXPECT_FALSE(log.Contains("sign="));
}

TEST(CheckUpdateParams, ReadsTheReplyOrLeavesTheDefaults) {
    CCheckUpdateParams full(R"({"code":200,"msg":"ok","data":{"version":"v1.0.4","url":"https://x/p.zip"}})");
    EXPECT_TRUE(full.m_bSuccess);
    EXPECT_EQ(L"1.0.4", full.m_strVersion);
    EXPECT_EQ(L"https://x/p.zip", full.m_strUrl);
    EXPECT_EQ(L"ok", full.m_strMessage);

    for (const char* text : {"", "not json", "[1,2]", R"({"code":null})"}) {
        CCheckUpdateParams empty(text);
        EXPECT_FALSE(empty.m_bSuccess) << text;
        EXPECT_EQ(L"", empty.m_strVersion) << text;
    }
    // Only one leading lower-case v goes.
    EXPECT_EQ(L"", CCheckUpdateParams(R"({"code":200,"data":{"version":"vv1.0"}})").m_strVersion);
    EXPECT_EQ(L"", CCheckUpdateParams(R"({"code":200,"data":{"version":"V1.0"}})").m_strVersion);
    // A member of the wrong type is a reader error, which the check turns into 1137.
    EXPECT_ANY_THROW(CCheckUpdateParams(R"({"code":"abc"})"));
    EXPECT_ANY_THROW(CCheckUpdateParams(R"({"code":200,"data":5})"));
}

}  // namespace
