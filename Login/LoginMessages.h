// The window messages of the login library's windows and requests.
#pragma once

#include "WinUser.h"

namespace LoginMessages {

// A password login or registration reply (wParam: the request's ticket).
constexpr UINT kLoginReply = WM_USER + 104;          // 1128
// The external-account hand-off, confirmed or refused by the token check.
constexpr UINT kExternalLoginReply = WM_USER + 105;  // 1129
// A request got no answer in time (wParam: the request's ticket).
constexpr UINT kRequestTimedOut = WM_USER + 113;     // 1137
// The register window to the window that opened it (sent).
constexpr UINT kRegisterDone = WM_USER + 131;        // 1155
// Bring the login window to the front; lParam: a game to open, or 0.
constexpr UINT kShowLogin = WM_USER + 165;           // 1189
// A token check accepted its token (wParam: the request's ticket).
constexpr UINT kTokenLoginReply = WM_USER + 167;     // 1191

}  // namespace LoginMessages

namespace LoginMessages {

// The alternate-account window to its parent (sent): wParam the game
// address, lParam the account's user name (wide texts, valid during the call).
constexpr UINT kOpenGameAs = WM_USER + 127;         // 1151
// The external-account web window to its parent (sent) after storing a
// successful reply in the login facade: wParam its page address.
constexpr UINT kWebLoginDone = WM_USER + 105;       // 1129 (log-in mode)
constexpr UINT kWebAccountAdded = WM_USER + 129;    // 1153 (add mode)
// Further login services (no window of the client handles them).
constexpr UINT kVerifyCodeReady = WM_USER + 107;    // 1131
constexpr UINT kLoginRecordReply = WM_USER + 140;   // 1164
constexpr UINT kBindReply = WM_USER + 128;          // 1152
constexpr UINT kLocalLoginChecked = WM_USER + 155;  // 1179

}  // namespace LoginMessages
