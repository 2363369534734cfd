// The login facade: its place on the log channel, the login result, the
// cookie text every page and request carries, the reply slot and the
// alternate-account records.
#include "CLoginFacade.h"

#include "CCharacterConversion.h"
#include "FacadeTestSupport.h"
#include "LanguageManager.h"

#include <gtest/gtest.h>

#include <ctime>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LoginFacadeInitialize, ResultDependsOnRegistryAndNetworkManager) {
    jov::testing::ExpectInitializeNeedsANetworkManager<CLoginFacade>();
}

TEST(LoginFacadeInitialize, ListensToServerOneUntilReleased) {
    // The id comes from the facade's own constant, so the test follows a change of that constant.
    jov::testing::ExpectObservesServerUntilReleased<CLoginFacade>(CLoginFacade::kObservedServerId);
}

TEST(LoginFacade, NothingIsHeldBeforeALogin) {
    // The null argument and the absent Initialize call mean that this test, like the later ones
    // here, works on stored state only.
    CLoginFacade facade(nullptr);
    EXPECT_FALSE(facade.GetLoginResult());
    EXPECT_EQ(nullptr, facade.GetToExeGameId());
    // The game id does not depend on a login. It is held by pointer, so null means "not set" and
    // stays distinct from a stored 0.
    facade.SetToExeGameId(std::make_shared<int32_t>(42));
    ASSERT_NE(nullptr, facade.GetToExeGameId());
    EXPECT_EQ(42, *facade.GetToExeGameId());
    EXPECT_TRUE(facade.GetUId().empty());
    EXPECT_TRUE(facade.GetUserLoginCookie().empty());
    EXPECT_EQ(0, facade.GetPlatformLevel());
    EXPECT_EQ(nullptr, facade.GetLoginWindowHandle());
}

// The cookie text after a login: the reply's cookies, the language and the
// token, members in key order on one line; the login time is now.
TEST(LoginFacade, ASuccessfulLoginStoresTheAccountAndItsCookies) {
    CLoginFacade facade(nullptr);
    _RESULTDATA data;
    data.userId = L"10001";
    data.username = L"player@jovgames.test";
    data.name = L"Player \u00C9";
    data.auth = L"auth-1";
    data.token = L"tok-1";
    data.cookies = L"{\"uid\":\"10001\",\"JSESSIONID\":\"s1\"}";
    // The login is bracketed by two clock reads because a second may pass in between: with 100
    // before and 101 after, a stamp of either 100 or 101 is right.
    const long long before = std::time(nullptr);
    facade.SetLoginSuccessResult(true, &data);
    const long long after = std::time(nullptr);

    EXPECT_TRUE(facade.GetLoginResult());
    EXPECT_EQ(L"10001", facade.GetUId());
    EXPECT_EQ(L"player@jovgames.test", facade.GetLoginId());
    EXPECT_EQ(L"Player \u00C9", facade.GetUserNameW());
    EXPECT_EQ(L"tok-1", facade.GetToken());
    // The expected language is asked for at run time, so the test holds whatever language is
    // current. It is widened from UTF-8 because the cookie text is wide.
    const std::wstring lg = CCharacterConversion::GetUnicodeFromeUtf8(
        LanguageManager::GetInstance().GetCurrentLanguageJOVCode());
    // Key order goes by character code: the capital J of JSESSIONID sorts before the small j of
    // jov_token, then come lg and uid. The input had uid first. The closing line break is part of
    // the stored text.
    EXPECT_EQ(L"{\"JSESSIONID\":\"s1\",\"jov_token\":\"tok-1\",\"lg\":\"" + lg + L"\",\"uid\":\"10001\"}\n",
              facade.GetUserLoginCookie());
    const long long stamp = std::stoll(facade.GetLoginTime());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after) << "epoch seconds, not local time read back";
}

TEST(LoginFacade, AFailureNeverCountsAsALogin) {
    CLoginFacade facade(nullptr);
    _RESULTDATA data;
    data.userId = L"1";
    data.token = L"t";
    facade.SetLoginSuccessResult(true, &data);
    // A login is stored first, so the failure has to replace it. The flag passed here is true as
    // well, yet the result must read false.
    facade.SetLoginFailResult(true, L"Wrong account or password", 401, 2);
    // Each start value differs from the expected one (true against false, 0 against 401 and 2), so
    // an output that is left unwritten fails the test.
    bool result = true;
    std::wstring message;
    int code = 0, showCode = 0;
    EXPECT_FALSE(facade.GetLoginResult(result, message, code, showCode));
    EXPECT_FALSE(result);
    EXPECT_EQ(L"Wrong account or password", message);
    EXPECT_EQ(401, code);
    EXPECT_EQ(2, showCode);
}

// One optional login followed by one edit. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct CookieCase {
    const char* name;
    std::wstring loginCookies;  // the cookies of a login before the edit; empty: no login
    std::wstring key;
    std::wstring value;
    std::wstring after;
};

class CookieEdit : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieEdit, SetsOneMemberAsText) {
    const CookieCase& c = GetParam();
    CLoginFacade facade(nullptr);
    // Without a login the edit starts from an empty text, which is why those rows expect no lg
    // member.
    if (!c.loginCookies.empty()) {
        _RESULTDATA data;
        data.cookies = c.loginCookies;
        facade.SetLoginSuccessResult(true, &data);
    }
    // The edit returns the new text and also stores it; both must agree.
    EXPECT_EQ(c.after, facade.UpdateCookieValue(c.key, c.value));
    EXPECT_EQ(c.after, facade.GetUserLoginCookie());
}

// Only a text with members ends in a line break; the bare "{}" has none. An array cannot take a
// named member, so neither the login's additions nor the edit change it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookieEdit,
    ::testing::Values(CookieCase{"TokenOnAnEmptyText", L"", L"jov_token", L"abc", L"{\"jov_token\":\"abc\"}\n"},
                      CookieCase{"AnEmptyKeyOnlyMakesTheObject", L"", L"", L"abc", L"{}"},
                      CookieCase{"ANumberStaysText", L"", L"q7_name", L"123", L"{\"q7_name\":\"123\"}\n"},
                      CookieCase{"TextBeyondAsciiIsKept", L"", L"q7_name", L"\u00E9\u4E2D",
                                 L"{\"q7_name\":\"\u00E9\u4E2D\"}\n"},
                      CookieCase{"AnArrayIsLeftAlone", L"[1,2]", L"jov_token", L"abc", L"[1,2]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker stores replies while the window reads them: every copy it gets is
// one whole reply, never parts of two.
TEST(LoginFacade, TheReplySlotIsCopiedWhole) {
    CLoginFacade facade(nullptr);
    // Both threads count down and wait here, so the two loops start together and are likely to
    // overlap.
    std::latch started(2);
    std::thread writer([&] {
        started.arrive_and_wait();
        for (int i = 0; i < 2000; ++i) {
            // Code and message carry the same number, which makes a mixed copy visible: code 7
            // with "m8" would be parts of two replies.
            CResponseParams reply(("{\"code\":" + std::to_string(i) + ",\"msg\":\"m" + std::to_string(i) + "\"}").c_str());
            facade.SetHttpResponse(&reply);
        }
    });
    started.arrive_and_wait();
    for (int i = 0; i < 2000; ++i) {
        CResponseParams copy = facade.GetHttpResponse();
        // An empty message means that nothing has been stored yet, so there is no number to
        // compare.
        if (copy.msg.empty()) continue;
        ASSERT_EQ(L"m" + std::to_wstring(copy.code), copy.msg);
    }
    // The writer uses the facade and the latch by reference, so it has to end before they go out
    // of scope.
    writer.join();
}

// The record is made with new because AddAccountData is given a bare pointer and the tests never
// delete it; a local record would be gone too early.
_RESULTDATA* Account(const wchar_t* userName, const wchar_t* userId, std::vector<std::wstring> gameUrls) {
    auto* data = new _RESULTDATA;
    data->username = userName;
    data->userId = userId;
    data->gameUrls = std::move(gameUrls);
    return data;
}

TEST(LoginFacadeAccounts, LookupsEditsAndDeletesKeyOnTheExactUserName) {
    CLoginFacade facade(nullptr);
    EXPECT_EQ(nullptr, facade.FindAccountData(L"anna"));
    // "g/a" stands twice in this list, so closing that tab has to remove both entries and leave
    // only "g/b".
    facade.AddAccountData(Account(L"anna", L"1", {L"g/a", L"g/b", L"g/a"}));
    facade.AddAccountData(Account(L"anna", L"2", {L"g/a"}));
    facade.AddAccountData(Account(L"bob", L"3", {L"g/a"}));

    // This points at the facade's own record: the closed tab shows through it below. After the
    // delete the name is looked up afresh instead of using this pointer again.
    _RESULTDATA* first = facade.FindAccountData(L"anna");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(L"1", first->userId);
    EXPECT_EQ(nullptr, facade.FindAccountData(L"Anna"));
    EXPECT_TRUE(facade.FindAccountUrl(L"anna", L"g/b"));
    EXPECT_FALSE(facade.FindAccountUrl(L"bob", L"g/b"));

    // Both records of anna lose "g/a": the first keeps "g/b" and the second ends up with no URL.
    facade.CloseSmallGameTab(L"anna", L"g/a");
    EXPECT_EQ(std::vector<std::wstring>{L"g/b"}, first->gameUrls);
    EXPECT_FALSE(facade.FindAccountUrl(L"anna", L"g/a")) << "every record of that name";

    // Deleting removes the first record of the name only.
    facade.DeleteAccountData(L"anna");
    ASSERT_NE(nullptr, facade.FindAccountData(L"anna"));
    EXPECT_EQ(L"2", facade.FindAccountData(L"anna")->userId);
    // Deleting an unknown name must leave the other records in place.
    facade.DeleteAccountData(L"nobody");
    EXPECT_NE(nullptr, facade.FindAccountData(L"bob"));

    facade.Release();
    EXPECT_EQ(nullptr, facade.FindAccountData(L"anna"));
    EXPECT_EQ(nullptr, facade.FindAccountData(L"bob"));
}

}  // namespace
