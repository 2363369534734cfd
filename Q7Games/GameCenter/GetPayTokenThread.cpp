/*
 * Registers a purchase with the purchase site and passes the resulting payment page address to the
 * owner window. Request posts the fields built by FormFields, takes the token from the reply, lets
 * PaymentAddress build the address and sends it synchronously. The early exits leave the window
 * without a message, so it must not wait for one. The unsigned request depends on the login cookie
 * header being added before the post.
 */
#include "GameCenter/GetPayTokenThread.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CSettings.h"

namespace {

std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

std::string PurchaseRoot() { return Utf8(CSettings::GetW(L"PaySite")); }

constexpr const char kTokenField[] = "&token=";

}  // namespace

GetPayTokenThread::GetPayTokenThread(CFacadeBase* registry, const PayTokenParams& params, HWND owner)
    : CGameCenterRequest(registry, owner, CSettings::GetW(L"PaySite") + L"?ac=setClientPayData&is_micro=1"),
      m_params(params) {}

GetPayTokenThread::~GetPayTokenThread() = default;

CGameCenterRequest::Fields GetPayTokenThread::FormFields(const PayTokenParams& params) {
    Fields fields = {
        {"game_id", std::to_string(params.gameId)}, {"goods_id", Utf8(params.goodsId)},
        {"role", Utf8(params.role)},                {"roleid", Utf8(params.roleId)},
        {"is_sub", std::to_string(params.isSub)},   {"extraInfo", Utf8(params.extraInfo)},
        {"lang", Utf8(params.language)},
    };
    // The two optional fields go last, so leaving one out does not disturb the order of the
    // others.
    if (params.type != 0) fields.emplace_back("type", std::to_string(params.type));
    if (params.versionCode != -1) fields.emplace_back("versionCode", std::to_string(params.versionCode));
    return fields;
}

// Letters, digits and "-_.~" pass unchanged and every other byte becomes % and two hex digits:
// "a+b" turns into "a%2Bb", because '+' is 0x2B.
std::string GetPayTokenThread::PaymentAddress(const std::string& token) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 stays within the 16 hex
    // digits.
    for (unsigned char c : token) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return PurchaseRoot() + "?ac=payment&is_micro=1" + kTokenField + encoded;
}

std::string GetPayTokenThread::LoggablePaymentAddress(const std::string& address) {
    const size_t at = address.find(kTokenField);
    // sizeof counts the terminating zero, so subtracting 1 gives the 7 characters of "&token=". An
    // address without the marker is returned whole.
    return at == std::string::npos ? address : address.substr(0, at + sizeof(kTokenField) - 1);
}

void GetPayTokenThread::Request() {
    if (!AddLoginCookieHeader()) return;
    SendPost(FormFields(m_params), std::string());
    std::string reply;
    if (ReadReply(kReplyLimit, reply) != Reply::Read || reply.empty()) return;
    Json::Value root;
    if (!ParseObject(reply, root)) return;
    std::string token;
    // A missing "data", one that is not an object and an unreadable token all leave the text empty
    // and meet in the check below.
    if (root.isMember("data") && root["data"].isObject()) ReadText(root["data"], "token", token);
    if (token.empty()) {
        LOG_ERROR(CLogger::getOutPutMsg("支付拉起失败，token为空"), "GetPayTokenThread");
        return;
    }
    const std::string address = PaymentAddress(token);
    LOG_DEBUG(CLogger::getOutPutMsg("发送拉起支付事件:{}"), "GetPayTokenThread", LoggablePaymentAddress(address));
    // Sent, not posted: the text is this worker's and lives until the window
    // has opened the payment window on it. A window already gone is not waited for.
    if (Owner() && ::IsWindow(Owner()))
        ::SendMessageW(Owner(), kPaymentAddressMessage, reinterpret_cast<WPARAM>(address.c_str()), 0);
}

void GetPayTokenThread::OnRequestFailed(const std::string& what) {
    LOG_WARN(CLogger::getOutPutMsg("请求支付token失败:{}"), "GetPayTokenThread", CLogger::prefixForLog(what, 256));
}
