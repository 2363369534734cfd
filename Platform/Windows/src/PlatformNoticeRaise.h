// Raising a notice of the platform layer (see PlatformNotice.h).
#pragma once

#include <string>

namespace jov::platform {

// Writes `text` to standard error and hands it to the notice handler.
void RaiseNotice(const std::string& text);

}  // namespace jov::platform
