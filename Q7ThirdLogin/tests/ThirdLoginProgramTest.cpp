// JOVThirdLogin as a real program in a program folder of its own, against the
// stand-in's account site, with a window of the test waiting for the hand-off.
#include "ThirdLoginProgram.h"

#include "CSettings.h"
#include "AnotherUser.h"
#include "ChildProcessLines.h"
#include "HeadlessChromium.h"
#include "LoopbackHttpServer.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "ScopedEnv.h"
#include "StandInExternalLogin.h"
#include "TempFolder.h"
#include "windows.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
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

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client that sends its request one byte every 100 ms, for ever, until the
// program closes the connection (or the test ends it).
class SlowClient {
public:
    explicit SlowClient(int port) : fd_(Connect(port)) {
        thread_ = std::thread([this] {
            const std::string start = "GET /?token=";
            bool open = fd_ >= 0 && ::send(fd_, start.data(), start.size(), MSG_NOSIGNAL) > 0;
            std::unique_lock lock(mutex_);
            while (open && !stop_) {
                // The client's pace, not an ordering of the test.
                cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
                pollfd p{fd_, POLLIN, 0};
                char byte = 'a';
                if (::poll(&p, 1, 0) > 0 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0) break;
                open = ::send(fd_, &byte, 1, MSG_NOSIGNAL) == 1;
            }
            closedByProgram_ = !stop_;
            closed_.count_down();
        });
    }
    ~SlowClient() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    // True once the program has closed the connection.
    bool WaitClosed() {
        closed_.wait();
        return closedByProgram_;
    }

private:
    const int fd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool closedByProgram_ = false;
    std::latch closed_{1};
    std::thread thread_;
};

// Every process's command line, as any user of the machine can read it,
// sampled from construction until Stop (the distinct ones).
class CommandLines {
public:
    CommandLines() {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                lock.unlock();
                Sample();
                lock.lock();
                // The sampling pace; nothing waits on it.
                cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; });
            }
        });
    }
    ~CommandLines() { Stop(); }
    std::vector<std::string> Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        Sample();
        return {lines_.begin(), lines_.end()};
    }

private:
    void Sample() {
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) return;
        while (const dirent* entry = ::readdir(proc)) {
            const std::string name = entry->d_name;
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // Empty once the process has gone.
            std::string line = jov::testing::Read("/proc/" + name + "/cmdline");
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (!line.empty()) lines_.insert(line);
        }
        ::closedir(proc);
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::set<std::string> lines_;  // the sampling thread's, then Stop's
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
    // A parameter of the program's page request (waits for it).
    std::string PageParameter(const std::string& name) {
        if (!standIn_.WaitForRequests("/client/otherLogin.action", 1)) return {};
        StandInRequest page = standIn_.RequestsTo("/client/otherLogin.action")[0];
        for (const auto& [key, value] : page.query) {
            if (key == name) return value;
        }
        return {};
    }
    int PortOfPage() { return std::atoi(PageParameter("port").c_str()); }
    // The callback's target as the account site sends the browser there,
    // for the built-in account `account` (a genuine token of its own).
    std::string Callback(size_t account = 0) {
        std::string address = jov::testing::ExternalCallbackFor(standIn_.RequestsTo("/client/otherLogin.action").at(0),
                                                                OperatorStandIn::BuiltInAccounts()[account]);
        return address.substr(address.find("/?"));
    }
    // The program's log (all its files).
    std::string Log() {
        std::string text;
        if (fs::exists(P("log")))
            for (const auto& file : fs::directory_iterator(P("log"))) text += jov::testing::Read(file.path());
        return text;
    }
    // Until the log holds `text` (bounded: a line that never comes fails).
    bool WaitForLog(const std::string& text) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            ::poll(nullptr, 0, 20);
        }
        return true;
    }
    // True when the program is still running.
    static bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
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
    EXPECT_EQ((std::vector<std::string>{"clientType", "clientId", "type", "port", "state", "sign"}), names);
    EXPECT_EQ("google", page.query[2].second);
    EXPECT_EQ(32u, page.query[4].second.size()) << "a fresh one-time value";
}

// Every request that is not the account site's redirect carrying this
// start's one-time value is refused, whoever finds the port and whatever
// genuine token it brings; the program keeps waiting and the real callback
// still lands, once.
TEST_F(ThirdLoginProgramTest, AForgedCallbackIsRefusedAndTheRealOneStillLandsOnce) {
    Settings();
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"facebook");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string site = standIn_.BaseAddress();  // the account site
    const std::string foreign = "http://127.0.0.1:1234/";
    // The attacker's own account and token, with this start's one-time value:
    // only the way the request came can refuse it.
    const std::string forged = Callback(1);
    const std::string state = "&state=" + PageParameter("state");
    const std::string login = "/?token=t1&userId=10001&username=player%40jovgames.test";
    const httplib::Headers navigation{{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
    auto with = [](httplib::Headers headers, const httplib::Headers& more) {
        headers.insert(more.begin(), more.end());
        return headers;
    };

    struct Case {
        const char* what;
        const char* method;
        std::string target;
        httplib::Headers headers;  // Host is the program's own unless given
        int status;
    };
    const Case refused[] = {
        {"a foreign host name (DNS rebinding)", "GET", forged, {{"Host", "evil.example:" + std::to_string(port)}}, 403},
        {"our address at another port", "GET", forged, {{"Host", "127.0.0.1:1"}}, 403},
        {"fetch without cors", "GET", forged,
         {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}, {"Referer", foreign}}, 403},
        {"fetch or XHR", "GET", forged, {{"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}, {"Origin", foreign}},
         403},
        {"img", "GET", forged, {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}, {"Referer", foreign}},
         403},
        {"script", "GET", forged, {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "script"}}, 403},
        {"iframe, or a GET form into one", "GET", forged,
         {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}, {"Referer", foreign}}, 403},
        {"a foreign page navigating to it", "GET", forged, with(navigation, {{"Referer", foreign + "page"}}), 403},
        {"a foreign page's form sending the browser there", "GET", forged,
         with(navigation, {{"Origin", "http://127.0.0.1:1234"}}), 403},
        {"an opaque origin", "GET", forged, with(navigation, {{"Origin", "null"}}), 403},
        {"the account site's host at another port", "GET", forged,
         with(navigation, {{"Referer", "http://127.0.0.1:1/"}}), 403},
        {"a navigation without the one-time value", "GET", login, navigation, 403},
        {"a navigation with another one-time value", "GET", login + "&state=" + std::string(32, '0'), navigation,
         403},
        {"a bare /", "GET", "/", {}, 403},
        {"no user name", "GET", "/?token=t1&userId=10001" + state, {}, 400},
        {"an empty token", "GET", "/?token=&userId=10001&username=x" + state, {}, 400},
        {"a user id that names another folder", "GET", "/?token=t1&userId=..%2F10001&username=x" + state, {}, 400},
        {"another path", "GET", "/login" + forged.substr(1), {}, 404},
        {"a HEAD of the callback", "HEAD", forged, {}, 405},
        {"a beacon or a form POST", "POST", forged,
         {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}, {"Origin", "http://127.0.0.1:1234"}}, 404},
    };
    httplib::Client client("127.0.0.1", port);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        httplib::Request request;
        request.method = c.method;
        request.path = c.target;
        request.headers = c.headers;
        if (!request.headers.count("Host")) request.headers.emplace("Host", own);
        httplib::Result result = client.send(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
        if (std::string(c.method) != "HEAD")
            EXPECT_EQ("{\"code\":" + std::to_string(c.status) + "}", result->body);
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin")) << "no page may read the answer";
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Running(process));

    // The site's redirect, as a browser follows it from the account site's page.
    httplib::Result taken = client.Get(Callback(0), with(navigation, {{"Referer", site + "client/x"}}));
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ("{\"code\":200}", taken->body);
    EXPECT_EQ(0, ExitCode(process));
    ASSERT_EQ(1u, Received().size());
    EXPECT_NE(std::string::npos, Received()[0].find("\"username\": \"player@jovgames.test\""));
    EXPECT_EQ(std::string::npos, Log().find(PageParameter("state"))) << "the one-time value is never logged";

    // The program has ended: a second callback reaches nobody.
    httplib::Client late("127.0.0.1", port);
    httplib::Result second = late.Get(Callback(0));
    EXPECT_TRUE(!second || second->status != 200);
    EXPECT_EQ(1u, Received().size());
}

// Another user of the machine who finds the port gets no answer at all,
// whichever loopback address and port it connects from, even with the right
// one-time value; nor does it get the start address's redirect, which
// carries that value. The login still waits, and the real callback lands.
TEST_F(ThirdLoginProgramTest, AnotherUserGetsNoAnswerAndTheLoginStillWaits) {
    using jov::testing::AnotherUser;
    if (AnotherUser::Id() == 0) GTEST_SKIP() << AnotherUser::SkipReason();
    Settings();
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"google");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    jov::testing::PlayerSocketTo player(static_cast<unsigned short>(port));
    ASSERT_NE(0, player.LocalPort());
    const auto routes = jov::testing::CollidingRoutes(static_cast<unsigned short>(port), player.LocalPort());
    const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    for (const std::string target : {Callback(1), std::string("/start")}) {
        SCOPED_TRACE(target);
        const auto tried = AnotherUser::Try(routes, "GET " + target + " HTTP/1.1" + host);
        ASSERT_EQ(routes.size(), tried.size());
        for (const auto& [route, reply] : tried) EXPECT_EQ(jov::testing::PeerReply::Closed, reply) << route;
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Running(process));

    httplib::Client client("127.0.0.1", port);
    httplib::Result taken = client.Get(Callback(0));
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ(0, ExitCode(process));
    ASSERT_EQ(1u, Received().size());
    EXPECT_NE(std::string::npos, Received()[0].find("player@jovgames.test"));
    EXPECT_NE(std::string::npos, Log().find("Refused a connection from a process of another user"));
}

// The browser is opened at the program's own start address, which holds
// nothing secret; the user's navigation there is sent on, unstored, to the
// signed login page with the port and the one-time value.
TEST_F(ThirdLoginProgramTest, TheBrowserIsOpenedAtTheProgramsStartAddress) {
    Settings();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv log("JOV_SHELL_OPEN_LOG", opened_);
    HANDLE process = Start(L"live");
    // Bounded: a program that opens nothing fails here.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (jov::testing::Read(opened_).find('\n') == std::string::npos && std::chrono::steady_clock::now() < giveUp)
        ::poll(nullptr, 0, 20);
    const std::string opened = jov::testing::Read(opened_);
    ASSERT_EQ(0u, opened.rfind("http://127.0.0.1:", 0)) << opened;
    const int port = std::atoi(opened.c_str() + 17);
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/start\t\n", opened);

    httplib::Client client("127.0.0.1", port);
    client.set_follow_location(false);
    // What a page could make the browser ask is refused, as for the callback.
    httplib::Result fetched = client.Get("/start", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(403, fetched->status);
    EXPECT_FALSE(fetched->has_header("Location"));

    httplib::Result start =
        client.Get("/start", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Site", "none"}});
    ASSERT_TRUE(start);
    EXPECT_EQ(302, start->status);
    EXPECT_EQ("no-store", start->get_header_value("Cache-Control"));
    const std::string page = start->get_header_value("Location");
    ASSERT_EQ(0u, page.find(standIn_.BaseAddress() + "client/otherLogin.action?clientType=pcClient&clientId="))
        << page;
    EXPECT_NE(std::string::npos, page.find("&type=live&port=" + std::to_string(port) + "&state="));

    // The rest of the road: the site checks the signature and sends the
    // browser back with the state, which the program takes.
    httplib::Client site("127.0.0.1", standIn_.Port());
    site.set_follow_location(false);
    httplib::Result redirect = site.Get(page.substr(page.find("/client/")));
    ASSERT_TRUE(redirect);
    ASSERT_EQ(302, redirect->status) << "the stand-in checked the signature";
    const std::string callback = redirect->get_header_value("Location");
    httplib::Result taken = client.Get(callback.substr(callback.find("/?")));
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ(0, ExitCode(process));
    EXPECT_EQ(1u, Received().size());
    EXPECT_EQ(std::string::npos, Log().find(PageParameter("state"))) << "the one-time value is never logged";
}

// Clients that send their request a byte at a time hold back neither the
// callback nor the end of the program.
TEST_F(ThirdLoginProgramTest, TwelveSlowClientsDoNotHoldBackTheCallback) {
    Settings();
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"facebook");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<SlowClient>(port));
        ASSERT_TRUE(slow.back()->Connected());
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    httplib::Result taken = client.Get(Callback(0));
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ(0, ExitCode(process));
    EXPECT_EQ(1u, Received().size());
}

TEST_F(ThirdLoginProgramTest, SlowClientsDoNotKeepTheProgramPastItsTimeOut) {
    Settings("ThirdLoginTimeoutSeconds=1\n");
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"facebook");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<SlowClient>(port));
        ASSERT_TRUE(slow.back()->Connected());
    }
    // Bounded: a program that outlives its clients' patience fails here.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process, 30000));
    EXPECT_EQ(0, ExitCode(process));
    for (auto& client : slow) EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(Received().empty());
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

// A settings file that cannot be read as text leaves no signature, so no
// page opens (and no login can come back) until it is fixed.
TEST_F(ThirdLoginProgramTest, WithTheSettingsFileRefusedNoPageOpens) {
    File("JOVCSuite.settings", std::string("\xFF\xFEW\0e\0b\0", 8));
    jov::testing::ScopedEnv log("JOV_SHELL_OPEN_LOG", opened_);
    WaitingWindow window(L"JOVLogin");
    EXPECT_EQ(2, ExitCode(Start(L"google")));
    EXPECT_FALSE(fs::exists(opened_));
    EXPECT_TRUE(Received().empty());
}

TEST_F(ThirdLoginProgramTest, TheLoginPageAddressIsSignedOverItsParameters) {
    Settings();
    jov::testing::ProgramFolderScope folder(root_);
    // The address as the program builds it in this process (same settings).
    const std::wstring address = jov::thirdlogin::LoginPageAddress(L"live", 4321, L"0123456789abcdef0123456789abcdef");
    const std::string text(address.begin(), address.end());
    EXPECT_EQ(0u, text.find(standIn_.BaseAddress() + "client/otherLogin.action?clientType=pcClient&clientId="));
    EXPECT_NE(std::string::npos, text.find("&type=live&port=4321&state=0123456789abcdef0123456789abcdef&sign="));
    httplib::Client client("127.0.0.1", standIn_.Port());
    client.set_follow_location(false);
    httplib::Result page = client.Get(text.substr(text.find("/client/")));
    ASSERT_TRUE(page);
    EXPECT_EQ(302, page->status) << "the stand-in checked the signature";
    EXPECT_EQ(0u, page->get_header_value("Location").find("http://127.0.0.1:4321/?token="));
    EXPECT_NE(std::string::npos, page->get_header_value("Location").find("&state=0123456789abcdef0123456789abcdef"))
        << "the site carries the one-time value back";
}

// A client that does not take the hand-off cannot keep the program waiting.
TEST_F(ThirdLoginProgramTest, AHungWindowDoesNotHoldTheProgram) {
    Settings();
    HungWindow window;
    jov::testing::ScopedEnv browser("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    EXPECT_EQ(0, ExitCode(Start(L"google")));
    EXPECT_EQ(1u, standIn_.RequestsTo("/client/otherLogin.action").size());
}

// The real road: a real browser opened at the program's start address goes
// to the account site's page, which redirects it to the callback; the login
// lands once, and no command line of any process ever held the one-time
// value (every user of the machine can read them).
TEST_F(ThirdLoginProgramTest, TheRealBrowserRoadLogsInOnceWithTheStateOnNoCommandLine) {
    if (jov::testing::HeadlessChromium::Binary().empty())
        GTEST_SKIP() << "chromium-headless-shell is not installed: the real browser's road is not tried";
    Settings();
    WaitingWindow window(L"JOVLogin");
    jov::testing::HeadlessChromium chromium(P("chromium"));
    chromium.BecomeTheShellsBrowser();
    CommandLines seen;
    EXPECT_EQ(0, ExitCode(Start(L"facebook")));
    const std::vector<std::string> lines = seen.Stop();
    ASSERT_EQ(1u, Received().size());
    EXPECT_NE(std::string::npos, Received()[0].find("\"userId\": \"10001\""));
    ASSERT_EQ(1u, standIn_.RequestsTo("/client/otherLogin.action").size());

    const std::string state = PageParameter("state");
    const std::string start = "http://127.0.0.1:" + PageParameter("port") + "/start";
    ASSERT_EQ(32u, state.size());
    bool browserSeen = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string::npos, line.find(state)) << line;
        EXPECT_EQ(std::string::npos, line.find("otherLogin.action")) << line;
        browserSeen = browserSeen || line.find(start) != std::string::npos;
    }
    EXPECT_TRUE(browserSeen) << "the watch saw the browser's command line, with the start address only";
}

// A foreign page in the user's browser knows the port and, at worst, even
// the one-time value: whatever it makes the browser send is refused, and the
// real callback still logs in.
TEST_F(ThirdLoginProgramTest, AForeignPageInTheBrowserCannotCallBack) {
    if (jov::testing::HeadlessChromium::Binary().empty())
        GTEST_SKIP() << "chromium-headless-shell is not installed: the real browser's road is not tried";
    Settings();
    HoldAtThePage();
    WaitingWindow window(L"JOVLogin");
    jov::testing::ScopedEnv opener("JOV_SHELL_OPENER", jov::testing::SiblingProgram("JovStandInBrowser"));
    HANDLE process = Start(L"google");
    const int port = PortOfPage();
    ASSERT_NE(0, port);
    const std::string callback = "http://127.0.0.1:" + std::to_string(port) + Callback(1);

    // The foreign page: every way a page reaches an address, one after the
    // other, then "/done", then a navigation of the page itself.
    LoopbackHttpServer foreign;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    const std::string page = R"(<!DOCTYPE html><html><body><script>
const cb = ")" + callback + R"(";
const settle = (start) => new Promise((resolve) => { try { start(resolve); } catch (e) { resolve(); } });
const frame = (name) => {
  const f = document.createElement("iframe"); f.name = name; document.body.appendChild(f); return f;
};
const form = (method, resolve) => {
  const sink = frame("sink" + method); sink.onload = resolve;
  const f = document.createElement("form"); f.method = method; f.target = sink.name; f.action = cb;
  if (method === "get") for (const [name, value] of new URL(cb).searchParams) {
    const input = document.createElement("input"); input.type = "hidden"; input.name = name; input.value = value;
    f.appendChild(input);
  }
  document.body.appendChild(f); f.submit();
};
(async () => {
  navigator.sendBeacon(cb, "x");
  await fetch(cb, {mode: "no-cors"}).catch(() => {});
  await fetch(cb).catch(() => {});
  await settle((resolve) => { const i = new Image(); i.onload = i.onerror = resolve; i.src = cb; });
  await settle((resolve) => { const s = document.createElement("script"); s.onload = s.onerror = resolve; s.src = cb;
                              document.body.appendChild(s); });
  await settle((resolve) => { const f = frame("plain"); f.onload = resolve; f.src = cb; });
  await settle((resolve) => form("get", resolve));
  await settle((resolve) => form("post", resolve));
  await fetch("/done");
  location.href = cb;
})();
</script></body></html>)";
    foreign.Http().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html");
    });
    foreign.Http().Get("/done", [&](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        cv.notify_all();
        res.set_content("", "text/plain");
    });
    foreign.Start();
    jov::testing::HeadlessChromium chromium(P("chromium"));
    chromium.Open(foreign.Url("/page"));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(90), [&] { return done; })) << "the page never finished";
    }
    const std::string foreignOrigin = "http://127.0.0.1:" + std::to_string(foreign.Port());
    ASSERT_TRUE(WaitForLog("a navigation whose Referer names " + foreignOrigin));
    for (const char* way : {"(Sec-Fetch-Mode no-cors)", "(Sec-Fetch-Mode cors)", "(Sec-Fetch-Dest iframe)"}) {
        EXPECT_NE(std::string::npos, Log().find(way)) << way;
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(Running(process));

    httplib::Client client("127.0.0.1", port);
    httplib::Result taken = client.Get(Callback(0));
    ASSERT_TRUE(taken);
    EXPECT_EQ(200, taken->status);
    EXPECT_EQ(0, ExitCode(process));
    ASSERT_EQ(1u, Received().size());
    EXPECT_NE(std::string::npos, Received()[0].find("player@jovgames.test"));
}

TEST(ThirdLoginRules, PlainUserIds) {
    for (const char* id : {"10001", "abc_DEF-9"}) EXPECT_TRUE(jov::thirdlogin::IsPlainUserId(id)) << id;
    for (const char* id : {"", "..", "../1", "a/b", "a\\b", "1 2", "a:b", "\x01"})
        EXPECT_FALSE(jov::thirdlogin::IsPlainUserId(id)) << id;
    EXPECT_FALSE(jov::thirdlogin::IsPlainUserId(std::string(65, '1')));
}

TEST(ThirdLoginRules, OneTimeValuesAreFreshHexadecimal) {
    const std::string first = jov::thirdlogin::NewOneTimeValue();
    EXPECT_EQ(32u, first.size());
    EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(first, jov::thirdlogin::NewOneTimeValue());
}

class CallbackOriginTest : public jov::testing::TempFolderTest {};

TEST_F(CallbackOriginTest, TheAccountSiteAndTheConfiguredPlatformsWhole) {
    jov::testing::Write(P(CSettings::kFileName),
                        "WebSiteBase=https://account.example/\n"
                        "ExternalLoginOrigins=https://login.platform.example, http://127.0.0.1:8080/any/path\n");
    jov::testing::ProgramFolderScope folder(root_);
    const std::pair<const char*, bool> cases[] = {
        {"https://account.example", true},
        {"https://login.platform.example", true},
        {"http://127.0.0.1:8080", true},
        {"http://account.example", false},           // another scheme
        {"https://account.example:8443", false},     // another port
        {"https://www.account.example", false},      // a sub-domain
        {"https://platform.example", false},
        {"http://127.0.0.1", false},
        {"", false},
    };
    for (const auto& [origin, accepted] : cases)
        EXPECT_EQ(accepted, jov::thirdlogin::IsCallbackOrigin(origin)) << origin;
}

}  // namespace
