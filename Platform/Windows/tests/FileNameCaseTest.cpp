// The suite's one rule for comparing text without regard to case (NoCase.h),
// and how file names use it: looked up exactly, matched by find patterns
// without regard to ASCII case.
#include "FileTestSupport.h"
#include "NoCase.h"

#include <clocale>
#include <set>
#include <string>

namespace {

using namespace filetest;
using jov::text::CompareNoCase;
using jov::text::EndsWithNoCase;
using jov::text::EqualsNoCase;
using jov::text::StartsWithNoCase;

TEST(NoCase, OnlyAsciiLettersFoldWhateverTheLocale) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    };
    const Case cases[] = {
        {L"Content-Length", L"content-LENGTH", true},
        {L"WindowUI", L"windowui", true},
        {L".EXE", L".exe", true},
        {L"", L"", true},
        {nullptr, L"", true},  // a null pointer is the empty text
        {nullptr, L"a", false},
        {L"abc", L"abcd", false},
        {L"a b", L"a\tb", false},
        {L"@", L"`", false},   // the neighbours of 'A' and 'a'
        {L"[", L"{", false},   // and of 'Z' and 'z'
        {L"\u00C4", L"\u00E4", false},  // non-ASCII letters compare exactly
        {L"\u0416", L"\u0436", false},
    };
    // towlower would fold the last two under a UTF-8 locale: the rule must not.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << locale << " case " << (&c - cases));
            EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
            EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
            EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal);
        }
    }
    std::setlocale(LC_ALL, before.c_str());

    EXPECT_TRUE(EqualsNoCase(std::string("HTTPS"), "https"));
}

TEST(NoCase, OrderPrefixAndSuffix) {
    EXPECT_LT(CompareNoCase(L"apple", L"Banana"), 0);  // folded: 'a' < 'b', though 'a' > 'B'
    EXPECT_GT(CompareNoCase(L"B", L"a"), 0);
    EXPECT_LT(CompareNoCase(L"ab", L"AbC"), 0);
    EXPECT_GT(CompareNoCase(L"abc", L"AB"), 0);

    EXPECT_TRUE(StartsWithNoCase(std::string("HTTP://host"), "http://"));
    EXPECT_FALSE(StartsWithNoCase(std::string("http:"), "http://"));
    EXPECT_TRUE(StartsWithNoCase(std::wstring(L"Https://x"), L"https://"));
    EXPECT_TRUE(EndsWithNoCase(std::string("Game.EXE"), ".exe"));
    EXPECT_FALSE(EndsWithNoCase(std::string("exe"), ".exe"));
    EXPECT_EQ(jov::text::ToLowerAscii(std::wstring(L"A\u00C4z")), L"a\u00C4z");
    EXPECT_EQ(jov::text::ToUpperAscii(L"a\u00E4Z"), L"A\u00E4Z");
}

class FileNameCase : public FileFixture {};

TEST_F(FileNameCase, NamesAreLookedUpExactlyAndPatternsMatchWithoutAsciiCase) {
    File("Data.TXT");
    File("\xC3\x84rger.txt");  // "Ärger", UTF-8 on disk

    EXPECT_NE(GetFileAttributesW(WP("Data.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(WP("data.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "a name is not folded";

    auto find = [&](const std::wstring& pattern) {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((W(root_) + L"/" + pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") names.insert(name);
        } while (FindNextFileW(h, &data));
        FindClose(h);
        return names;
    };
    EXPECT_EQ(find(L"*.txt"), (std::set<std::wstring>{L"Data.TXT", L"\u00C4rger.txt"}));
    EXPECT_EQ(find(L"DATA.*"), (std::set<std::wstring>{L"Data.TXT"}));
    EXPECT_EQ(find(L"\u00C4rger.TXT"), (std::set<std::wstring>{L"\u00C4rger.txt"}));
    EXPECT_TRUE(find(L"\u00E4rger.txt").empty()) << "only ASCII letters fold";
}

}  // namespace
