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
