// Web replies: the envelope of every kind of reply, typed look-ups of the
// payload, and the login result record filled from a login reply.
#include "CMainWebParams.h"
#include "CResponseParams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Zero and Null stay apart because the two ways of having no payload differ: a
// constructed-from-text reply without "data" holds the integer 0, a default-constructed object
// holds JSON null. Other takes in what remains, such as arrays and strings.
enum class Data { Zero, Null, Object, Other };

// jsoncpp's equality compares the types before the values, so null, false and 0.0 do not pass for
// the integer 0 in the first test.
Data KindOf(const Json::Value& v) {
    if (v == Json::Value(0)) return Data::Zero;
    if (v.isNull()) return Data::Null;
    if (v.isObject()) return Data::Object;
    return Data::Other;
}

// A complete login reply. Its "cookies" member is an object while the record's field is text, so
// the expected value there is serialised JSON.
const char* const kLoginReply =
    "{\"code\":200,\"state\":true,\"msg\":\"ok\",\"data\":{\"userId\":\"u1\",\"nid\":\"n1\",\"username\":\"alice\","
    "\"name\":\"Alice\",\"user_img\":\"http://img/a.png\",\"auth\":\"au\",\"cookies\":{\"jov_token\":\"t\"},"
    "\"token\":\"tok\"}}";

}  // namespace

// Each row is parsed by the constructor and its five public fields are compared. The fields are
// judged one by one: a wrongly typed "showCode" or "msg" fails the reply although the code stays
// 200, and members that could be read are kept, so {"code":[200],"msg":"kept"} gives code 0 with
// the message "kept".
TEST(ResponseParams, Envelope) {
    struct Case {
        const char* text;
        bool success;
        // 0 when the member is missing, null or not usable as an int: 3000000000 is above
        // 2147483647, 200.5 has a fraction and "200" is text. 200.0 is whole and therefore counts
        // as 200, which also makes that reply a success.
        int code;
        int showCode;
        const wchar_t* msg;
        Data data;
    } cases[] = {
        // No reply, or no JSON object: the defaults, no payload.
        {nullptr, false, 0, 0, L"", Data::Zero},
        {"", false, 0, 0, L"", Data::Zero},
        {"<html>502 Bad Gateway</html>", false, 0, 0, L"", Data::Zero},
        {"{\"code\":200", false, 0, 0, L"", Data::Zero},
        {"[200]", false, 0, 0, L"", Data::Zero},
        {"null", false, 0, 0, L"", Data::Zero},
        // Success is "state" when present, else "code" 200.
        {"{\"code\":200}", true, 200, 0, L"", Data::Zero},
        {"{\"code\":200,\"state\":false}", false, 200, 0, L"", Data::Zero},
        {"{\"state\":true}", true, 0, 0, L"", Data::Zero},
        {"{\"state\":true,\"code\":500}", true, 500, 0, L"", Data::Zero},
        {"{\"state\":1}", true, 0, 0, L"", Data::Zero},
        {"{\"state\":0,\"code\":200}", false, 200, 0, L"", Data::Zero},
        {"{\"code\":201}", false, 201, 0, L"", Data::Zero},
        {"{\"code\":200.0}", true, 200, 0, L"", Data::Zero},
        {"{\"code\":500,\"showCode\":7,\"msg\":\"\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe9\x94\x99\xe8\xaf\xaf\"}", false,
         500, 7, L"\u670d\u52a1\u5668\u9519\u8bef", Data::Zero},
        {"{\"code\":200,\"data\":{\"a\":1}}", true, 200, 0, L"", Data::Object},
        {"{\"code\":200,\"data\":[1]}", true, 200, 0, L"", Data::Other},
        // Null members count as missing.
        {"{\"code\":null,\"state\":null,\"showCode\":null,\"msg\":null,\"data\":null}", false, 0, 0, L"", Data::Zero},
        // Members of unexpected types make a failed reply, never an exception.
        {"{\"code\":-1}", false, -1, 0, L"", Data::Zero},
        {"{\"code\":\"200\"}", false, 0, 0, L"", Data::Zero},
        {"{\"code\":3000000000}", false, 0, 0, L"", Data::Zero},
        {"{\"code\":200.5}", false, 0, 0, L"", Data::Zero},
        {"{\"code\":200,\"state\":\"false\"}", false, 200, 0, L"", Data::Zero},
        {"{\"state\":\"true\"}", false, 0, 0, L"", Data::Zero},
        {"{\"state\":[true]}", false, 0, 0, L"", Data::Zero},
        {"{\"code\":200,\"showCode\":\"x\"}", false, 200, 0, L"", Data::Zero},
        {"{\"code\":200,\"msg\":5,\"data\":{}}", false, 200, 0, L"", Data::Object},
        {"{\"code\":200,\"msg\":{\"text\":\"hi\"}}", false, 200, 0, L"", Data::Zero},
        {"{\"code\":[200],\"msg\":\"kept\"}", false, 0, 0, L"kept", Data::Zero},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so the row without a reply gets a
        // label of its own for the failure messages.
        const std::string what = c.text ? c.text : "(null)";
        CResponseParams r(c.text);
        EXPECT_EQ(r.success, c.success) << what;
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_EQ(r.showCode, c.showCode) << what;
        EXPECT_EQ(r.msg, c.msg) << what;
        EXPECT_EQ(KindOf(r.data), c.data) << what;
    }
    // The default constructor parses nothing, and its payload is null rather than the integer 0
    // that a parsed reply without data has.
    CResponseParams empty;
    EXPECT_FALSE(empty.success);
    EXPECT_EQ(KindOf(empty.data), Data::Null);

    // Text nested beyond the reader's depth limit is no JSON either: the
    // defaults, not an exception out of the constructor.
    const std::string deep(100000, '[');
    // The second text has a good code and message in front of the deep part. Code 0 and an empty
    // message show that a failed parse drops what was read before the failure too. jsoncpp reports
    // too deep nesting by throwing, so the constructor has to turn that into the defaults.
    for (const std::string& text : {deep, "{\"code\":200,\"msg\":\"m\",\"data\":" + deep}) {
        EXPECT_NO_THROW({
            CResponseParams r(text.c_str());
            EXPECT_FALSE(r.success);
            EXPECT_EQ(r.code, 0);
            EXPECT_TRUE(r.msg.empty());
            EXPECT_EQ(KindOf(r.data), Data::Zero);
        });
        // The other reply class takes the same texts through its own constructor and must contain
        // the exception as well.
        EXPECT_NO_THROW({
            CMainWebParams p(text.c_str());
            EXPECT_TRUE(p.type.empty());
        });
    }
}

// One payload with members of many JSON kinds is read through four overloads of GetDataValue,
// chosen by the type of the last argument. The rule they share is that a refused look-up returns
// false and leaves the output as it was, so callers can preset a default.
TEST(ResponseParams, LookUps) {
    CResponseParams r(
        "{\"code\":200,\"data\":{\"s\":\"\xc3\xa9t\xc3\xa9\",\"i\":42,\"neg\":-7,\"big\":18446744073709551615,"
        "\"l\":-9000000000,\"t\":true,\"f\":false,\"r\":2.5,\"w\":2.0,\"a\":[1],\"o\":{\"x\":1},\"n\":null,"
        "\"is\":\"5\",\"z\":0}}");
    ASSERT_TRUE(r.data.isObject());
    const std::wstring unchanged = L"unchanged";
    // Integers and booleans are turned into text, while fractions, arrays, objects and null are
    // refused. The largest unsigned 64-bit number must come out digit for digit, which a detour
    // through int or double would spoil.
    struct TextCase {
        const char* key;
        bool found;
        const wchar_t* text;
    } texts[] = {
        {"s", true, L"\u00e9t\u00e9"}, {"i", true, L"42"},    {"neg", true, L"-7"},
        {"big", true, L"18446744073709551615"},                {"l", true, L"-9000000000"},
        {"t", true, L"true"},          {"f", true, L"false"}, {"is", true, L"5"},
        {"r", false, nullptr},         {"a", false, nullptr}, {"o", false, nullptr},
        {"n", false, nullptr},         {"missing", false, nullptr},
    };
    for (const auto& c : texts) {
        std::wstring out = unchanged;
        EXPECT_EQ(CResponseParams::GetDataValue(r.data, c.key, out), c.found) << c.key;
        // Refused rows have a null text, so the wide string is built from it only when the row
        // expects a value.
        EXPECT_EQ(out, c.found ? std::wstring(c.text) : unchanged) << c.key;
    }
    // A number is taken only if it is whole and fits an int: 2.0 gives 2, but 2.5,
    // 18446744073709551615 and -9000000000 are refused. Text is not converted, so "5" is refused
    // here although the text overload accepts the number 42.
    struct IntCase {
        const char* key;
        bool found;
        int value;
    } ints[] = {
        {"i", true, 42}, {"neg", true, -7}, {"w", true, 2}, {"z", true, 0},
        {"r", false, 0}, {"big", false, 0}, {"l", false, 0}, {"is", false, 0}, {"t", false, 0},
        {"n", false, 0}, {"o", false, 0},   {"missing", false, 0},
    };
    for (const auto& c : ints) {
        // 123 is no row's expected value. Starting from 0 instead, the found zero of "z" could not
        // be told from an output left alone.
        int out = 123;
        EXPECT_EQ(CResponseParams::GetDataValue(r.data, c.key, out), c.found) << c.key;
        EXPECT_EQ(out, c.found ? c.value : 123) << c.key;
    }
    // Integers widen to double, but text and booleans are refused.
    struct RealCase {
        const char* key;
        bool found;
        double value;
    } reals[] = {
        {"r", true, 2.5}, {"i", true, 42.0}, {"neg", true, -7.0},
        {"s", false, 0},  {"t", false, 0},   {"a", false, 0}, {"n", false, 0},
    };
    for (const auto& c : reals) {
        double out = 9.5;
        EXPECT_EQ(CResponseParams::GetDataValue(r.data, c.key, out), c.found) << c.key;
        // Exact comparison is fine because 2.5, 42, -7 and 9.5 all have exact binary forms.
        EXPECT_EQ(out, c.found ? c.value : 9.5) << c.key;
    }
    // Numbers count by being nonzero, so 42 gives true and 0 gives false. Text is refused whatever
    // it says.
    struct BoolCase {
        const char* key;
        bool found;
        bool value;
    } bools[] = {
        {"t", true, true}, {"f", true, false}, {"i", true, true}, {"z", true, false},
        {"s", false, false}, {"is", false, false}, {"o", false, false}, {"n", false, false},
    };
    for (const auto& c : bools) {
        bool out = true;
        // A bool has no spare value to mark "untouched". A refused look-up is therefore run once
        // from true and once from false, and both must survive.
        bool outFalse = false;
        EXPECT_EQ(CResponseParams::GetDataValue(r.data, c.key, out), c.found) << c.key;
        CResponseParams::GetDataValue(r.data, c.key, outFalse);
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.key;
        } else {
            EXPECT_TRUE(out) << c.key;
            EXPECT_FALSE(outFalse) << c.key;
        }
    }
    // Look-ups into something that is not an object refuse.
    for (const Json::Value& v : {Json::Value(0), Json::Value(), r.data["a"], r.data["s"]}) {
        // The values tried are the integer 0 of a reply without data, null, an array and a string.
        // jsoncpp throws when a member is asked of a non-null value that is no object, so the
        // look-ups have to check the kind first.
        std::wstring s = unchanged;
        int i = 1;
        double d = 1;
        bool b = true;
        EXPECT_FALSE(CResponseParams::GetDataValue(v, "0", s));
        EXPECT_FALSE(CResponseParams::GetDataValue(v, "0", i));
        EXPECT_FALSE(CResponseParams::GetDataValue(v, "0", d));
        EXPECT_FALSE(CResponseParams::GetDataValue(v, "0", b));
        EXPECT_FALSE(CResponseParams::GetCookieValue(v, "0", s));
        // The text overload and the cookie look-up were both given this string, so one comparison
        // covers the two.
        EXPECT_EQ(s, unchanged);
    }
}

// The value is written by jsoncpp's styled output: three spaces of indent, " : " between key and
// value, and a final newline. Object members come out sorted by key, which is why "clientType"
// precedes "jov_token" although the reply has them the other way round.
TEST(ResponseParams, CookieValueIsIndentedJsonText) {
    CResponseParams r("{\"code\":200,\"data\":{\"cookies\":{\"jov_token\":\"t\",\"clientType\":\"pc\"},\"s\":\"x\"}}");
    std::wstring out;
    ASSERT_TRUE(CResponseParams::GetCookieValue(r.data, "cookies", out));
    EXPECT_EQ(out, L"{\n   \"clientType\" : \"pc\",\n   \"jov_token\" : \"t\"\n}\n");
    // A plain string keeps its JSON quotes and gains the newline, whereas GetDataValue would
    // return the bare x.
    ASSERT_TRUE(CResponseParams::GetCookieValue(r.data, "s", out));
    EXPECT_EQ(out, L"\"x\"\n");
    EXPECT_FALSE(CResponseParams::GetCookieValue(r.data, "missing", out));
}

// GetUserSuccessData copies the payload into a caller's record and tells whether it amounts to a
// login. A refusal must leave the caller's presets alone, so a half-filled record never looks like
// a logged-in user.
TEST(ResponseParams, LoginResult) {
    {
        CResponseParams r(kLoginReply);
        _RESULTDATA d;
        // The reply carries no password, so the value set beforehand has to outlast the filling.
        d.password = L"kept";
        ASSERT_TRUE(r.GetUserSuccessData(&d));
        EXPECT_EQ(d.userId, L"u1");
        EXPECT_EQ(d.nid, L"n1");
        EXPECT_EQ(d.username, L"alice");
        EXPECT_EQ(d.name, L"Alice");
        EXPECT_EQ(d.user_img, L"http://img/a.png");
        EXPECT_EQ(d.auth, L"au");
        EXPECT_EQ(d.cookies, L"{\n   \"jov_token\" : \"t\"\n}\n");
        EXPECT_EQ(d.token, L"tok");
        EXPECT_EQ(d.password, L"kept");
        EXPECT_TRUE(d.loginUrl.empty());
        EXPECT_TRUE(d.gameUrls.empty());
    }
    // A missing username falls back to the user id, but a missing name has no fallback. In the
    // first row the numeric id 123 becomes the text "123" in both userId and username, while name
    // keeps "preset".
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        const wchar_t* userId;
        const wchar_t* username;
        const wchar_t* name;
    } cases[] = {
        {"numeric user id, no username", "{\"code\":200,\"data\":{\"userId\":123,\"token\":\"t\"}}", true, L"123",
         L"123", L"preset"},
        {"both members", "{\"code\":200,\"data\":{\"userId\":123,\"username\":\"bob\",\"token\":\"t\"}}", true, L"123",
         L"bob", L"preset"},
        {"null and wrongly typed members are missing",
         "{\"code\":200,\"data\":{\"userId\":\"u\",\"username\":null,\"name\":[1],\"token\":\"t\"}}", true, L"u", L"u",
         L"preset"},
        // A login reply without a user or a token is not a login.
        {"no token", "{\"code\":200,\"data\":{\"userId\":\"u\",\"name\":\"N\"}}", false, L"", L"preset", L"preset"},
        {"empty token", "{\"code\":200,\"data\":{\"userId\":\"u\",\"token\":\"\"}}", false, L"", L"preset", L"preset"},
        {"no user id", "{\"code\":200,\"data\":{\"username\":\"u\",\"token\":\"t\"}}", false, L"", L"preset", L"preset"},
        {"user id an object", "{\"code\":200,\"data\":{\"userId\":{},\"token\":\"t\"}}", false, L"", L"preset",
         L"preset"},
        {"no data", "{\"code\":200}", false, L"", L"preset", L"preset"},
        {"data not an object", "{\"code\":200,\"data\":\"u\"}", false, L"", L"preset", L"preset"},
        {"not JSON", "oops", false, L"", L"preset", L"preset"},
    };
    for (const auto& c : cases) {
        CResponseParams r(c.text);
        _RESULTDATA d;
        // The presets tell "left alone" apart from "set to empty text" in the refused rows.
        d.username = L"preset";
        d.name = L"preset";
        EXPECT_EQ(r.GetUserSuccessData(&d), c.ok) << c.what;
        EXPECT_EQ(d.userId, c.userId) << c.what;
        EXPECT_EQ(d.username, c.username) << c.what;
        EXPECT_EQ(d.name, c.name) << c.what;
        // The row without a user id does have the token "t" in its reply, and even that must not
        // reach the record.
        if (!c.ok) {
            EXPECT_TRUE(d.token.empty()) << c.what;
        }
    }
    CResponseParams unset;
    _RESULTDATA d;
    EXPECT_FALSE(unset.GetUserSuccessData(&d));
    // A null record is refused even when the reply itself is a complete login.
    EXPECT_FALSE(CResponseParams(kLoginReply).GetUserSuccessData(nullptr));
}

TEST(ResponseParams, SetDataValueAndCopies) {
    // The token check puts the token it sent into a successful reply.
    CResponseParams r("{\"code\":200,\"data\":{\"userId\":\"u\"}}");
    _RESULTDATA d;
    // Without a token the reply is no login yet; the same object becomes one only after
    // SetDataValue below.
    EXPECT_FALSE(r.GetUserSuccessData(&d));
    // The wide overload has to convert to the UTF-8 that jsoncpp stores, so the two characters
    // must survive the way in and back out through GetUserSuccessData.
    r.SetDataValue(std::wstring(L"token"), std::wstring(L"\u4ee4\u724c"));
    ASSERT_TRUE(r.GetUserSuccessData(&d));
    EXPECT_EQ(d.token, L"\u4ee4\u724c");
    // Setting an existing key replaces its value and leaves its neighbours, here "userId", in
    // place.
    r.SetDataValue("token", std::string("t2"));
    EXPECT_EQ(r.data["token"].asString(), "t2");
    EXPECT_EQ(r.data["userId"].asString(), "u");

    // Without payload the member gets an object of its own; a payload of
    // another kind is not thrown away.
    CResponseParams none("{\"code\":200}");
    none.SetDataValue("token", std::string("t"));
    EXPECT_EQ(none.data["token"].asString(), "t");
    // Here the payload is null instead of the integer 0 of the reply above; both give way to a new
    // object.
    CResponseParams unset;
    unset.SetDataValue("token", std::string("t"));
    EXPECT_EQ(unset.data["token"].asString(), "t");
    CResponseParams list("{\"code\":200,\"data\":[1,2]}");
    list.SetDataValue("token", std::string("t"));
    ASSERT_TRUE(list.data.isArray());
    // Still two elements: the call on an array neither replaced nor extended it.
    EXPECT_EQ(list.data.size(), 2u);

    // Copies are deep.
    CResponseParams copy(r);
    copy.data["token"] = "changed";
    copy.msg = L"m";
    EXPECT_EQ(r.data["token"].asString(), "t2");
    CResponseParams assigned;
    // Assignment has to carry over the plain fields and also give the target a payload of its own,
    // so the edit below does not show in r.
    assigned = r;
    EXPECT_TRUE(assigned.success);
    EXPECT_EQ(assigned.code, 200);
    assigned.data["userId"] = "v";
    EXPECT_EQ(r.data["userId"].asString(), "u");
}

// The url comes from inside "data", the type from the top level. The two are not independent: a
// type of the wrong kind, such as 1, empties the url as well, while a wrong url leaves the type
// standing.
TEST(ResponseParams, MainWebParams) {
    struct Case {
        const char* text;
        const wchar_t* type;
        const wchar_t* url;
    } cases[] = {
        {"{\"type\":\"open\",\"data\":{\"url\":\"http://a/\xc3\xa9\"}}", L"open", L"http://a/\u00e9"},
        {"{\"type\":\"open\"}", L"open", L""},
        {"{\"type\":\"open\",\"data\":{\"url\":5}}", L"open", L""},
        {"{\"type\":1,\"data\":{\"url\":\"http://a/\"}}", L"", L""},
        // A missing or null type is empty text; the address is still read.
        {"{\"data\":{\"url\":\"http://a/\"}}", L"", L"http://a/"},
        {"{\"type\":null,\"data\":{\"url\":\"http://a/\"}}", L"", L"http://a/"},
        {"{\"type\":\"open\",\"data\":null}", L"open", L""},
        {"{\"type\":\"open\",\"data\":\"http://a/\"}", L"open", L""},
        {"null", L"", L""},
        {"[\"open\"]", L"", L""},
        {"nope", L"", L""},
        {"", L"", L""},
        {nullptr, L"", L""},
    };
    for (const auto& c : cases) {
        CMainWebParams p(c.text);
        EXPECT_EQ(p.type, c.type) << (c.text ? c.text : "(null)");
        EXPECT_EQ(p.url, c.url) << (c.text ? c.text : "(null)");
    }
}
