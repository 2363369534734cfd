// The logged-in user's cookies in the system's internet cookie store, which
// the pages shown through the system's web control read (the legacy web
// window, the external-login page).
//
// All members are static. Cookie values are tokens and user data: nothing
// here logs, and failures of the store are only seen in the results.
#pragma once

#include "UtilityExport.h"

#include <WinDef.h>

#include <string>

class UTILITY_API CWebInternet {
public:
    CWebInternet();
    ~CWebInternet();
    CWebInternet(const CWebInternet&) = default;
    CWebInternet& operator=(const CWebInternet&);

    // The whole cookie text of `url` ("a=1; b=2"), HTTP-only cookies
    // included, into `out`. `name` is not applied. Non-zero when read; `out`
    // is untouched otherwise.
    static BOOL GetCookie(LPCWSTR url, LPCWSTR name, std::wstring& out);
    // The room the store reports for that text (wide characters, terminator
    // included), or 0 when there is no cookie or on failure.
    static DWORD GetCookieLength(LPCWSTR url, LPCWSTR name);
    // Stores one cookie for `url`: with a null name, `data` is
    // "name=value;attributes"; with a name, `data` is the value and
    // attributes. Non-zero on success.
    static BOOL SetCookie(LPCWSTR url, LPCWSTR name, LPCWSTR data);
    // `text` holds "name=value" pieces joined by ";"; each piece that starts
    // with "q7_" (any letter case) is stored with path "/" and the cookie
    // domain. Pieces are not trimmed. 1 after processing, 0 for an empty text.
    static int SetStrCookie(LPCWSTR url, LPCWSTR name, LPCWSTR text);
    // Stores the login cookies of `json` (the login cookie JSON, see
    // ResponseCookie). 0 when the text cannot be read, else ResponseCookie's
    // result.
    static int SetJsonCookie(LPCWSTR url, LPCWSTR name, LPCWSTR json);

    // The cookie domain (setting "CookieDomain").
    static std::wstring CookieDomain();

private:
    // `json` (UTF-8) must be a JSON object. Each member of the login cookie
    // list ("q7_uid", "q7_nid", "q7_name", "q7_openid", "q7_open_flag",
    // "q7_user_img", "q7_auth", "q7_login_id", "in_client", "q7_account",
    // "lg", "is_new_client", in this order) that holds a
    // string or a boolean ("true"/"false") is stored as
    // "<member>=<value>;PATH=/;DOMAIN=<cookie domain>;"; null members and
    // members of any other type are skipped, as are values with ';' (which
    // would add cookie attributes) and cookies the store refuses. 1 when the text was a JSON object and every taken member was
    // converted, else 0.
    static int ResponseCookie(LPCWSTR url, LPCWSTR name, const std::string& json);
};
