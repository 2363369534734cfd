// JOVThirdLogin: completes a login with an account of another platform in
// the user's own browser. Started by the login window or the alternate-account
// window with the login type as its only argument, it serves a one-shot
// callback on 127.0.0.1 at a port the system picks, opens the account site's
// "client/otherLogin.action" with that port, and hands the login that the
// site sends back through the browser to the waiting window by WM_COPYDATA.
//
// A loopback callback is reachable by every page the user opens, so:
// - only a Host of 127.0.0.1 or localhost with our own port is served (the
//   loopback service refuses others before any route);
// - only GET "/" with non-empty "token", "userId" and "username", and a user
//   id that is a plain id, is a callback; anything else is answered with an
//   error and the program keeps waiting, so a bare "/" never ends a pending
//   login;
// - the first callback is the only one: later ones get 409;
// - the hand-off goes to a window of the same user only (the cross-process
//   rule of the window layer) and waits at most kSendTimeoutMs for it;
// - the receiving window still confirms the token with the account site
//   before the login counts.
// Nothing of the token is logged.
#pragma once

#include <string>
#include <vector>

namespace jov::thirdlogin {

// How long the hand-off may wait for the receiving window.
inline constexpr unsigned kSendTimeoutMs = 5000;
// Seconds the program waits for the callback unless the setting
// "ThirdLoginTimeoutSeconds" says otherwise.
inline constexpr int kDefaultTimeoutSeconds = 300;

// The hand-off text: {"code":200,"data":{"token","userId","username"}},
// members in key order, each on a line of its own, indented, UTF-8.
std::string BuildHandOff(const std::string& token, const std::string& userId, const std::string& userName);

// A user id that may name a folder on either side: 1 to 64 characters of
// ASCII letters, digits, "-" and "_".
bool IsPlainUserId(const std::string& userId);

// The login page address for `type` and `port`, signed over "clientId",
// "clientType", "port" and "type".
std::wstring LoginPageAddress(const std::wstring& type, int port);

// The program (`args` as the shell split the command line, the program
// first). Exit codes: -1 without a target window or without a type; 2 when
// no port could be bound (no page is opened then); 0 after serving.
int RunThirdLogin(const std::vector<std::wstring>& args);

}  // namespace jov::thirdlogin
