// Raising a notice of the platform layer (see PlatformNotice.h).
#pragma once

#include <string>

namespace jov::platform {

// Writes `text` to standard error and hands it to the notice handler.
void RaiseNotice(const std::string& text);

// Hands `text` to the notice handler only: a detail for the program's log
// that standard error (a terminal) has no use for.
void LogNotice(const std::string& text);

}  // namespace jov::platform
