// A reply of the operator's web API: the envelope every action shares
// ("code", "state", "showCode", "msg") in typed fields and the payload
// ("data") as a JSON value, with typed look-ups of payload members and the
// filling of the login result record.
//
// success is "state" when the reply has it, else "code" equal to 200. A reply
// whose envelope members have types other than expected ("code" a text, "msg"
// a number...) is a failed reply: success is false, nothing is thrown.
// Look-ups answer false for a missing, null or wrongly typed member and
// leave their output alone.
#pragma once

#include "UtilityExport.h"

#include <jsoncpp/json/json.h>

#include <string>
#include <vector>

// The login result record, owned by the login subsystem.
struct _RESULTDATA {
    std::wstring userId;
    std::wstring nid;
    std::wstring username;      // the user id when the reply has no "username"
    std::wstring name;
    std::wstring user_img;      // head picture address
    std::wstring auth;
    std::wstring cookies;       // the "cookies" object as JSON text
    std::wstring password;      // kept by the login subsystem, not filled here
    std::wstring loginUrl;      // not filled here
    std::wstring token;
    std::vector<std::wstring> gameUrls;  // not filled here
};

class UTILITY_API CResponseParams {
public:
    // An empty envelope with null data.
    CResponseParams();
    // Parses a zero-terminated UTF-8 reply; null, empty or non-JSON text
    // leaves the defaults (data then holds the integer 0: no payload).
    explicit CResponseParams(const char* text);
    CResponseParams(const CResponseParams& other);
    CResponseParams& operator=(const CResponseParams& other);
    ~CResponseParams();

    // Look-ups of the member `key` of the object `value` (the reply's data or
    // a member of it). False, with `out` unchanged, when `value` is not an
    // object or the member is missing, null or of another type.
    // Text: a text as it is, an integer in decimal, a boolean as "true" or
    // "false"; reals, arrays and objects are refused.
    static bool GetDataValue(Json::Value value, std::string key, std::wstring& out);
    // A signed 32-bit integer (a whole real in range counts).
    static bool GetDataValue(Json::Value value, std::string key, int& out);
    // Any number.
    static bool GetDataValue(Json::Value value, std::string key, double& out);
    // A boolean, or a number (true when not zero).
    static bool GetDataValue(Json::Value value, std::string key, bool& out);
    // The member, whatever its type, as indented JSON text (three blanks,
    // ending with a line break).
    static bool GetCookieValue(Json::Value value, std::string key, std::wstring& out);

    // Sets the member `key` of the data to the text `value`. A reply without
    // payload gets an object holding it; a payload that is not an object is
    // left as it is.
    void SetDataValue(std::string key, const std::string& value);
    void SetDataValue(std::wstring key, const std::wstring& value);

    // Fills `result` from a login reply's data: "userId" (into userId and
    // username), "nid", "username", "name", "user_img", "auth", "cookies" (as
    // JSON text) and "token"; other members absent or of another type leave
    // theirs unchanged. A reply whose data lacks a non-empty "userId" or
    // "token" is no login: false, and `result` is not touched.
    bool GetUserSuccessData(_RESULTDATA* result);

    bool success = false;
    int code = 0;
    int showCode = 0;
    std::wstring msg;
    Json::Value data;

private:
    void ResponseAnalyze(const char* text);
};
