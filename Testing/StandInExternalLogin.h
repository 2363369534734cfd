// The stand-in's routes of logins with accounts of other platforms and of
// the further login services (see StandInExternalLogin.cpp).
#pragma once

#include "OperatorStandIn.h"

#include <string>

namespace jov::testing {

// Account site "client/otherLogin.action" (signed GET with "clientType",
// "clientId", "type", "port" and "state"): plays the external platform and
// the user's browser at once; it answers with a redirect to the login
// program's callback "http://127.0.0.1:<port>/" carrying the account's
// "token", "userId" and "username" (type "facebook": the first built-in
// account, any other type: the second) and the page's "state" unchanged, as
// the real site sends the browser there.
// OpenID login site "/openid/": the embedded login page (GET, any query) and
// the token login (POST "token", cookie "in_client=1").
// Statistics site "/statistics/clientLog": the login record (GET).
void AddExternalLoginRoutes(OperatorStandIn& standIn);

// The platform site's "?ct=user&ac=getInfo" as a GET (the stored-login check,
// "auth" and the login cookies) and "?ct=captcha&type=micro" (a
// verification-code picture; a route of the platform root's own path, so
// it is added only by the tests that need it).
void AddPlatformUserRoutes(OperatorStandIn& standIn);

// The callback address the stand-in redirects to for `account`, `port` and
// the one-time value `state`.
std::string ExternalCallbackAddress(const StandInAccount& account, int port, const std::string& state);
// The same for the port and one-time value of the login page request `page`.
std::string ExternalCallbackFor(const StandInRequest& page, const StandInAccount& account);

// A 1x1 PNG picture, the verification code the stand-in hands out.
const std::string& StandInCaptchaPicture();

}  // namespace jov::testing
