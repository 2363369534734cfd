// Message boxes: recorded, logged and answered without a screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks that MessageBoxW returns at once with an answer and keeps a record of each accepted call.
// The answer is the one given to JovSetMessageBoxAnswer or, while that is 0, the button the style
// makes the default. Records and the set answer are shared by the whole process, so the fixture
// clears both before a test and resets the answer after it. With JOV_MESSAGEBOX_LOG set, each box
// is also appended to that file.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        JovClearMessageBoxRecords();
        JovSetMessageBoxAnswer(0);
    }
    void TearDown() override { JovSetMessageBoxAnswer(0); }
};

TEST_F(MessageBoxTest, DefaultButtonAnswersEachSet) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK},  // past the set: the first button
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONWARNING, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL | MB_ICONERROR, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON1, IDOK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, MessageBoxW(nullptr, L"t", L"c", c.type)) << std::hex << c.type;
    auto records = JovMessageBoxRecords();
    ASSERT_EQ(std::size(cases), records.size());
    // Records come back in call order, so index i of both lists is the same box.
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(cases[i].type, records[i].type);
        EXPECT_EQ(cases[i].answer, records[i].answer);
    }
}

TEST_F(MessageBoxTest, RecordsOwnerTextCaptionAndTheAnswerATestSet) {
    JovSetMessageBoxAnswer(IDNO);
    // Not a window: recorded as no owner.
    HWND bogus = reinterpret_cast<HWND>(0x4321);
    EXPECT_EQ(IDNO, MessageBoxW(bogus, L"Restart now?", L"Update", MB_YESNO));
    // MB_OK offers no No button, yet IDNO is returned: a set answer is not checked against the
    // buttons. The null text is recorded as an empty string.
    EXPECT_EQ(IDNO, MessageBoxW(nullptr, nullptr, nullptr, MB_OK)) << "the set answer wins";
    JovSetMessageBoxAnswer(0);
    EXPECT_EQ(IDYES, MessageBoxW(nullptr, L"x", L"y", MB_YESNO));

    auto records = JovMessageBoxRecords();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(nullptr, records[0].owner);
    EXPECT_EQ(L"Restart now?", records[0].text);
    EXPECT_EQ(L"Update", records[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO), records[0].type);
    EXPECT_EQ(L"", records[1].text);
    EXPECT_EQ(L"Error", records[1].caption) << "Windows' caption for a null one";
    JovClearMessageBoxRecords();
    EXPECT_TRUE(JovMessageBoxRecords().empty());

    SetLastError(0);
    // The low four bits select the button set and 0xF is none of them, so the call fails with 0
    // and adds no record.
    EXPECT_EQ(0, MessageBoxW(nullptr, L"x", L"y", 0x0000000Fu));
    EXPECT_EQ(ERROR_INVALID_MSGBOX_STYLE, GetLastError());
    EXPECT_TRUE(JovMessageBoxRecords().empty());
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(MessageBoxTest, KeepsARealOwner) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"MessageBoxOwnerClass";
    ASSERT_NE(0, RegisterClassExW(&wc));
    HWND owner = CreateWindowExW(0, L"MessageBoxOwnerClass", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    MessageBoxW(owner, L"hi", L"cap", MB_OK);
    // at(0) throws when nothing was recorded, so a missing record fails the test here.
    EXPECT_EQ(owner, JovMessageBoxRecords().at(0).owner);
    DestroyWindow(owner);
}

TEST_F(MessageBoxTest, AppendsOneLinePerBoxToTheLogFile) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/jov-mbox-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string log = std::string(pattern) + "/boxes.log";
    ::setenv("JOV_MESSAGEBOX_LOG", log.c_str(), 1);
    MessageBoxW(nullptr, L"first line\nsecond \u00E9", L"Caption", MB_OK);
    std::vector<std::thread> threads;
    // The four boxes are identical, so the expected file does not depend on which thread comes
    // first, but a line broken up by another writer would show.
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { MessageBoxW(nullptr, L"t", L"c", MB_OK); });
    for (auto& thread : threads) thread.join();
    ::unsetenv("JOV_MESSAGEBOX_LOG");
    MessageBoxW(nullptr, L"not logged", L"c", MB_OK);

    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ("Caption\tfirst line\\nsecond \xC3\xA9\nc\tt\nc\tt\nc\tt\nc\tt\n", ss.str());
    // One box before the threads, four in them and one after the variable is removed make six. The
    // last is recorded although it is not logged.
    EXPECT_EQ(6u, JovMessageBoxRecords().size());
    std::remove(log.c_str());
    ::rmdir(pattern);
}

}  // namespace
