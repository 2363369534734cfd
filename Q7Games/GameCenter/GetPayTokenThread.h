// A running client game asks to pay: registers the purchase with the purchase
// site ("?ac=setClientPayData&is_micro=1", unsigned POST with the login
// cookies) and hands the payment page address built from the one-time token
// it gets to the main window with SendMessage 1173 (wParam = the address as
// a narrow text, valid during the call only); the window opens the payment
// window on it.
//
// Form fields, in order: "game_id", "goods_id", "role", "roleid", "is_sub",
// "extraInfo", "lang", then "type" unless it is 0 and "versionCode" unless it
// is -1. The payment address is the purchase site's root followed by
// "?ac=payment&is_micro=1&token=" and the token; the token never reaches the
// log (the logged address stops at "&token="). No usable login cookie, a
// failed request, or a reply without a token sends nothing.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

struct PayTokenParams {
    int gameId = 0;
    std::wstring goodsId;
    std::wstring role;
    std::wstring roleId;
    std::wstring extraInfo;
    std::wstring language;  // the client's server language code
    int isSub = 0;
    int type = 0;           // 0: not sent
    int versionCode = -1;   // -1: not sent
};

class GetPayTokenThread : public CGameCenterRequest {
public:
    static constexpr UINT kPaymentAddressMessage = 1173;
    static constexpr size_t kReplyLimit = 2047;

    GetPayTokenThread(CFacadeBase* registry, const PayTokenParams& params, HWND owner);
    ~GetPayTokenThread() override;

    // The form fields of `params`, in the order they are sent.
    static Fields FormFields(const PayTokenParams& params);
    // The payment page for `token` (the token percent-encoded, so that it
    // cannot add to the query).
    static std::string PaymentAddress(const std::string& token);
    // `address` up to and including "&token=": what of it may be logged.
    static std::string LoggablePaymentAddress(const std::string& address);

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    PayTokenParams m_params;
};
