// Rules for the addresses and texts the main window handles: which
// addresses may go to the shell or a window, and what of them may be logged.
#pragma once

#include <string>

namespace Browser {

// True for an absolute http or https address with a host, and nothing a
// shell could read as something else (no blanks or control characters).
bool IsWebAddress(const std::string& url);
// `url` cut before the first parameter that carries a secret ("token=",
// "auth=", "login_param=", "cookie", without regard to case), so that it can
// be logged.
std::string LoggableAddress(const std::string& url);

}  // namespace Browser
