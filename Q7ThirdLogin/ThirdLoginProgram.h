// JOVThirdLogin: completes a login with an account of another platform in
// the user's own browser. Started by the login window or the alternate-account
// window with the login type as its only argument, it serves a one-shot
// callback on 127.0.0.1 at a port the system picks, opens its own start
// address there in the user's browser, which it sends on to the account
// site's "client/otherLogin.action" with that port and a fresh one-time value
// ("state"), and hands the login that the site sends back through the browser
// to the waiting window by WM_COPYDATA.
//
// Whoever finds the port may call it: another user of the machine, or any
// page in the user's browser, with a genuine token of an account of its own.
// So:
// - connections of other users are closed unanswered, and only a Host of
//   127.0.0.1 or localhost with our own port is served (the loopback service
//   does both before any route);
// - the callback is a navigation of the browser itself: a request a page
//   makes (fetch, XHR, img, script, iframe, form into a frame, beacon, as the
//   browser's Sec-Fetch headers tell) is refused, and so is one whose Origin
//   or Referer names a site other than the account site and the external
//   platforms it sends the browser through (the setting "ExternalLoginOrigins");
// - it must carry back the one-time value of this start: nothing else tells
//   a foreign page's navigation that states no Referer from the site's
//   redirect. So the value is on no command line (every user can read those):
//   the browser is started with the start address "/start", which answers
//   the user's own navigation with a redirect to the login page, not stored;
// - only GET "/" with non-empty "token", "userId" and "username", and a user
//   id that is a plain id, is a callback;
// - a refused request ends nothing: the program keeps waiting for the real
//   one; the first callback taken is the only one (later ones get 409);
// - every request must arrive whole within a few seconds and the
//   connections are bounded, so slow clients neither hold the callback back
//   nor keep the program past its time-out;
// - the hand-off goes to a window of the same user only (the cross-process
//   rule of the window layer) and waits at most kSendTimeoutMs for it;
// - the receiving window still confirms the token with the account site
//   before the login counts.
// Nothing of the token or the one-time value is logged.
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

// A fresh one-time value: 32 lower-case hexadecimal digits of a
// cryptographic random source; empty when the source fails.
std::string NewOneTimeValue();

// The login page address for `type`, `port` and the one-time value `state`,
// signed over "clientId", "clientType", "port", "state" and "type".
std::wstring LoginPageAddress(const std::wstring& type, int port, const std::wstring& state);

// The address the browser is opened at: "/start" of the program's own
// service on `port`, which sends it on to the login page.
std::wstring StartAddress(int port);

// An origin that may send the browser to the callback: the account site's
// (setting "WebSiteBase") or one of "ExternalLoginOrigins" (comma-separated),
// compared whole (scheme, host and port).
bool IsCallbackOrigin(const std::string& origin);

// The program (`args` as the shell split the command line, the program
// first). Exit codes: -1 without a target window or without a type; 2 when
// no port could be bound or no one-time value made (no page is opened
// then); 0 after serving.
int RunThirdLogin(const std::vector<std::wstring>& args);

}  // namespace jov::thirdlogin
