// The flat JSON object the main window hands to other programs.
#include "CJsonString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises CJsonString built key by key, parsed from text, and made from text that holds no
// object. Output strings are preset to "untouched", which shows that a refused GetKey writes
// nothing. This helper reports a failed ReadFromJson but still returns the text, so the caller's
// comparison runs too.
std::string Text(const CJsonString& json) {
    std::string out;
    EXPECT_TRUE(json.ReadFromJson(out));
    return out;
}

TEST(JsonString, BuildsACompactLine) {
    CJsonString json;
    // With no key added the value is null, not {}; the first AddKey turns it into an object.
    EXPECT_EQ("null\n", Text(json));
    json.AddKey("USERNAME", "player\xE4\xB8\xAD");
    json.AddKey("A", "\"quoted\"\n");
    json.AddKey("", "ignored");
    EXPECT_EQ("{\"A\":\"\\\"quoted\\\"\\n\",\"USERNAME\":\"player\xE4\xB8\xAD\"}\n", Text(json));
    std::string out = "untouched";
    ASSERT_TRUE(json.GetKey("USERNAME", out));
    EXPECT_EQ("player\xE4\xB8\xAD", out);
    json.AddKey("USERNAME", "other");
    ASSERT_TRUE(json.GetKey("USERNAME", out));
    EXPECT_EQ("other", out);
}

TEST(JsonString, ParsesTextAndReadsMembers) {
    CJsonString json("{\"s\":\"v\",\"t\":true,\"n\":1,\"z\":null,\"o\":{}}");
    struct Case {
        const char* key;
        bool found;
        const char* text;
    };
    // Only texts and booleans are read as text; a number, null or object counts as not found.
    for (auto c : {Case{"s", true, "v"}, Case{"t", true, "true"}, Case{"n", false, ""}, Case{"z", false, ""},
                   Case{"o", false, ""}, Case{"missing", false, ""}, Case{"", false, ""}}) {
        SCOPED_TRACE(c.key);
        std::string out = "untouched";
        EXPECT_EQ(c.found, json.GetKey(c.key, out));
        EXPECT_EQ(c.found ? c.text : "untouched", out);
    }
    CJsonString copy(json);
    copy.AddKey("s", "changed");
    std::string out;
    ASSERT_TRUE(json.GetKey("s", out));
    EXPECT_EQ("v", out);
}

TEST(JsonString, TextsThatAreNoObjectNeverBreakIt) {
    // The cast gives the list one element type, which a bare nullptr beside literals would not.
    for (const char* text : {static_cast<const char*>(nullptr), "", "not json", "{\"a\":", "[1,2]", "42", "\"s\""}) {
        SCOPED_TRACE(text ? text : "(null)");
        CJsonString json(text);
        std::string out = "untouched";
        EXPECT_FALSE(json.GetKey("a", out));
        EXPECT_EQ("untouched", out);
        json.AddKey("a", "b");  // ignored when the value is an array, number or text
        Text(json);
    }
    CJsonString array("[1,2]");
    array.AddKey("a", "b");
    EXPECT_EQ("[1,2]\n", Text(array));
    // Unlike the array, text that fails to parse leaves nothing behind, so AddKey can start an
    // object.
    CJsonString broken("{\"a\":");
    broken.AddKey("a", "b");
    EXPECT_EQ("{\"a\":\"b\"}\n", Text(broken));
}

}  // namespace
