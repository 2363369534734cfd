// The game bridge's message catalogue: what each action reads from a game's
// message, the data it hands to the main window and its reply; the error
// reply and the reading of game keys.
#include "Q7Session.h"
#include "Strategies/CloseGameStrategy.h"
#include "Strategies/InitStrategy.h"
#include "Strategies/LoginRepoetStrategy.h"
#include "Strategies/OpenWindowStrategy.h"
#include "Strategies/PassiveCloseGameStrategy.h"
#include "Strategies/PayStrategy.h"
#include "Strategies/RestartGameStrategy.h"
#include "Strategies/SupportStrategy.h"
#include "Strategies/UserInfoStrategy.h"

#include <gtest/gtest.h>
#include <jsoncpp/json/json.h>

#include <memory>
#include <string>

namespace {

// Reads the text with jsoncpp's default settings, which also accept a bare "null" as the root. A
// text that does not parse marks the test failed and shows the text, but the caller still gets
// whatever value is there.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

}  // namespace

TEST(BridgeStrategy, PayRequiresItsTypesAndHandsOverTheFixedMembers) {
    PayStrategy pay;
    // The text "1" is no integer: is_sub is refused rather than converted, and one wrong member
    // fails the whole message.
    EXPECT_FALSE(pay.ParseJson(Parse(R"({"action":"pay","version":1,"action_id":"a","is_sub":"1"})")));

    // lang and type are given values that differ from the expected data, so copying them from the
    // message would show up below.
    ASSERT_TRUE(pay.ParseJson(Parse(
        R"({"action":"pay","version":1,"action_id":"id1","is_sub":1,"role_id":"r9","role":"Knight",)"
        R"("goods_id":"g5","extraInfo":"x","lang":"fr","type":7})")));
    // The game id is no member of the message. The caller supplies it, and it must be set before
    // the data is built.
    pay.SetGameId(42);
    EXPECT_EQ("id1", pay.GetActionId());
    // "fr" and 7 come out as "en" and 2, and role_id leaves as roleid. jsoncpp keeps object
    // members sorted by name, so the whole text can be compared, including its final newline.
    EXPECT_EQ(
        "{\"extraInfo\":\"x\",\"game_id\":42,\"goods_id\":\"g5\",\"is_sub\":1,\"lang\":\"en\",\"role\":\"Knight\","
        "\"roleid\":\"r9\",\"type\":2}\n",
        pay.GetMessageData());
    pay.SetCode(0);
    pay.SetMessage("Success");
    EXPECT_EQ("{\"code\":0,\"msg\":\"Success\",\"return_action\":\"pay\"}\n", pay.GenerateJsonString());
}

TEST(BridgeStrategy, MembersFollowTheConversionRules) {
    struct Case {
        const char* message;
        bool valid;
        const char* data;   // login_report's data for valid cases
    };
    // Missing members count as 0 or empty. Numbers are cut toward zero (-2.7 gives -2) and true
    // gives 1, while texts and arrays are refused as numbers. 2147483648 is one above the largest
    // 32-bit int and fails; -2147483648 is the smallest and passes. A null root behaves like an
    // object without members here, although over a connection it is answered with error 103.
    const Case cases[] = {
        {R"({"action":"login_report","version":1,"action_id":"a"})", true, R"({"game_id":3,"login_status":0})"},
        {R"({"action":"login_report","version":1.9,"action_id":"a","login_status":-2.7})", true,
         R"({"game_id":3,"login_status":-2})"},
        {R"({"action":"login_report","version":1,"action_id":"a","login_status":true})", true,
         R"({"game_id":3,"login_status":1})"},
        {R"({"action":"login_report","version":"1.0","action_id":"a"})", false, nullptr},
        {R"({"action":"login_report","version":1,"action_id":5})", false, nullptr},
        {R"({"action":"login_report","version":1,"action_id":"a","login_status":2147483648})", false, nullptr},
        {R"({"action":"login_report","version":1,"action_id":"a","login_status":-2147483648})", true,
         R"({"game_id":3,"login_status":-2147483648})"},
        {R"({"action":"login_report","version":1,"action_id":"a","login_status":[1]})", false, nullptr},
        {R"({"action":"login_report","version":1,"action_id":{"x":1}})", false, nullptr},
        {"null", true, R"({"game_id":3,"login_status":0})"},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that no value read from an earlier message can carry
        // over.
        LoginRepoetStrategy report;
        EXPECT_EQ(c.valid, report.ParseJson(Parse(c.message))) << c.message;
        // Refused cases have a null data pointer, from which no std::string may be built below.
        if (!c.valid) continue;
        report.SetGameId(3);
        EXPECT_EQ(std::string(c.data) + "\n", report.GetMessageData()) << c.message;
    }

    InitStrategy init;
    EXPECT_FALSE(init.ParseJson(Parse(R"({"action":"init","version":1,"action_id":5})")));
    SupportStrategy support;
    // A text member takes a boolean as "true" or "false", though the number 5 is refused for
    // action_id above. The missing version is accepted, and the missing language and role_id
    // become empty texts.
    ASSERT_TRUE(support.ParseJson(Parse(R"({"action":"support","action_id":true,"role_name":false})")));
    EXPECT_EQ("true", support.GetActionId());
    support.SetGameId(8);
    EXPECT_EQ("{\"game_id\":8,\"language\":\"\",\"role_id\":\"\",\"role_name\":\"false\"}\n", support.GetMessageData());
}

TEST(BridgeStrategy, InitReplyCarriesLoginParametersOnlyOnSuccess) {
    InitStrategy init;
    ASSERT_TRUE(init.ParseJson(Parse(R"({"action":"init","version":1,"action_id":"abc"})")));
    init.SetGameId(12);
    init.SetLoginParams("{\"token\":\"t\"}");
    // The login parameters go only into the reply to the game; the window's data holds just the
    // game id.
    EXPECT_EQ("{\"game_id\":12}\n", init.GetMessageData());
    init.SetCode(0);
    init.SetMessage("Success");
    // login_param is a JSON text inside a string, not a nested object, hence the double escaping.
    // A game has to parse it a second time.
    EXPECT_EQ(
        "{\"code\":0,\"data\":{\"login_param\":\"{\\\"token\\\":\\\"t\\\"}\"},\"msg\":\"Success\","
        "\"return_action\":\"init\"}\n",
        init.GenerateJsonString());
    // The same object still holds the login parameters, so it is the code 1 alone that keeps
    // "data" out of the reply.
    init.SetCode(1);
    init.SetMessage("Illegal user");
    EXPECT_EQ("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"init\"}\n", init.GenerateJsonString());
}

TEST(BridgeStrategy, EveryActionHasItsNameDataAndReply) {
    // Members without the enclosing braces, to be spliced in after each message's action name.
    const std::string base = R"("version":1,"action_id":"aid")";
    {
        UserInfoStrategy s;
        ASSERT_TRUE(s.ParseJson(Parse("{\"action\":\"user_info\"," + base + "}")));
        s.SetGameId(5);
        EXPECT_EQ("user_info", s.GetActionName());
        // The action id is passed on because the window answers user_info itself and needs it to
        // address its delivery.
        EXPECT_EQ("{\"action_id\":\"aid\",\"game_id\":5}\n", s.GetMessageData());
    }
    {
        PassiveCloseGameStrategy s;
        // Named by "return_action"; its own "code" and "msg" are the game's.
        ASSERT_TRUE(s.ParseJson(Parse("{\"return_action\":\"passive_close_game\"," + base + ",\"code\":0,\"msg\":\"ok\"}")));
        // The game's own code is still checked for its type: 0 is accepted, the text "0" is not.
        EXPECT_FALSE(s.ParseJson(Parse("{\"return_action\":\"passive_close_game\"," + base + ",\"code\":\"0\"}")));
        s.SetGameId(5);
        EXPECT_EQ("passive_close_game", s.GetActionName());
        EXPECT_EQ("{\"game_id\":5}\n", s.GetMessageData());
        // This action has no reply object; what is written is a JSON null with its newline.
        EXPECT_EQ("null\n", s.GenerateJsonString());
    }
    {
        CloseGameStrategy c;
        RestartGameStrategy r;
        ASSERT_TRUE(c.ParseJson(Parse("{\"action\":\"close_game\"," + base + "}")));
        ASSERT_TRUE(r.ParseJson(Parse("{\"action\":\"restart_game\"," + base + "}")));
        c.SetGameId(6);
        r.SetGameId(7);
        EXPECT_EQ("{\"game_id\":6}\n", c.GetMessageData());
        EXPECT_EQ("{\"game_id\":7}\n", r.GetMessageData());
        r.SetCode(1);
        r.SetMessage("Illegal user");
        EXPECT_EQ("{\"code\":1,\"msg\":\"Illegal user\",\"return_action\":\"restart_game\"}\n", r.GenerateJsonString());
    }
    {
        OpenWindowStrategy s;
        // A number is not turned into text for url. The same object then accepts a good message,
        // so a failed parse does not spoil it.
        EXPECT_FALSE(s.ParseJson(Parse("{\"action\":\"open_window\"," + base + ",\"url\":3}")));
        ASSERT_TRUE(s.ParseJson(Parse("{\"action\":\"open_window\"," + base + ",\"url\":\"https://x/y?é\"}")));
        // Texts pass through as UTF-8.
        EXPECT_EQ("{\"url\":\"https://x/y?é\"}\n", s.GetMessageData());
    }
}

TEST(BridgeStrategy, ErrorRepliesAndTexts) {
    // An error reply has the shape of a normal one but names "exception" in place of an action.
    EXPECT_EQ("{\"code\":105,\"msg\":\"Invalid JSON format\",\"return_action\":\"exception\"}\n",
              Q7Session::MakeErrorReply(Q7_INVALID_JSON_FORMAT, Q7Session::ErrorText(Q7_INVALID_JSON_FORMAT)));
    EXPECT_EQ("Server Error", Q7Session::ErrorText(Q7_SERVER_ERROR));
    EXPECT_EQ("Invalid ciphertext", Q7Session::ErrorText(Q7_INVALID_CIPHERTEXT));
    EXPECT_EQ("Invalid JSON data type", Q7Session::ErrorText(Q7_INVALID_JSON_DATA_TYPE));
    EXPECT_EQ("Illegal user", Q7Session::ErrorText(Q7_ILLEGAL_USER));
    // Codes without a text give an empty string, also for a value such as 7 that is cast in.
    EXPECT_EQ("", Q7Session::ErrorText(Q7_REPLY_LATER));
    EXPECT_EQ("", Q7Session::ErrorText(static_cast<Q7_ERRROR_CODE>(7)));
}

TEST(BridgeStrategy, GameKeysAreReadAsBase16Pairs) {
    const Q7Session::Key zero{};
    // A text that is not exactly 32 characters long gives the zero key as a whole, never a partly
    // filled one; 31 and 33 test both sides of the limit.
    EXPECT_EQ(zero, Q7Session::KeyFromText(""));
    EXPECT_EQ(zero, Q7Session::KeyFromText(std::string(31, 'a')));
    EXPECT_EQ(zero, Q7Session::KeyFromText(std::string(33, 'a')));
    Q7Session::Key expected{};
    expected.fill(0xAB);
    // Upper and lower case digits count alike: the 16 pairs, "ab" or "AB", each give the byte
    // 0xAB.
    EXPECT_EQ(expected, Q7Session::KeyFromText("abABabABabABabABabABabABabABabAB"));
    // A pair that is not base 16 gives its leading valid digit, or 0.
    const Q7Session::Key odd = Q7Session::KeyFromText("5zz5" + std::string(28, '0'));
    // "5z" stops at the z and keeps 5. "z5" has no valid digit in front, so it gives 0 and its 5
    // is ignored.
    EXPECT_EQ(5, odd[0]);
    EXPECT_EQ(0, odd[1]);
}
