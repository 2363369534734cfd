// Small page helpers of the client handler: the load-error page that
// replaces the content of a frame whose load failed (naming the address and
// the error), and the page alert that announces a finished download.
#pragma once

#include "BrowserEngine.h"

#include <string>

namespace Browser::ClientRunner {

// Loads into `frame` a generated page naming `failedUrl`, the error's name
// and `errorCode`, and `otherInfo` on a line of its own when it is not
// empty. The address and the extra text are written as text, never as
// markup.
void LoadErrorPage(CefRefPtr<CefFrame> frame, const std::string& failedUrl, int errorCode,
                   const std::string& otherInfo);

// The engine's symbolic name of a network error code ("ERR_NAME_NOT_RESOLVED"
// for -105), or "UNKNOWN" for a code outside the list the client knows.
std::string GetErrorString(int errorCode);

// "data:<mimeType>;base64,<the Base64 of data, address-encoded>".
std::string GetDataURI(const std::string& data, const std::string& mimeType);

// Shows a script alert with `message` (UTF-8) in the main frame of
// `browser`. The message reaches the page as a string, whatever characters
// it holds.
void Alert(CefRefPtr<CefBrowser> browser, const std::string& message);

}  // namespace Browser::ClientRunner
