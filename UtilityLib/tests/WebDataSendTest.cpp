// The 3140-byte hand-off record: its layout byte by byte, the cut of texts
// longer than their fields, and its trip to a window of another process.
#include "CWebDataSend.h"

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What arrived at the receiving window of this thread.
struct Arrival {
    // Tells no message (0) from exactly one, which the copied bytes alone could not show when a
    // send is repeated.
    int count = 0;
    ULONG_PTR code = 0;
    Bytes bytes;
};
// The window procedure has no parameter for the test's state, so it records here. The window
// belongs to the test's own thread, and the tests read this straight after a send without pumping
// messages, so the send has to be finished when the call returns. Reset it before each send that
// is checked, since count accumulates.
Arrival g_arrival;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        ++g_arrival.count;
        g_arrival.code = cds->dwData;
        auto* data = static_cast<const unsigned char*>(cds->lpData);
        // The bytes must be copied here: the memory behind lpData is valid only while WM_COPYDATA
        // is being handled.
        g_arrival.bytes.assign(data, data + cds->cbData);
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WebDataSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_arrival = Arrival{};
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ReceiverProc;
        wc.lpszClassName = L"WebDataSendTestReceiver";
        // The class stays registered after the first test, because TearDown destroys only the
        // window. Later registrations in the same process therefore fail, and CreateWindowExW goes
        // on using the class that exists.
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, L"WebDataSendTestReceiver", L"receiver", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
    }
    void TearDown() override { DestroyWindow(hwnd_); }
    HWND hwnd_ = nullptr;
};

// The expected record, built from the documented offsets (not the class's).
struct Expected {
    // Parentheses matter: braces would make a vector of two elements. Since all bytes start at
    // zero, comparing the whole record also proves that the fields not filled by a case, and the
    // rest of each filled field, are zero.
    Bytes bytes = Bytes(3140, 0);
    // Writes UTF-16 units low byte first, so "7" at offset 0 becomes 37 00. No terminator is
    // written; the zero fill supplies it. There is no bounds check: offset plus twice the length
    // must stay within 3140.
    void Text(size_t offset, const std::u16string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[offset + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
            bytes[offset + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
    }
    // Low byte first as well: 0x12345678 at offset 24 gives 78 56 34 12 in bytes 24 to 27.
    void U32(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
};

TEST_F(WebDataSendTest, EachOperationFillsItsFieldsAndNothingElse) {
    // Only a number to look for in the record, not a real window. It fits in 32 bits because the
    // record keeps four bytes for the handle.
    HWND own = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345678));
    struct Case {
        const char* what;
        std::function<void(HWND)> send;
        ULONG_PTR code;
        std::function<void(Expected&)> fill;
    } cases[] = {
        {"SendUrlRequest", [](HWND h) { CWebDataSend::SendUrlRequest(h, L"http://a/b", L"7", L"IE"); }, 0,
         [](Expected& e) { e.Text(2076, u"http://a/b"); e.Text(0, u"7"); e.Text(3120, u"IE"); }},
        {"SendWebData",
         [own](HWND h) { CWebDataSend::SendWebData(h, own, L"http://x", L"WEB", L"12", L"CEF"); }, 1,
         [](Expected& e) {
             e.U32(20, GetCurrentProcessId());
             e.U32(24, 0x12345678);
             e.Text(2076, u"http://x"); e.Text(3100, u"WEB"); e.Text(0, u"12"); e.Text(3120, u"CEF");
         }},
        {"SendSystemUrl", [](HWND h) { CWebDataSend::SendSystemUrl(h, L"about:blank"); }, 2,
         [](Expected& e) { e.Text(2076, u"about:blank"); }},
        {"SendWebTitle", [](HWND h) { CWebDataSend::SendWebTitle(h, L"Jeu \u00e9t\u00e9", L"3"); }, 3,
         [](Expected& e) { e.Text(2588, u"Jeu \u00e9t\u00e9"); e.Text(0, u"3"); }},
        {"SendUrlChanage", [](HWND h) { CWebDataSend::SendUrlChanage(h, L"http://c", L"4"); }, 4,
         [](Expected& e) { e.Text(2076, u"http://c"); e.Text(0, u"4"); }},
        {"SendUrlToWeb", [](HWND h) { CWebDataSend::SendUrlToWeb(h, L"http://d", L"IE"); }, 5,
         [](Expected& e) { e.Text(2076, u"http://d"); e.Text(3120, u"IE"); }},
        {"SendAcheWebUrl",
         [](HWND h) { CWebDataSend::SendAcheWebUrl(h, L"http://g/1", L"\U0001F3AE Game", L"WEB", L"5", L"IE"); }, 6,
         [](Expected& e) {
             // The emoji lies outside the BMP and takes two units, D83C DFAE, so the field begins
             // with the bytes 3C D8 AE DF.
             e.Text(2076, u"http://g/1"); e.Text(28, u"\U0001F3AE Game"); e.Text(3100, u"WEB");
             e.Text(0, u"5"); e.Text(3120, u"IE");
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the second case would already see a count of 2 and fail.
        g_arrival = Arrival{};
        c.send(hwnd_);
        Expected expected;
        c.fill(expected);
        ASSERT_EQ(g_arrival.count, 1);
        EXPECT_EQ(g_arrival.code, c.code);
        EXPECT_EQ(g_arrival.bytes, expected.bytes);
    }
    // The page hand-off of the main window: processId and window stay 0.
    g_arrival = Arrival{};
    CWebDataSend::SendAcheWebUrl(hwnd_, L"http://g/2", L"t", L"WEB", L"1", L"IE");
    ASSERT_EQ(g_arrival.bytes.size(), 3140u);
    EXPECT_EQ(Bytes(g_arrival.bytes.begin() + 20, g_arrival.bytes.begin() + 28), Bytes(8, 0));
    EXPECT_EQ(Bytes(g_arrival.bytes.begin() + 3100, g_arrival.bytes.begin() + 3108), (Bytes{'W', 0, 'E', 0, 'B', 0, 0, 0}));
    EXPECT_EQ(Bytes(g_arrival.bytes.begin() + 3120, g_arrival.bytes.begin() + 3126), (Bytes{'I', 0, 'E', 0, 0, 0}));

    g_arrival = Arrival{};
    // This call must not produce a WM_COPYDATA for the window, hence a count of 0 rather than a
    // record to compare.
    CWebDataSend::SendSmallNumber(hwnd_, L"1");
    EXPECT_EQ(g_arrival.count, 0);
}

TEST_F(WebDataSendTest, TextsAreCutToTheirFieldsWithTheirTerminator) {
    struct Case {
        const char* what;
        size_t offset, size;  // the field
        std::function<void(HWND, const wchar_t*)> send;
    } cases[] = {
        {"id", 0, 20, [](HWND h, const wchar_t* t) { CWebDataSend::SendUrlChanage(h, L"u", t); }},
        {"data", 28, 2048, [](HWND h, const wchar_t* t) { CWebDataSend::SendAcheWebUrl(h, L"u", t, L"W", L"1", L"I"); }},
        {"url", 2076, 512, [](HWND h, const wchar_t* t) { CWebDataSend::SendSystemUrl(h, t); }},
        {"title", 2588, 512, [](HWND h, const wchar_t* t) { CWebDataSend::SendWebTitle(h, t, L"1"); }},
        {"pageType", 3100, 20, [](HWND h, const wchar_t* t) { CWebDataSend::SendAcheWebUrl(h, L"u", L"d", t, L"1", L"I"); }},
        {"browserType", 3120, 20, [](HWND h, const wchar_t* t) { CWebDataSend::SendUrlToWeb(h, L"u", t); }},
    };
    // Counts the units before the first zero unit, stopping at the end of the field. A field
    // filled without a terminator would give size / 2, one more than the capacity expected below.
    auto unitsIn = [](const Bytes& b, size_t offset, size_t size) {
        size_t n = 0;
        while (n < size / 2 && (b[offset + 2 * n] || b[offset + 2 * n + 1])) ++n;
        return n;
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One unit is kept for the terminator: the id field of 20 bytes holds 10 units, so 9
        // characters of text; the data field of 2048 bytes holds 1023.
        size_t capacity = c.size / 2 - 1;
        // An exact fit, one unit too many and far too many; for the id field 9, 10 and 509 units.
        // All three must leave the same number of units in the field.
        for (size_t length : {capacity, capacity + 1, capacity + 500}) {
            SCOPED_TRACE(length);
            std::wstring text(length, L'x');
            g_arrival = Arrival{};
            c.send(hwnd_, text.c_str());
            ASSERT_EQ(g_arrival.bytes.size(), 3140u);
            EXPECT_EQ(unitsIn(g_arrival.bytes, c.offset, c.size), capacity);
            // The terminator is the last unit of the field.
            EXPECT_EQ(g_arrival.bytes[c.offset + c.size - 2], 0);
            EXPECT_EQ(g_arrival.bytes[c.offset + c.size - 1], 0);
        }
    }
    // A character outside the BMP needs two units: never split at the end.
    std::wstring id = L"12345678\U0001F3AE";  // 8 units, then a pair that does not fit
    g_arrival = Arrival{};
    CWebDataSend::SendUrlChanage(hwnd_, L"u", id.c_str());
    Expected expected;
    expected.Text(0, u"12345678");
    // The capacity is 9, so half of the pair would still fit as the ninth unit. Comparing all 20
    // bytes catches such a lone half in bytes 16 and 17, which must be zero.
    EXPECT_EQ(Bytes(g_arrival.bytes.begin(), g_arrival.bytes.begin() + 20), Bytes(expected.bytes.begin(), expected.bytes.begin() + 20));
    // Null texts are empty fields, and a handle that is no window is no crash.
    g_arrival = Arrival{};
    CWebDataSend::SendAcheWebUrl(hwnd_, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The record is still sent at full size when every text is null.
    EXPECT_EQ(g_arrival.bytes, Bytes(3140, 0));
    CWebDataSend::SendSystemUrl(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ffffff0)), L"u");
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

TEST_F(WebDataSendTest, TheRecordReachesAWindowOfAnotherProcessFoundByItsTitle) {
    static std::atomic<int> counter{0};
    // Process id and counter make the title unique, so the search by title cannot pick the window
    // of another test run going on at the same time.
    std::string title = "WebDataSendTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    peer_process::Peer peer("PlatformWindowsWindowPeer", {"--title", title, "--reply", "1"});
    // The peer's ready line is read before the search, because its window may not exist earlier.
    ASSERT_EQ(peer.ReadLine(), "ready " + std::to_string(peer.Pid()));
    // Widening char by char is enough here, as the title holds only ASCII letters, digits and
    // hyphens.
    HWND target = FindWindowW(nullptr, std::wstring(title.begin(), title.end()).c_str());
    ASSERT_NE(target, nullptr);
    CWebDataSend::SendAcheWebUrl(target, L"http://127.0.0.1/game?id=9", L"Game \u00e9", L"WEB", L"42", L"IE");
    Expected expected;
    expected.Text(2076, u"http://127.0.0.1/game?id=9");
    expected.Text(28, u"Game \u00e9");
    expected.Text(3100, u"WEB");
    expected.Text(0, u"42");
    expected.Text(3120, u"IE");
    // The peer reports what it received: 6 is the code of SendAcheWebUrl, 3140 the size, followed
    // by the record as 6280 lower-case hex digits, which is the form Hex produces.
    EXPECT_EQ(peer.ReadLine(), "copydata 0 6 3140 " + Hex(expected.bytes) + " main");
}

}  // namespace
