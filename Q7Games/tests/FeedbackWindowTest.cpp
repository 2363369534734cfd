// The feedback window against the stand-in: pictures chosen through the
// file dialog and uploaded one by one, removing one, the submit with its
// form, and every way an upload or a submit can fail, each of which must
// give the window back to the user and say so. The window runs on a UI
// thread of its own and is driven by automation, as a user would.
#include "CMessageBoxFacade.h"
#include "GameCenter/CHttpUploadThread.h"
#include "GameCentreTestSupport.h"
#include "GamesMainWindow/CAttitudeBackThread.h"
#include "GamesMainWindow/CAttitudeBackWindow.h"
#include "StandInFeedback.h"
#include "UIlib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace {

using namespace gamecentre_test;
using Browser::CAttitudeBackThread;
using Browser::CAttitudeBackWindow;
using jov::testing::OperatorStandIn;
using jov::testing::RouteMode;
using jov::testing::StandInRequest;
using Auto = DuiLib::CUIAutomation;
using PictureKind = CHttpUploadThread::Picture;

const std::string kUploadRoute = OperatorStandIn::GameCentreRoute("miniClient", "uploadPic");
const std::string kFeedbackRoute = OperatorStandIn::GameCentreRoute("feedback", "clientFeedback");

// Polls until `done` holds; false after a generous safety limit, so that a
// fault fails the test instead of hanging it.
bool Eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Box {
    bool seen = false;
    std::wstring title;
    std::wstring content;
};

class FeedbackWindowTest : public GameCentreFixture {
protected:
    void SetUp() override {
        GameCentreFixture::SetUp();
        _RESULTDATA data;
        data.userId = L"10001";
        data.username = L"player@jovgames.test";
        data.token = L"standin-token-10001";
        data.auth = L"auth-10001";
        data.cookies = W(R"({"JSESSIONID":"session-10001","uid":"10001"})");
        login.SetLoginSuccessResult(true, &data);
        registry.Set(&boxes);
        DuiLib::CPaintManagerUI::SetResourcePath(L"" SKIN_SOURCE_DIR);
        const std::string english = ReadAll(std::string(SKIN_SOURCE_DIR) + "/Language/lan_en.xml");
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(english.data(), english.size(),
                                                                                   L"en"));
        Dir("pictures");
    }
    void TearDown() override {
        if (m_ui.joinable()) {
            // Any box still up is closed with its window (a modal loop ends
            // when its owner goes).
            while (HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 0)) {
                PostMessageW(box, WM_CLOSE, 0, 0);
                Auto::WaitForWindowGone(box, 30000);
            }
            if (m_window && IsWindow(m_window)) {
                PostMessageW(m_window, WM_CLOSE, 0, 0);
                EXPECT_TRUE(Auto::WaitForWindowGone(m_window, 30000));
            }
            PostThreadMessageW(m_uiThreadId, WM_QUIT, 0, 0);
            m_ui.join();
        }
        GameCentreFixture::TearDown();
    }

    // Opens the window on its own UI thread, with the time-outs given.
    void Open(DWORD uploadTimeoutMs = CHttpUploadThread::kDefaultTimeoutMs, DWORD submitTimeoutMs = 5000) {
        std::atomic<bool> ready{false};
        m_ui = std::thread([&, uploadTimeoutMs, submitTimeoutMs] {
            m_uiThreadId = GetCurrentThreadId();
            auto* window = new CAttitudeBackWindow(&registry);
            window->SetUploadTimeoutMs(uploadTimeoutMs);
            window->SetSubmitTimeoutMs(submitTimeoutMs);
            m_window = window->Create(nullptr, L"Feedback", UI_WNDSTYLE_DIALOG, 0);
            if (m_window) window->ShowWindow(true); else delete window;
            ready = true;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        ASSERT_TRUE(Eventually([&] { return ready.load(); }));
        ASSERT_NE(nullptr, m_window);
    }

    Auto::ControlState State(const wchar_t* name) { return Auto::GetState(m_window, name); }

    // A picture file of `bytes` bytes under pictures/.
    std::string Picture(const std::string& name, size_t bytes = 600) {
        std::string content = "\x89PNG\r\n\x1a\n" + name;
        content.resize(bytes, '\x5A');
        File("pictures/" + name, content);
        return P("pictures/" + name);
    }

    // Chooses `path` in the file dialog that "upload" opens.
    void Choose(const std::string& path) {
        ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"uploadbtn"));
        HWND dialog = Auto::FindTopWindow(L"#32770", nullptr, 30000);
        ASSERT_NE(nullptr, dialog);
        ASSERT_NE(Auto::Result::Failed, Auto::TypeText(dialog, L"filename", W(path).c_str()));
        ASSERT_NE(Auto::Result::Failed, Auto::Click(dialog, L"okbtn"));
    }
    // Chooses `path` and waits until it is uploaded into slot `slot` (0-based).
    void Upload(const std::string& path, int slot) {
        ASSERT_NO_FATAL_FAILURE(Choose(path));
        ASSERT_TRUE(Eventually([&] { return !SlotAddress(slot).empty(); })) << path;
    }

    // The address a slot holds and the image it shows.
    std::wstring SlotAddress(int slot) { return Read(CAttitudeBackWindow::kSlots[slot], true); }
    std::wstring SlotImage(int slot) { return Read(CAttitudeBackWindow::kImages[slot], false); }
    std::wstring Read(const wchar_t* name, bool userData) {
        std::wstring out;
        Auto::Run(m_window, [&](DuiLib::CPaintManagerUI& pm) {
            if (DuiLib::CControlUI* control = pm.FindControl(name))
                out = (userData ? control->GetUserData() : control->GetBkImage()).GetData();
            return true;
        });
        return out;
    }
    int VisibleSlots() {
        int count = 0;
        for (const wchar_t* slot : CAttitudeBackWindow::kSlots) count += State(slot).visible ? 1 : 0;
        return count;
    }

    // Waits for a message box, reads it and answers it with OK.
    Box TakeBox() {
        Box box;
        HWND window = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
        if (!window) return box;
        box.seen = true;
        box.title = Auto::GetState(window, L"textTitle").text;
        for (const wchar_t* content : {L"contentone", L"contenttwo", L"contentthree", L"contentfour"}) {
            const auto state = Auto::GetState(window, content);
            if (state.visible && !state.text.empty()) box.content = state.text;
        }
        // The box is gone after the click: nothing more is asked of it.
        const wchar_t* ok = Auto::GetState(window, L"okonebtn").visible ? L"okonebtn" : L"oktwobtn";
        Auto::Click(window, ok);
        Auto::WaitForWindowGone(window, 30000);
        return box;
    }

    // Types the feedback and the contact as a user would.
    void Fill(const wchar_t* text, const wchar_t* contact) {
        ASSERT_EQ(Auto::Result::Done, Auto::TypeText(m_window, L"attitudecontent", text));
        ASSERT_EQ(Auto::Result::Done, Auto::TypeText(m_window, L"freedemail", contact));
    }

    // Both buttons back and enabled, as after a finished request.
    void ExpectWindowFree(int pictures) {
        EXPECT_TRUE(Eventually([&] { return State(L"sunmitbtn").enabled; }));
        EXPECT_EQ(pictures < 3, State(L"uploadbtn").enabled);
        EXPECT_EQ(Text(L"id_upload_file_upper"), State(L"uploadbtn").text);
        EXPECT_EQ(pictures, VisibleSlots());
    }

    static std::wstring Text(const wchar_t* id) {
        return DuiLib::CResourceManager::GetInstance().GetText(id).GetData();
    }

    CMessageBoxFacade boxes{&registry};
    HWND m_window = nullptr;

private:
    std::thread m_ui;
    DWORD m_uiThreadId = 0;
};

// ---- pictures ---------------------------------------------------------------------------

TEST_F(FeedbackWindowTest, ThreePicturesUploadIntoTheSlotsAndTheUploadButtonStopsAtThree) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(0, VisibleSlots());
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(Picture("shot" + std::to_string(i + 1) + ".png", 1000 + 7 * i));
        ASSERT_NO_FATAL_FAILURE(Upload(files.back(), i));
        EXPECT_EQ(W(jov::testing::FeedbackPictureAddress(standIn, i + 1)), SlotAddress(i));
        EXPECT_EQ(W(files.back()), SlotImage(i));
        EXPECT_EQ(i + 1, VisibleSlots());
    }
    ExpectWindowFree(3);
    EXPECT_FALSE(State(L"uploadbtn").enabled);
    EXPECT_EQ(CAttitudeBackWindow::kUploadSuccessImage, Read(L"uploadresult", false));

    // Each upload carried its picture whole, its name and the login's auth.
    const auto requests = standIn.RequestsTo(kUploadRoute);
    ASSERT_EQ(3u, requests.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((std::vector<std::string>{"image", "name", "auth"}), requests[i].FieldNames());
        std::string bytes;
        ASSERT_TRUE(jov::testing::DecodeStandInBase64(requests[i].Field("image"), bytes));
        EXPECT_EQ(ReadAll(files[i]), bytes);
        EXPECT_EQ("shot" + std::to_string(i + 1) + ".png", requests[i].Field("name"));
        EXPECT_EQ("auth-10001", requests[i].Field("auth"));
        EXPECT_FALSE(requests[i].Has("sign"));
        EXPECT_TRUE(requests[i].Header("cookie").empty());
    }
}

TEST_F(FeedbackWindowTest, RemovingAPictureShiftsTheLaterOnesDownWithTheirAddresses) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(Picture("p" + std::to_string(i + 1) + ".jpg"));
        ASSERT_NO_FATAL_FAILURE(Upload(files.back(), i));
    }
    const std::wstring second = SlotAddress(1), third = SlotAddress(2);

    ASSERT_EQ(Auto::Result::Done, Auto::Click(m_window, L"pictureonebtn"));
    EXPECT_EQ(2, VisibleSlots());
    EXPECT_EQ(W(files[1]), SlotImage(0));
    EXPECT_EQ(second, SlotAddress(0));
    EXPECT_EQ(W(files[2]), SlotImage(1));
    EXPECT_EQ(third, SlotAddress(1));
    EXPECT_TRUE(SlotAddress(2).empty());
    EXPECT_FALSE(State(L"picturethree").visible);
    EXPECT_TRUE(State(L"uploadbtn").enabled);

    // The last shown one goes without moving anything; a new picture then
    // takes the freed slot.
    ASSERT_EQ(Auto::Result::Done, Auto::Click(m_window, L"picturetwobtn"));
    EXPECT_EQ(1, VisibleSlots());
    EXPECT_EQ(second, SlotAddress(0));
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("p4.png"), 1));
    EXPECT_EQ(W(jov::testing::FeedbackPictureAddress(standIn, 4)), SlotAddress(1));
}

TEST_F(FeedbackWindowTest, AFileTooLargeOrUnreadableIsRefusedBeforeAnyUpload) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string fifo = P("pictures/pipe.png");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const struct {
        const char* name;
        std::string path;
        const wchar_t* textId;
    } cases[] = {
        {"one byte over 2 MiB", Picture("big.png", CHttpUploadThread::kMaxPictureBytes + 1),
         L"id_feedback_file_size_tips"},
        {"a pipe, not a file", fifo, L"id_feedback_file_unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Choose(c.path));
        const Box box = TakeBox();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(Text(L"id_note"), box.title);
        EXPECT_EQ(Text(c.textId), box.content);
        ExpectWindowFree(0);
    }
    EXPECT_TRUE(standIn.RequestsTo(kUploadRoute).empty());
    // Exactly 2 MiB is still a picture.
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("edge.png", CHttpUploadThread::kMaxPictureBytes), 0));
}

// A failed upload takes its picture out again, gives the buttons back and
// says so; the next picture goes into the same slot.
TEST_F(FeedbackWindowTest, AFailedOrTimedOutUploadFreesTheWindowAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Open(/*uploadTimeoutMs=*/300));
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("kept.png"), 0));
    const struct {
        const char* name;
        RouteMode mode;
    } cases[] = {
        {"server error", RouteMode::ServerError},
        {"refused (state false)", RouteMode::Refuse},
        {"not JSON", RouteMode::Junk},
        {"no answer within the time-out", RouteMode::Hang},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.SetRouteMode(kUploadRoute, c.mode);
        ASSERT_NO_FATAL_FAILURE(Choose(Picture("lost.png")));
        const Box box = TakeBox();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(Text(L"id_feedback_upload_failed"), box.content);
        ExpectWindowFree(1);
        EXPECT_TRUE(SlotAddress(1).empty());
        EXPECT_TRUE(SlotImage(1).empty());
        EXPECT_EQ(CAttitudeBackWindow::kUploadFailImage, Read(L"uploadresult", false));
    }
    // The gate stays open once released: the hanging case is the last one.
    standIn.ReleaseGate();
    standIn.SetRouteMode(kUploadRoute, RouteMode::Normal);
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("again.png"), 1));
    EXPECT_FALSE(SlotAddress(0).empty());
}

// ---- submit -----------------------------------------------------------------------------

TEST_F(FeedbackWindowTest, SubmitPostsTheFormAndASuccessBoxClosesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(L"0/400", State(L"textcount").text);
    // The placeholders go as soon as the fields are entered.
    ASSERT_NO_FATAL_FAILURE(Fill(L"Great games", L"me@example.test"));
    EXPECT_EQ(L"Great games", State(L"attitudecontent").text);
    EXPECT_EQ(L"11/400", State(L"textcount").text);
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("a.png"), 0));
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("b.png"), 1));
    ASSERT_EQ(Auto::Result::Done, Auto::Click(m_window, L"pictureonebtn"));

    ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
    const Box box = TakeBox();
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(Text(L"id_feedback"), box.title);
    EXPECT_EQ(Text(L"id_feedback_submit"), box.content);
    EXPECT_TRUE(Auto::WaitForWindowGone(m_window, 30000));

    const auto requests = standIn.RequestsTo(kFeedbackRoute);
    ASSERT_EQ(1u, requests.size());
    const StandInRequest& sent = requests[0];
    EXPECT_EQ((std::vector<std::string>{"feedback", "contact", "image", "uid"}), sent.FieldNames());
    EXPECT_EQ("Great games", sent.Field("feedback"));
    EXPECT_EQ("me@example.test", sent.Field("contact"));
    EXPECT_EQ("10001", sent.Field("uid"));
    EXPECT_EQ(nlohmann::json({{"1", jov::testing::FeedbackPictureAddress(standIn, 2)}}),
              nlohmann::json::parse(sent.Field("image")));
    EXPECT_FALSE(sent.Has("sign"));
    EXPECT_EQ(ExpectedCookieHeader(), sent.Header("cookie"));
}

TEST_F(FeedbackWindowTest, AnEmptyTextOrContactIsRefusedWithoutARequest) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Untouched fields still hold their placeholders.
    ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
    EXPECT_EQ(Text(L"id_feedback_cant_empty"), TakeBox().content);
    ASSERT_EQ(Auto::Result::Done, Auto::TypeText(m_window, L"attitudecontent", L"text only"));
    ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
    EXPECT_EQ(Text(L"id_feedback_cant_empty"), TakeBox().content);
    EXPECT_TRUE(standIn.RequestsTo(kFeedbackRoute).empty());
    ExpectWindowFree(0);
}

// A submit that fails in any way leaves the window open with its buttons
// back and tells the user: the server's own message when it gave one.
TEST_F(FeedbackWindowTest, ARefusedFailedOrTimedOutSubmitFreesTheWindowAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Open(CHttpUploadThread::kDefaultTimeoutMs, /*submitTimeoutMs=*/300));
    ASSERT_NO_FATAL_FAILURE(Fill(L"Hello", L"me@example.test"));
    standIn.SetGameCentreRoute("POST", "feedback", "clientFeedback", false,
                               [](const StandInRequest&, httplib::Response& response) {
                                   OperatorStandIn::Reply(response, 429, "Too many messages today");
                               });
    const struct {
        const char* name;
        RouteMode mode;
        std::wstring content;
    } cases[] = {
        {"refused with a message", RouteMode::Normal, L"Too many messages today"},
        {"server error", RouteMode::ServerError, Text(L"id_feedback_failure")},
        {"not JSON", RouteMode::Junk, Text(L"id_feedback_failure")},
        {"no answer within the time-out", RouteMode::Hang, Text(L"id_feedback_failure")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.SetRouteMode(kFeedbackRoute, c.mode);
        ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
        const Box box = TakeBox();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(Text(L"id_error"), box.title);
        EXPECT_EQ(c.content, box.content);
        ExpectWindowFree(0);
        EXPECT_TRUE(IsWindow(m_window));
    }
    standIn.ReleaseGate();
}

// The window closed (as with its owner) while one of its boxes is up: the
// box goes with it, and the window touches nothing of itself once the box
// returns (the object is gone by then).
class FeedbackWindowClosedUnderABox : public FeedbackWindowTest {
protected:
    void CloseUnderTheBox() {
        HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
        ASSERT_NE(nullptr, box);
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Auto::WaitForWindowGone(m_window, 30000));
        EXPECT_TRUE(Auto::WaitForWindowGone(box, 30000));
    }
};

TEST_F(FeedbackWindowClosedUnderABox, TheSubmitsSuccessBox) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Fill(L"Hello", L"me@example.test"));
    ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
    ASSERT_NO_FATAL_FAILURE(CloseUnderTheBox());
    EXPECT_EQ(1u, standIn.RequestsTo(kFeedbackRoute).size());
}

TEST_F(FeedbackWindowClosedUnderABox, ARefusedPicturesBox) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(Picture("big.png", CHttpUploadThread::kMaxPictureBytes + 1)));
    ASSERT_NO_FATAL_FAILURE(CloseUnderTheBox());
}

// The uploaded pictures' addresses come from the server: one that is made
// to look like more JSON stays one string of the list.
TEST_F(FeedbackWindowTest, AHostilePictureAddressCannotAddEntriesToThePictureList) {
    const std::string hostile = R"(http://x/a.png","2":"http://evil/","3":"\u0000)";
    standIn.SetGameCentreRoute("POST", "miniClient", "uploadPic", false,
                               [hostile](const StandInRequest&, httplib::Response& response) {
                                   OperatorStandIn::Reply(response, 200, "success", nlohmann::json(hostile).dump());
                               });
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Fill(L"Hi", L"me@example.test"));
    ASSERT_NO_FATAL_FAILURE(Upload(Picture("a.png"), 0));
    ASSERT_NE(Auto::Result::Failed, Auto::Click(m_window, L"sunmitbtn"));
    TakeBox();
    const auto requests = standIn.RequestsTo(kFeedbackRoute);
    ASSERT_EQ(1u, requests.size());
    const nlohmann::json list = nlohmann::json::parse(requests[0].Field("image"), nullptr, false);
    ASSERT_TRUE(list.is_object()) << requests[0].Field("image");
    EXPECT_EQ(nlohmann::json({{"1", hostile}}), list);
}

// ---- the upload's rules on their own ----------------------------------------------------

TEST_F(FeedbackWindowTest, APictureIsReadOnlyWhenItIsAPlainFileOfAtMostTwoMebibytes) {
    const std::string fifo = P("pictures/pipe");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const struct {
        const char* name;
        std::string path;
        PictureKind expected;
        size_t bytes;
    } cases[] = {
        {"a small picture", Picture("s.png", 10), PictureKind::Read, 10},
        {"exactly 2 MiB", Picture("edge.png", CHttpUploadThread::kMaxPictureBytes), PictureKind::Read,
         CHttpUploadThread::kMaxPictureBytes},
        {"one byte more", Picture("over.png", CHttpUploadThread::kMaxPictureBytes + 1), PictureKind::TooLarge, 0},
        {"missing", P("pictures/none.png"), PictureKind::Missing, 0},
        {"a folder", P("pictures"), PictureKind::Unreadable, 0},
        {"a pipe", fifo, PictureKind::Unreadable, 0},
    };
    for (const auto& c : cases) {
        std::string bytes = "stale";
        EXPECT_EQ(c.expected, CHttpUploadThread::ReadPicture(W(c.path), bytes)) << c.name;
        EXPECT_EQ(c.bytes, bytes.size()) << c.name;
        // The window's check before an upload finds the same without reading.
        EXPECT_EQ(c.expected, CHttpUploadThread::CheckPicture(W(c.path))) << c.name;
    }
}

TEST(FeedbackUploadName, IsTheLastPartWithNameAndExtensionEachCut) {
    const std::wstring longName(300, L'n');
    const std::wstring longExt(300, L'e');
    const struct {
        std::wstring path;
        std::wstring name;
    } cases[] = {
        {L"/home/u/shot1.png", L"shot1.png"},
        {L"C:\\Users\\u\\Pictures\\shot1.png", L"shot1.png"},
        {L"/a.b/noextension", L"noextension"},
        {L"/x/archive.tar.png", L"archive.tar.png"},
        {L"/x/" + longName + L"." + longExt, longName.substr(0, 255) + L"." + longExt.substr(0, 254)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, CHttpUploadThread::UploadName(c.path)) << U(c.path);
}

TEST(FeedbackPictureList, IsEmptyWithoutPicturesAndAJsonObjectOfTheSlotsOtherwise) {
    EXPECT_EQ(L"", CAttitudeBackThread::PictureList({}));
    EXPECT_EQ(LR"({"1":"http://h/1.png","2":"http://h/2.png"})",
              CAttitudeBackThread::PictureList({{1, L"http://h/1.png"}, {2, L"http://h/2.png"}}));
}

}  // namespace
