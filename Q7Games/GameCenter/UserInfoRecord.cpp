/*
 * Fills the account record from a reply in one pass: the text is parsed first, then "state", the
 * members of "data" and "code" are copied one by one. A value is read into a local and assigned
 * only when its reader succeeds, so one bad member costs only its own field. The caller gets no
 * error and sees just the fields that kept their defaults.
 */
#include "GameCenter/UserInfoRecord.h"

#include "CCharacterConversion.h"
#include "GameCenter/CGameCenterRequest.h"

namespace {

void Text(const Json::Value& data, const char* name, std::wstring& field) {
    if (!data.isMember(name) || data[name].isNull()) return;
    std::string text;
    if (CGameCenterRequest::ReadText(data, name, text)) field = CCharacterConversion::GetUnicodeFromeUtf8(text);
}

}  // namespace

UserInfoRecord::UserInfoRecord(const std::string& replyUtf8) {
    Json::Value root;
    if (!CGameCenterRequest::ParseObject(replyUtf8, root)) return;
    if (root.isMember("state") && !root["state"].isNull()) {
        bool value = false;
        if (CGameCenterRequest::ReadBool(root, "state", value)) state = value;
    }
    // JsonCpp's non-const operator[] adds a null member when "data" is absent, so the reference is
    // valid, isObject() is false and "code" is still read.
    const Json::Value& data = root["data"];
    if (data.isObject()) {
        Text(data, "uid", uid);
        Text(data, "nid", nid);
        Text(data, "login_id", loginId);
        Text(data, "flag", flag);
        if (data.isMember("status") && !data["status"].isNull()) {
            bool value = false;
            // A status of false gives 0, which is also the default, so it cannot be told from a
            // missing one.
            if (CGameCenterRequest::ReadBool(data, "status", value)) status = value ? 1 : 0;
        }
        Text(data, "is_pwd_change", passwordChanged);
        Text(data, "birthday", birthday);
        Text(data, "sex", sex);
        Text(data, "country", country);
        Text(data, "cid", cid);
        Text(data, "reg_ip", regIp);
        Text(data, "reg_time", regTime);
        Text(data, "platform", platform);
        Text(data, "name", name);
        Text(data, "userimg", userImg);
        Text(data, "client_userimg", clientUserImg);
        Text(data, "phone", phone);
        Text(data, "last_login_time", lastLoginTime);
        Text(data, "last_login_ip", lastLoginIp);
        Text(data, "exp", exp);
        Text(data, "pay_amount", payAmount);
        Text(data, "adid", adid);
        Text(data, "refer", refer);
        Text(data, "msg", msg);
    }
    if (root.isMember("code") && !root["code"].isNull()) {
        int32_t value = 0;
        if (CGameCenterRequest::ReadInt(root, "code", value)) code = value;
    }
}
