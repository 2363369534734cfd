// The logged-in user's account as the user-information request reads it
// from its reply; kept by the games facade (GetUserInfo / SetUserInfo) and
// read by the main window (name, picture).
#pragma once

#include <string>

struct UserInfoRecord {
    bool state = false;  // root "state"
    std::wstring uid;    // the members of "data" below
    std::wstring nid;
    std::wstring loginId;   // "login_id"
    std::wstring flag;
    int status = 0;      // "status", read as a boolean (0 / 1)
    std::wstring passwordChanged;  // "is_pwd_change"
    std::wstring birthday;
    std::wstring sex;
    std::wstring country;
    std::wstring cid;
    std::wstring regIp;     // "reg_ip"
    std::wstring regTime;   // "reg_time"
    std::wstring platform;
    std::wstring name;
    std::wstring userImg;        // "userimg"
    std::wstring clientUserImg;  // "client_userimg"
    std::wstring phone;
    std::wstring lastLoginTime;  // "last_login_time"
    std::wstring lastLoginIp;    // "last_login_ip"
    std::wstring exp;
    std::wstring payAmount;  // "pay_amount"
    std::wstring adid;
    std::wstring refer;
    std::wstring msg;
    int code = 0;  // root "code"

    UserInfoRecord() = default;
    // Parses a user-information reply (UTF-8 JSON). A text that is not JSON
    // leaves the defaults; a missing or null member leaves its field as it
    // is. Texts must be JSON strings or booleans and "code" a whole number or
    // boolean: a member of another type is left out (its field keeps the
    // default) rather than taken in some converted form.
    explicit UserInfoRecord(const std::string& replyUtf8);

    bool operator==(const UserInfoRecord&) const = default;
};
