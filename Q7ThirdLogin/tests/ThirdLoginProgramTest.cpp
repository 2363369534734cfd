// JOVThirdLogin as a real program in a program folder of its own, against the
// stand-in's account site, with a window of the test waiting for the hand-off.
#include "ThirdLoginProgram.h"

#include "CSettings.h"
#include "ChildProcessLines.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "ScopedEnv.h"
#include "StandInExternalLogin.h"
#include "TempFolder.h"
#include "windows.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using jov::testing::OperatorStandIn;
using jov::testing::StandInRequest;

std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What reached the waiting window.
struct HandOffs {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> texts;
    std::vector<ULONG_PTR> codes;
};
HandOffs* g_handOffs = nullptr;

LRESULT CALLBACK WaitingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && g_handOffs != nullptr) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::lock_guard lock(g_handOffs->mutex);
        g_handOffs->texts.emplace_back(static_cast<const char*>(copy->lpData), copy->cbData);
        g_handOffs->codes.push_back(copy->dwData);
        g_handOffs->cv.notify_all();
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window titled "JOVLogin" on a thread of its own that pumps
// messages, as the login window waits for the program.
class WaitingWindow {
public:
    explicit WaitingWindow(const wchar_t* title) {
        std::latch created(1);
        thread_ = std::thread([this, title, &created] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = WaitingProc;
            wc.lpszClassName = L"ThirdLoginTestWindow";
            RegisterClassExW(&wc);
            window_ = CreateWindowExW(0, wc.lpszClassName, title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                      nullptr);
            threadId_ = GetCurrentThreadId();
            created.count_down();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(window_);
        });
        created.wait();
    }
    ~WaitingWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Handle() const { return window_; }

private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// A window titled "JOVLogin" whose thread stops serving messages until
// released: a client that hangs.
class HungWindow {
public:
    HungWindow() {
        std::latch created(1);
        thread_ = std::thread([this, &created] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = WaitingProc;
            wc.lpszClassName = L"ThirdLoginTestHungWindow";
            RegisterClassExW(&wc);
            HWND window = CreateWindowExW(0, wc.lpszClassName, L"JOVLogin", 0, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);
            created.count_down();
            release_.wait();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            DestroyWindow(window);
        });
        created.wait();
    }
    ~HungWindow() {
        release_.count_down();
        thread_.join();
    }

private:
    std::latch release_{1};
    std::thread thread_;
};

class ThirdLoginProgramTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        g_handOffs = &handOffs_;
        standIn_.Start();
        program_ = P("JOVThirdLogin");
        fs::copy_file(jov::testing::SiblingProgram("JOVThirdLoginUnderTest"), program_);
        opened_ = P("opened.log");
    }
    void TearDown() override {
        standIn_.Stop();
        g_handOffs = nullptr;
        TempFolderTest::TearDown();
    }

    void Settings(const std::string& extra = std::string()) { standIn_.WriteSettingsFile(root_, extra); }

    // Starts the program with `arguments`; its handle.
    HANDLE Start(const std::wstring& arguments) {
        std::wstring commandLine = JovQuoteCommandLineArgument(W(program_)) + L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(W(program_).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        if (process.hThread) CloseHandle(process.hThread);
        return process.hProcess;
    }
    // Its exit code once it has ended (a program that never ends fails the
    // test through CTest's time-out).
    static int ExitCode(HANDLE process) {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return static_cast<int>(static_cast<int8_t>(code & 0xFF));
    }
    // The stand-in's record of the program's page request: its port.
    int PortOfPage() {
        if (!standIn_.WaitForRequests("/client/otherLogin.action", 1)) return 0;
        StandInRequest page = standIn_.RequestsTo("/client/otherLogin.action")[0];
        for (const auto& [name, value] : page.query) {
            if (name == "port") return std::atoi(value.c_str());
        }
        return 0;
    }
    // Lets the page load without sending the browser on: the user has not
    // logged in at the external site yet, and the test calls the callback.
    void HoldAtThePage() {
        standIn_.SetRoute("GET", "/client/otherLogin.action", true, [](const StandInRequest&, httplib::Response& r) {
            r.status = 200;
            r.set_content("<html><body>log in here</body></html>", "text/html");
        });
    }
    std::vector<std::string> Received() {
        std::lock_guard lock(handOffs_.mutex);
        return handOffs_.texts;
    }
    bool WaitReceived(size_t count) {
        std::unique_lock lock(handOffs_.mutex);
        return handOffs_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return handOffs_.texts.size() >= count; });
    }

    HandOffs handOffs_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    std::string program_;
    std::string opened_;
};

// The whole road: the page opens in the "browser", the site sends it to the
// callback, the window gets the hand-off and the program ends.
TEST_F(ThirdLoginProgramTest, TheBrowsersCallbackHandsTheLoginToTheWaitingWindow) {
    Settings();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    EXPECT_EQ(0, ExitCode(Start(L"google")));
    ASSERT_TRUE(WaitReceived(1));

    const std::string expected =
        "{\n"
        "    \"code\": 200,\n"
        "    \"data\": {\n"
        "        \"token\": \"standin-token-10002\",\n"
        "        \"userId\": \"10002\",\n"
        "        \"username\": \"second@jovgames.test\"\n"
        "    }\n"
        "}";
    ASSERT_EQ(1u, Received().size());
    EXPECT_EQ(expected, Received()[0]) << "exactly cbData bytes, no terminating zero";
    EXPECT_EQ(1u, handOffs_.codes[0]);

    StandInRequest page = standIn_.RequestsTo("/client/otherLogin.action").at(0);
    EXPECT_TRUE(page.signatureValid);
    std::vector<std::string> names;
    for (const auto& field : page.query) names.push_back(field.first);
    EXPECT_EQ((std::vector<std::string>{"clientType", "clientId", "type", "port", "sign"}), names);
    EXPECT_EQ("google", page.query[2].second);
}

// Whatever is not the one callback is refused, and the program keeps
// waiting for the real one; after it, nothing more is taken.
TEST_F(ThirdLoginProgramTest, OnlyTheFirstWellFormedCallbackOnItsOwnHostIsTaken) {
    Settings();
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"facebook");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string good = "/?token=t1&userId=10001&username=player%40jovgames.test";

    struct Case {
        const char* what;
        const char* method;
        std::string target;
        std::string host;
        int status;
    };
    const Case refused[] = {
        {"a foreign host name (DNS rebinding)", "GET", good, "evil.example:" + std::to_string(port), 403},
        {"our address at another port", "GET", good, "127.0.0.1:1", 403},
        {"a bare /", "GET", "/", own, 400},
        {"no user name", "GET", "/?token=t1&userId=10001", own, 400},
        {"an empty token", "GET", "/?token=&userId=10001&username=x", own, 400},
        {"a user id that names another folder", "GET", "/?token=t1&userId=..%2F10001&username=x", own, 400},
        {"another path", "GET", "/login" + good.substr(1), own, 404},
        {"a HEAD of the callback", "HEAD", good, own, 405},
        {"a POST of the callback", "POST", good, own, 404},
    };
    httplib::Client client("127.0.0.1", port);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        httplib::Request request;
        request.method = c.method;
        request.path = c.target;
        if (!c.host.empty()) request.headers.emplace("Host", c.host);
        httplib::Result result = client.send(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
        if (std::string(c.method) != "HEAD")
            EXPECT_EQ("{\"code\":" + std::to_string(c.status) + "}", result->body);
    }
    EXPECT_TRUE(Received().empty());

    httplib::Result taken = client.Get(good);
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ("{\"code\":200}", taken->body);
    EXPECT_EQ(0, ExitCode(process));
    ASSERT_EQ(1u, Received().size());
    EXPECT_NE(std::string::npos, Received()[0].find("\"username\": \"player@jovgames.test\""));

    // The program has ended: a second callback reaches nobody.
    httplib::Client late("127.0.0.1", port);
    httplib::Result second = late.Get(good);
    EXPECT_TRUE(!second || second->status != 200);
    EXPECT_EQ(1u, Received().size());
}

TEST_F(ThirdLoginProgramTest, WithoutACallbackTheProgramEndsAfterItsTimeOut) {
    Settings("ThirdLoginTimeoutSeconds=1\n");
    HoldAtThePage();
    WaitingWindow window(L"SmallAccount");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    EXPECT_EQ(0, ExitCode(Start(L"discord")));
    EXPECT_EQ(1u, standIn_.RequestsTo("/client/otherLogin.action").size());
    EXPECT_TRUE(Received().empty());
}

TEST_F(ThirdLoginProgramTest, WithoutAWaitingWindowOrATypeNothingOpens) {
    Settings();
    jov::testing::ScopedEnv log("JOV_SHELL_OPEN_LOG", opened_);
    EXPECT_EQ(-1, ExitCode(Start(L"google"))) << "no window waits";
    {
        WaitingWindow window(L"JOVLogin");
        EXPECT_EQ(-1, ExitCode(Start(L"\"\""))) << "an empty type";
    }
    EXPECT_FALSE(fs::exists(opened_));
}

TEST_F(ThirdLoginProgramTest, TheLoginPageAddressIsSignedOverItsParameters) {
    Settings();
    jov::testing::ProgramFolderScope folder(root_);
    // The address as the program builds it in this process (same settings).
    const std::wstring address = jov::thirdlogin::LoginPageAddress(L"live", 4321);
    const std::string text(address.begin(), address.end());
    EXPECT_EQ(0u, text.find(standIn_.BaseAddress() + "client/otherLogin.action?clientType=pcClient&clientId="));
    EXPECT_NE(std::string::npos, text.find("&type=live&port=4321&sign="));
    httplib::Client client("127.0.0.1", standIn_.Port());
    client.set_follow_location(false);
    httplib::Result page = client.Get(text.substr(text.find("/client/")));
    ASSERT_TRUE(page);
    EXPECT_EQ(302, page->status) << "the stand-in checked the signature";
    EXPECT_EQ(0u, page->get_header_value("Location").find("http://127.0.0.1:4321/?token="));
}

// A client that does not take the hand-off cannot keep the program waiting.
TEST_F(ThirdLoginProgramTest, AHungWindowDoesNotHoldTheProgram) {
    Settings();
    HungWindow window;
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    EXPECT_EQ(0, ExitCode(Start(L"google")));
    EXPECT_EQ(1u, standIn_.RequestsTo("/client/otherLogin.action").size());
}

TEST(ThirdLoginRules, PlainUserIds) {
    for (const char* id : {"10001", "abc_DEF-9"}) EXPECT_TRUE(jov::thirdlogin::IsPlainUserId(id)) << id;
    for (const char* id : {"", "..", "../1", "a/b", "a\\b", "1 2", "a:b", "\x01"})
        EXPECT_FALSE(jov::thirdlogin::IsPlainUserId(id)) << id;
    EXPECT_FALSE(jov::thirdlogin::IsPlainUserId(std::string(65, '1')));
}

}  // namespace
