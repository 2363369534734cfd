// Event reports against the operator stand-in: the signed form that reaches
// "client/track.action", refused signatures, and failures that are only
// logged.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CCharacterConversion.h"
#include "CEventReportThread.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "CSettings.h"
#include "CVYLConfig.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "Q7Utils.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

using jov::testing::OperatorStandIn;
using jov::testing::StandInRequest;

namespace {

constexpr const char* kSecret = "EventReportTestSecret-0123456789";  // 32 characters
constexpr const char* kTrackPath = "/client/track.action";
constexpr const wchar_t* kMachineGuid = L"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
// kMachineGuid without its four hyphens, which is the form the site must receive. Change the two
// together.
constexpr const char* kClientId = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";

std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }
std::string U(const std::wstring& s) { return CCharacterConversion::GetUtf8FromeUnicode(s); }

// Set once the report has deleted itself.
struct Deleted {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // Returns false when `ms` runs out. The predicate is checked before waiting, so a deletion
    // that came first is not missed.
    bool Wait(int ms = 10000) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; });
    }
};

// A report whose deletion the test can see, with a time-out of its own.
class ObservedReport : public CEventReportThread {
public:
    ObservedReport(const std::wstring& type, const std::wstring& userId, std::shared_ptr<Deleted> deleted,
                   DWORD timeoutMs = 5000)
        : CEventReportThread(type, userId), m_deleted(std::move(deleted)) {
        m_dwTimeOut = timeoutMs;
    }
    // Runs before the base class's destructor, so `done` means that deletion has begun, not that
    // the base part is already gone.
    ~ObservedReport() override {
        std::lock_guard lock(m_deleted->mutex);
        m_deleted->done = true;
        m_deleted->cv.notify_all();
    }

private:
    // Shared with the waiting test: if Report gives up and returns early, the mutex and condition
    // variable still exist when the destructor signals.
    std::shared_ptr<Deleted> m_deleted;
};

using jov::testing::ScopedEnv;

class EventReportTest : public jov::testing::TempFolderTest {
protected:
    std::wstring programBefore_;  // the program folder named before the test's
    // A member rather than part of SetUp, so it captures from the fixture's construction until
    // after TearDown.
    jov::testing::LogCapture log_{CLogger::get()};

    void SetUp() override {
        TempFolderTest::SetUp();
        Dir("data");
        Dir("state");
        Dir("program");
        m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", P("data"));
        m_state = std::make_unique<ScopedEnv>("JOV_STATE_DIR", P("state"));
        SetMachineGuid();
        // Comes after the GUID is written: an id cached by an earlier test would otherwise be sent
        // in place of kClientId.
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        programBefore_ = FileOps::SetProgramFolder(W(P("program")));
        File("program/JOVCConfig.fig",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n\t<Version Value=\"1.0.7\" />\r\n"
             "\t<LastLoginUser Value=\"\" />\r\n</VYLSystem>\r\n");
        m_standIn.Start();
        UseSecret(kSecret);
    }
    // The environment variables go back before the base class ends, since they name folders inside
    // the test's own folder. The id cache is cleared again so that this test's id does not reach
    // the next one.
    void TearDown() override {
        m_standIn.Stop();
        FileOps::SetProgramFolder(programBefore_);
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        m_state.reset();
        m_data.reset();
        TempFolderTest::TearDown();
    }

    // The client's settings: the stand-in's sites, signed with `secret`.
    void UseSecret(const std::string& secret) {
        std::string content;
        for (const auto& [key, value] : m_standIn.ClientSettings()) {
            content += key + "=" + (key == "SignSecret" ? secret : value) + "\n";
        }
        File("program/JOVCSuite.settings", content);
        // The file alone changes nothing for settings that were already read, so every rewrite of
        // it is followed by a reload.
        CSettings::Reload();
    }
    static void SetMachineGuid() {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        std::wstring guid = kMachineGuid;
        // The length is in bytes and includes the closing null: 36 characters plus one, times
        // sizeof(wchar_t).
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid.c_str()),
                                 static_cast<DWORD>((guid.size() + 1) * sizeof(wchar_t))));
        RegCloseKey(key);
    }
    // Sends one report and waits until it has deleted itself.
    void Report(const std::wstring& type, const std::wstring& userId, DWORD timeoutMs = 5000) {
        // The report is created with a bare `new` and never deleted here, because it deletes
        // itself. `deleted` is the only thing the test may touch after Start.
        auto deleted = std::make_shared<Deleted>();
        (new ObservedReport(type, userId, deleted, timeoutMs))->Start(true);
        // The wait of 10 s is longer than the default time-out of 5 s, so a report that runs into
        // its time-out can still finish within it. A failure here leaves Report only; the calling
        // test goes on.
        ASSERT_TRUE(deleted->Wait()) << "the report did not finish";
    }

    OperatorStandIn m_standIn{kSecret};
    std::unique_ptr<ScopedEnv> m_data;
    std::unique_ptr<ScopedEnv> m_state;
};

TEST_F(EventReportTest, ReportReachesTheSiteAsASignedForm) {
    struct Case {
        std::wstring type;
        std::wstring userId;
        std::vector<std::string> fields;  // in the order sent
    };
    // An empty user id leaves the "userId" field out altogether, which is why the first case lists
    // five fields and the others six.
    const Case cases[] = {
        {L"open", L"", {"clientId", "clientType", "sign", "type", "version"}},
        {L"login", L"10086", {"clientId", "clientType", "sign", "type", "userId", "version"}},
        // Form-encoded and signed as UTF-8, also beyond the Basic Multilingual Plane.
        {L"exit", L"\u73A9\u5BB6\U0001F600 a+b&c=d", {"clientId", "clientType", "sign", "type", "userId", "version"}},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(U(c.type));
        Report(c.type, c.userId);
        ASSERT_TRUE(m_standIn.WaitForRequests(kTrackPath, ++sent));
        StandInRequest request = m_standIn.RequestsTo(kTrackPath).back();

        EXPECT_EQ("POST", request.method);
        EXPECT_EQ(c.fields, request.FieldNames());
        EXPECT_EQ(U(c.type), request.Field("type"));
        // In the "exit" case, an unescaped "&c=d" would arrive as a separate field "c", and the
        // "+" would be read as a space. In the "open" case, the absent field reads as empty.
        EXPECT_EQ(U(c.userId), request.Field("userId"));
        EXPECT_EQ(kClientId, request.Field("clientId"));
        EXPECT_EQ("pcClient", request.Field("clientType"));
        EXPECT_EQ("1.0.7", request.Field("version"));

        // The signature covers every other field, "userId" only when sent.
        std::map<std::string, std::string> signedFields;
        // The signature cannot cover itself, so "sign" is taken out before the expected value is
        // computed from what actually arrived.
        for (const auto& [name, value] : request.form) {
            if (name != "sign") signedFields[name] = value;
        }
        EXPECT_EQ(OperatorStandIn::Sign(signedFields, kSecret), request.Field("sign"));
        EXPECT_TRUE(request.signatureChecked && request.signatureValid);
        EXPECT_NE(std::string::npos, request.answer.find("\"code\":200")) << request.answer;

        // No cached answer is used or stored.
        EXPECT_EQ("no-cache", request.Header("Pragma"));
        EXPECT_EQ("no-cache", request.Header("Cache-Control"));
    }
}

TEST_F(EventReportTest, WrongSecretIsRefusedByTheSite) {
    // As long as kSecret, 32 characters, so only the content differs.
    UseSecret("NotTheOperatorsSecret-0123456789");
    Report(L"open", L"");
    ASSERT_TRUE(m_standIn.WaitForRequests(kTrackPath, 1));
    StandInRequest request = m_standIn.RequestsTo(kTrackPath).back();
    // Checked but not valid: the refusal comes from a comparison that was made, not from one that
    // was skipped.
    EXPECT_TRUE(request.signatureChecked);
    EXPECT_FALSE(request.signatureValid);
    EXPECT_NE(std::string::npos, request.answer.find("\"code\":403")) << request.answer;
    EXPECT_NE(std::string::npos, request.answer.find("\"state\":false")) << request.answer;
}

TEST_F(EventReportTest, MissingConfigurationSendsAnEmptyVersion) {
    // Asserted, so that the test cannot pass with the file still in place under another name.
    ASSERT_EQ(0, ::unlink(P("program/JOVCConfig.fig").c_str()));
    Report(L"open", L"");
    ASSERT_TRUE(m_standIn.WaitForRequests(kTrackPath, 1));
    StandInRequest request = m_standIn.RequestsTo(kTrackPath).back();
    // Field also gives an empty string for a field that was not sent; only Has tells the two
    // apart.
    EXPECT_TRUE(request.Has("version"));
    EXPECT_EQ("", request.Field("version"));
    EXPECT_TRUE(request.signatureValid);
}

TEST_F(EventReportTest, LongReplyIsLoggedCutAfter2047Bytes) {
    m_standIn.SetRoute("POST", kTrackPath, true, [](const StandInRequest&, httplib::Response& response) {
        response.set_content(std::string(3000, 'x'), "text/plain");
    });
        auto logger = CLogger::get();
    auto level = logger->level();
    // The logger is shared by the whole program, so the level is lowered for this one report and
    // put back. Report returns only after the report's deletion has begun, so its lines are logged
    // by then.
    logger->set_level(spdlog::level::debug);
    Report(L"open", L"");
    logger->set_level(level);

    std::vector<std::string> lines = log_.Matching("Event report response, type: open, userId: , clientId: " +
                                                   std::string(kClientId) + ", resp: ");
    ASSERT_EQ(1u, lines.size());
    // Compares up to the end of the line: of the 3000 bytes sent, exactly 2047 appear and nothing
    // follows them.
    EXPECT_EQ("resp: " + std::string(2047, 'x'), lines[0].substr(lines[0].find("resp: ")));
    // The secret goes into the signature only.
    EXPECT_TRUE(log_.Matching(kSecret).empty());
}

// The reply is read once: one the site cut short is logged as the failure
// it is, never as a response.
TEST_F(EventReportTest, ReplyCutShortIsLoggedAsAnError) {
    m_standIn.SetRoute("POST", kTrackPath, true, [](const StandInRequest&, httplib::Response& response) {
        response.set_content(R"({"code":200,"state":true,"msg":"tracked"})", "application/json");
    });
    // The answer set above would count as a success; breaking it off in transfer is the only thing
    // that goes wrong.
    m_standIn.SetRouteMode(kTrackPath, jov::testing::RouteMode::Cut);
    auto logger = CLogger::get();
    auto level = logger->level();
    logger->set_level(spdlog::level::debug);
    Report(L"open", L"");
    logger->set_level(level);
    EXPECT_EQ(1u, log_.Matching("Event Report error: ").size());
    EXPECT_TRUE(log_.Matching("Event report response").empty());
}

TEST_F(EventReportTest, HungSiteIsCutOffAfterTheTimeOut) {
    // The handler blocks before giving any answer, so only the client's own time-out of 300 ms can
    // end the report.
    m_standIn.SetRoute("POST", kTrackPath, true,
                       [this](const StandInRequest&, httplib::Response&) { m_standIn.HoldAtGate(); });
        Report(L"exit", L"hung-user", 300);  // returns once the report has deleted itself
    EXPECT_EQ(1u, log_.Matching("Event report timeout, type: exit, userId: hung-user, clientId: " +
                                std::string(kClientId))
                      .size());
}

TEST_F(EventReportTest, UnreachableSiteIsOnlyLogged) {
    // A port that was just free: nothing listens there.
    OperatorStandIn gone(kSecret);
    gone.Start();
    const std::string closed = gone.BaseAddress();
    gone.Stop();
    File("program/JOVCSuite.settings", std::string("WebSiteBase=") + closed + "\nSignSecret=" + kSecret + "\n");
    CSettings::Reload();

        auto logger = CLogger::get();
    auto level = logger->level();
    logger->set_level(spdlog::level::debug);
    Report(L"login", L"42");
    logger->set_level(level);
    EXPECT_EQ(1u, log_.Matching("Event Report error: ").size());
    EXPECT_TRUE(m_standIn.Requests().empty());
}

TEST_F(EventReportTest, StandInAnswersLoopbackNamesOnly) {
    struct Case {
        std::string host;
        int status;
    };
    const std::string port = std::to_string(m_standIn.Port());
    const Case cases[] = {
        {"127.0.0.1:" + port, 200}, {"LocalHost:" + port, 200}, {"127.0.0.1", 200},
        {"evil.example:" + port, 403}, {"127.0.0.1.evil.example", 403}, {"localhost:1", 403},
    };
    // Every case connects to the same address; only the Host header differs.
    httplib::Client client("127.0.0.1", m_standIn.Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::map<std::string, std::string> form = {
            {"clientId", "id"}, {"clientType", "pcClient"}, {"type", "open"}, {"version", ""}};
        std::string body;
        // The values need no escaping. The body becomes
        // "clientId=id&clientType=pcClient&type=open&version=&sign=..." with a correct signature,
        // so a 403 can only come from the host.
        for (const auto& [name, value] : form) body += name + "=" + value + "&";
        body += "sign=" + OperatorStandIn::Sign(form, kSecret);
        auto result = client.Post(kTrackPath, httplib::Headers{{"Host", c.host}}, body,
                                  "application/x-www-form-urlencoded");
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
    }
}

}  // namespace

namespace {

// The run script starts the stand-in on port 18640 for the built-in site
// settings; both must name the same paths.
TEST(OperatorStandInSites, MatchTheBuiltInSiteSettings) {
    // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds
    // the folder's name.
    char pattern[] = "/tmp/jov-sites-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    jov::testing::ProgramFolderScope program(pattern);  // no settings file: the built-in defaults
    // A prefix test; the slash after the port keeps a longer port number from matching. The folder
    // is removed first because GTEST_SKIP returns from the test.
    if (CSettings::Get("WebSiteBase").rfind("http://127.0.0.1:18640/", 0) != 0) {
        jov::testing::RemoveTree(pattern);
        GTEST_SKIP() << "this build's sites are not the stand-in's";
    }
    // EXPECT rather than ASSERT, so every differing key is reported and the folder is still
    // removed below.
    for (const auto& [key, path] : OperatorStandIn::SitePaths()) {
        EXPECT_EQ("http://127.0.0.1:18640" + path, CSettings::Get(key)) << key;
    }
    jov::testing::RemoveTree(pattern);
}

}  // namespace
