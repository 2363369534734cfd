// The clipboard's rules as Windows has them (one opener, EmptyClipboard
// before SetClipboardData, the memory handed over), and its text in both
// of its formats.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies exactly `bytes` bytes and adds no terminator, so a caller that wants a NUL must count it
// in. The block comes back unlocked, and it stays the caller's until SetClipboardData accepts it.
HGLOBAL Copy(const void* data, size_t bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory) std::memcpy(GlobalLock(memory), data, bytes);
    GlobalUnlock(memory);
    return memory;
}

// The +1 takes the NUL along: L"text" gives a block of five wchar_t.
HGLOBAL Wide(const std::wstring& text) { return Copy(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }

class ClipboardTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so one test's open clipboard cannot block the next. The
    // first close may fail harmlessly when the test has closed it already.
    void TearDown() override {
        // Whatever a test left open or on the clipboard goes.
        CloseClipboard();
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
};

TEST_F(ClipboardTest, OneOpenerAtATimeAndWritingOnlyAfterEmptying) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    bool otherOpened = true;
    // Joined at once, so the attempt is over, and its result written, while this thread still
    // holds the clipboard open.
    std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
    EXPECT_FALSE(otherOpened) << "a second thread opened an open clipboard";

    HGLOBAL early = Wide(L"early");
    EXPECT_EQ(nullptr, SetClipboardData(CF_UNICODETEXT, early)) << "written before EmptyClipboard";
    EXPECT_EQ(static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN), GetLastError());
    // GlobalFree returns null on success, which shows that the refused handle was still valid
    // here.
    EXPECT_EQ(nullptr, GlobalFree(early)) << "a refused block stays the caller's";

    ASSERT_TRUE(EmptyClipboard());
    // Once accepted, the block belongs to the clipboard, so the test does not free it.
    EXPECT_NE(nullptr, SetClipboardData(CF_UNICODETEXT, Wide(L"text")));
    EXPECT_EQ(nullptr, SetClipboardData(99, Wide(L"x"))) << "only text formats are kept";
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard()) << "emptied while closed";
    EXPECT_EQ(nullptr, GetClipboardData(CF_UNICODETEXT)) << "read while closed";
}

TEST_F(ClipboardTest, TextIsReadInEitherFormatUntilEmptied) {
    const std::wstring text = L"caf\u00e9 \U0001F600 line\r\nnext";
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(nullptr, SetClipboardData(CF_UNICODETEXT, Wide(text)));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // Only CF_UNICODETEXT was set; CF_TEXT is offered because the clipboard converts between the
    // two.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(text, static_cast<const wchar_t*>(GlobalLock(wide)));
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(nullptr, narrow);
    // The narrow form is UTF-8: U+00E9 becomes the two bytes C3 A9, and U+1F600 becomes four.
    EXPECT_STREQ("caf\xC3\xA9 \xF0\x9F\x98\x80 line\r\nnext", static_cast<const char*>(GlobalLock(narrow)));

    // CF_TEXT in, the same text out as CF_UNICODETEXT; a block without its
    // NUL ends at the block's end.
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // The six bytes are n, a, C3, AF, v and e. The "!" and the literal's NUL stay out, so only the
    // block's size can end the text.
    ASSERT_NE(nullptr, SetClipboardData(CF_TEXT, Copy("na\xC3\xAFve!", 6)));
    EXPECT_EQ(std::wstring(L"na\u00efve"), static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT))));
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, MovableMemoryKnowsItsSizeAndRefusesWhatIsNotABlock) {
    HGLOBAL memory = GlobalAlloc(GHND, 10);
    ASSERT_NE(nullptr, memory);
    EXPECT_EQ(10u, GlobalSize(memory));
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    ASSERT_NE(nullptr, bytes);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(0, bytes[i]) << "not zeroed at " << i;
    EXPECT_EQ(nullptr, GlobalFree(memory));
    // A stack address never came from GlobalAlloc. GlobalFree reports failure by handing the same
    // handle back, where null would mean success.
    int local = 0;
    EXPECT_EQ(nullptr, GlobalLock(&local));
    EXPECT_EQ(static_cast<HGLOBAL>(&local), GlobalFree(&local));
    EXPECT_EQ(0u, GlobalSize(&local));
}

}  // namespace
