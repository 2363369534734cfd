// CWebInternet: the login cookies written into the system cookie store for
// the pages of the system's web control.
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "CWebInternet.h"
#include "FileOps.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The path decides which cookies match: one set without a path attribute gets "/client", the
// folder of this page.
const wchar_t* const kUrl = L"http://127.0.0.1:8080/client/page.html";

class WebInternetTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Kept so that TearDown can put the variable back. An empty string stands for "was not
        // set", and TearDown then removes the variable.
        if (const char* old = std::getenv("JOV_STATE_DIR")) saved_ = old;
        ::setenv("JOV_STATE_DIR", P("state").c_str(), 1);
        // Comes after the variable points into the temporary folder. The tests compare the
        // complete cookie text, so a cookie left by an earlier test would break them.
        jov::http::ResetInternetCookiesForTesting();
        programBefore_ = FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(root_));  // built-in defaults
    }
    // Undoes SetUp; the base class comes last because the program folder and the state directory
    // lie inside its temporary folder until they are switched back.
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);
        if (saved_.empty()) ::unsetenv("JOV_STATE_DIR");
        else ::setenv("JOV_STATE_DIR", saved_.c_str(), 1);
        jov::http::ResetInternetCookiesForTesting();
        TempFolderTest::TearDown();
    }
    void UseCookieDomain(const std::string& domain) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Reload reads it.
        std::ofstream(P(CSettings::kFileName)) << "CookieDomain=" << domain << "\n";
        CSettings::Reload();
    }
    std::wstring programBefore_;
    // Everything the store holds for `url`; empty when nothing.
    static std::wstring Cookies(const wchar_t* url = kUrl) {
        std::wstring text;
        // A failed read and an empty text look the same here; a test that must tell them apart
        // calls GetCookie itself.
        return CWebInternet::GetCookie(url, nullptr, text) ? text : L"";
    }

    std::string saved_;
};

TEST_F(WebInternetTest, CookieDomainDefaultsToTheLoopbackStandIn) {
    EXPECT_EQ(L"127.0.0.1", CWebInternet::CookieDomain());
}

struct JsonCase {
    const wchar_t* json;
    // 1 means that the text was a readable JSON object, even if no cookie came of it, as with {}.
    // 0 means that it was not.
    int result;
    const wchar_t* cookies;   // what the store then sends to kUrl
};

class WebInternetJsonTest : public WebInternetTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(WebInternetJsonTest, LoginCookieJson) {
    EXPECT_EQ(GetParam().result, CWebInternet::SetJsonCookie(kUrl, nullptr, GetParam().json));
    EXPECT_EQ(GetParam().cookies, Cookies());
}

// Besides texts, the booleans are written, as the words true and false; null, numbers, arrays and
// objects are skipped. The raw literals pass \r\n on as JSON escapes, so the line break appears
// only once the value has been parsed. The expected cookies are the complete text of the store,
// which also shows that a skipped member leaves nothing behind.
INSTANTIATE_TEST_SUITE_P(
    Table, WebInternetJsonTest,
    ::testing::Values(
        JsonCase{LR"({"q7_uid":"42"})", 1, L"q7_uid=42"},
        JsonCase{LR"({})", 1, L""},
        JsonCase{LR"({"jov_token":"t","uid":"1","Q7_UID":"2"})", 1, L""},   // not listed, names are exact
        JsonCase{LR"({"q7_uid":null,"lg":"en"})", 1, L"lg=en"},
        JsonCase{LR"({"in_client":true,"is_new_client":false})", 1, L"in_client=true; is_new_client=false"},
        // The list's order, whatever the text's order.
        JsonCase{LR"({"is_new_client":"12","lg":"11","q7_account":"10","in_client":"9","q7_login_id":"8",
                    "q7_auth":"7","q7_user_img":"6","q7_open_flag":"5","q7_openid":"4","q7_name":"3",
                    "q7_nid":"2","q7_uid":"1"})",
                 1,
                 L"q7_uid=1; q7_nid=2; q7_name=3; q7_openid=4; q7_open_flag=5; q7_user_img=6; q7_auth=7; "
                 L"q7_login_id=8; in_client=9; q7_account=10; lg=11; is_new_client=12"},
        // Members that hold no text are skipped; the others still go in.
        JsonCase{LR"({"q7_uid":42,"q7_nid":[1],"q7_name":{"a":"b"},"q7_auth":1.5,"lg":"de"})", 1, L"lg=de"},
        // A value the store refuses is skipped; the others still go in.
        JsonCase{LR"({"q7_uid":"1\r\nSet-Cookie: x=y","lg":"fr"})", 1, L"lg=fr"},
        // So is a value with ';': its rest would add attributes to the cookie.
        JsonCase{LR"({"q7_auth":"tok; expires=Fri, 01 Jan 2100 00:00:00 GMT","lg":"it"})", 1, L"lg=it"},
        JsonCase{LR"({"q7_name":"Ann;Lee","q7_uid":"1;secure","lg":"es"})", 1, L"lg=es"},
        JsonCase{LR"({"q7_name":"Zoë Ünal","lg":"zh"})", 1, L"q7_name=Zoë Ünal; lg=zh"},
        // Texts that are no login cookie JSON.
        JsonCase{L"", 0, L""},
        JsonCase{L"{\"q7_uid\":", 0, L""},
        JsonCase{L"[\"q7_uid\"]", 0, L""},
        JsonCase{L"\"q7_uid=1\"", 0, L""},
        JsonCase{L"null", 0, L""}));

TEST_F(WebInternetTest, ValuesOfAnyLengthAreWrittenWhole) {
    // Far beyond the 256 characters a fixed cookie buffer would hold.
    std::wstring token(2000, L'a');
    // A different last character makes a cut at the end visible.
    token += L"Z";
    std::wstring json = L"{\"q7_auth\":\"" + token + L"\"}";
    EXPECT_EQ(1, CWebInternet::SetJsonCookie(kUrl, nullptr, json.c_str()));
    EXPECT_EQ(L"q7_auth=" + token, Cookies());
    // The length includes the terminator: 8 for "q7_auth=", 2001 for the value and 1 more give
    // 2010.
    EXPECT_EQ(std::wstring(L"q7_auth=" + token).size() + 1, CWebInternet::GetCookieLength(kUrl, nullptr));
}

TEST_F(WebInternetTest, NestingBeyondTheReadersLimitIsRefusedNotThrown) {
    // The brackets balance, so the depth of 5000 is the only reason to refuse the text. The valid
    // q7_uid in front must not be written either: the text is accepted or refused as a whole.
    std::wstring json = L"{\"q7_uid\":\"1\",\"deep\":" + std::wstring(5000, L'[') + std::wstring(5000, L']') + L"}";
    EXPECT_EQ(0, CWebInternet::SetJsonCookie(kUrl, nullptr, json.c_str()));
    EXPECT_EQ(L"", Cookies());
}

TEST_F(WebInternetTest, NullTextsAreRefused) {
    EXPECT_EQ(0, CWebInternet::SetJsonCookie(kUrl, nullptr, nullptr));
    EXPECT_EQ(0, CWebInternet::SetStrCookie(kUrl, nullptr, nullptr));
    EXPECT_FALSE(CWebInternet::SetCookie(kUrl, nullptr, nullptr));
    // Here the address is null while the cookie text is valid.
    EXPECT_FALSE(CWebInternet::SetCookie(nullptr, nullptr, L"a=1"));
}

TEST_F(WebInternetTest, CookiesCarryTheCookieDomain) {
    UseCookieDomain("site.test");
    EXPECT_EQ(1, CWebInternet::SetJsonCookie(L"https://www.site.test/login", nullptr, LR"({"q7_uid":"7"})"));
    // A domain cookie: every host of the domain, every path.
    EXPECT_EQ(L"q7_uid=7", Cookies(L"http://pay.site.test/a/b"));
    // The bare domain matches too, not only the hosts below it.
    EXPECT_EQ(L"q7_uid=7", Cookies(L"http://site.test/"));
    // This host ends in the same letters but is not below the domain: a match has to begin at a
    // dot.
    EXPECT_EQ(L"", Cookies(L"http://othersite.test/"));

    // An address outside the cookie domain: the store refuses, nothing is written.
    EXPECT_EQ(1, CWebInternet::SetJsonCookie(L"http://elsewhere.test/", nullptr, LR"({"lg":"en"})"));
    // The result 1 above speaks only for the JSON, so the store has to be read to see whether a
    // cookie was written.
    EXPECT_EQ(L"", Cookies(L"http://elsewhere.test/"));
    EXPECT_EQ(1, CWebInternet::SetStrCookie(L"http://elsewhere.test/", nullptr, L"q7_a=1"));
    EXPECT_EQ(L"", Cookies(L"http://elsewhere.test/"));
}

struct StrCase {
    const wchar_t* text;
    int result;
    const wchar_t* cookies;
};

class WebInternetStrTest : public WebInternetTest, public ::testing::WithParamInterface<StrCase> {};

// SetStrCookie cuts the text at semicolons and keeps the pieces that begin with q7_. Unlike the
// names in the JSON form, the prefix matches in either case, so Q7_C=3 is kept.
TEST_P(WebInternetStrTest, PiecesWithTheLoginPrefix) {
    EXPECT_EQ(GetParam().result, CWebInternet::SetStrCookie(kUrl, nullptr, GetParam().text));
    EXPECT_EQ(GetParam().cookies, Cookies());
}

// In the second case the piece after the semicolon begins with a blank and so lacks the prefix.
// The underscore belongs to the prefix: q7=1 and q7-x=2 are both dropped, yet the result is 1.
// Only the empty text gives 0 here.
INSTANTIATE_TEST_SUITE_P(Table, WebInternetStrTest,
                         ::testing::Values(StrCase{L"a=1;q7_b=2;Q7_C=3", 1, L"q7_b=2; Q7_C=3"},
                                           StrCase{L"q7_a=1; q7_b=2", 1, L"q7_a=1"},    // not trimmed
                                           StrCase{L"q7_a=1;;q7_b=2", 1, L"q7_a=1"},    // ";q7_b=2" starts with ";"
                                           StrCase{L"q7_a=1;", 1, L"q7_a=1"},
                                           StrCase{L"x=1;y=2", 1, L""},
                                           StrCase{L"q7=1;q7-x=2", 1, L""},
                                           StrCase{L"", 0, L""}));

TEST_F(WebInternetTest, SetAndReadCookies) {
    std::wstring out = L"untouched";
    EXPECT_FALSE(CWebInternet::GetCookie(kUrl, nullptr, out));
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(L"untouched", out);
    // With no cookie the length is 0, not 1 for a lone terminator.
    EXPECT_EQ(0u, CWebInternet::GetCookieLength(kUrl, nullptr));

    EXPECT_TRUE(CWebInternet::SetCookie(kUrl, nullptr, L"in_client=1;"));                 // path "/client"
    // The name may be passed apart from the data, which then starts with the value and may carry
    // attributes.
    EXPECT_TRUE(CWebInternet::SetCookie(kUrl, L"q7_nid", L"n1;PATH=/;DOMAIN=127.0.0.1;"));
    EXPECT_FALSE(CWebInternet::SetCookie(L"not an address", nullptr, L"a=1"));
    // Refused because the domain attribute does not cover the host of the address.
    EXPECT_FALSE(CWebInternet::SetCookie(kUrl, nullptr, L"a=1;DOMAIN=example.com;"));

    // The name does not filter a read: both cookies come back although neither is called
    // "ignored".
    EXPECT_TRUE(CWebInternet::GetCookie(kUrl, L"ignored", out));
    // The cookie with the longer path, "/client", comes before the one for "/". The text has 22
    // characters, so the length below is 23.
    EXPECT_EQ(L"in_client=1; q7_nid=n1", out);
    EXPECT_EQ(out.size() + 1, CWebInternet::GetCookieLength(kUrl, nullptr));
    // Outside /client only the cookie for "/" is sent. The address has no port 8080 either, so
    // cookies are shared between the ports of a host.
    EXPECT_EQ(L"q7_nid=n1", Cookies(L"http://127.0.0.1/"));

    // HTTP-only cookies of the store are part of the text.
    ASSERT_NE(0u, InternetSetCookieExW(kUrl, nullptr, L"h=1; path=/; HttpOnly", INTERNET_COOKIE_HTTPONLY, 0));
    EXPECT_EQ(L"q7_nid=n1; h=1", Cookies(L"http://127.0.0.1/"));
}

}  // namespace
