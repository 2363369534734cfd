// Safe substitution for texts that callers fill in: a translated text is
// data, so it may carry more, fewer or other placeholders than the code
// expects. Each printf-style conversion ("%s", "%d", "%ls", "%1$s", "%.2f",
// ...) takes the next argument as text, or nothing once the arguments are
// used up; "%%" gives "%". No argument is ever read by type, so no text can
// crash the caller.
#pragma once

#include "MessageBoxExport.h"

#include <initializer_list>
#include <string>

MESSAGEBOX_API std::wstring FormatMessageText(const std::wstring& pattern,
                                              std::initializer_list<std::wstring> arguments);
