// Small page helpers of the client handler: the load-error page that
// replaces the content of a frame whose load failed (what went wrong in the
// player's language, the address, a way to try again), and the page alert
// that announces a finished download.
#pragma once

#include "BrowserEngine.h"

#include <string>

namespace Browser::ClientRunner {

// What the error page tells the player, by the kind of failure.
enum class ErrorKind {
    NoConnection,  // the server could not be reached
    TimedOut,
    Insecure,      // a certificate or secure-connection failure
    Other,
};
ErrorKind ErrorKindOf(int errorCode);

// The client's error page for a load of `failedUrl` that failed with
// `errorCode`: titled "id_page_load_failed", the message of its kind, the
// address, a "id_retry" link that loads a web (http, https) address again,
// and in small print the error's name and code with `otherInfo` (unless it
// only restates the code). Texts of the current language, English where no
// language file is loaded. The address and the extra text are written as
// text, never as markup.
std::string ErrorPageHtml(const std::string& failedUrl, int errorCode, const std::string& otherInfo);

// Loads the error page into `frame`, as a data address.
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
