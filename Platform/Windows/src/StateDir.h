// The per-user state folder of the platform (persistent data such as the
// registry hives): $JOV_STATE_DIR, else $XDG_STATE_HOME/jovgames, else
// ~/.local/state/jovgames. Read at every call so tests can redirect it.
#pragma once

#include <string>

namespace jov::platform {

// Empty when no folder can be named (no HOME).
std::string StateDir();
// Creates the folder and its parents (mode 0700 for new ones); false on failure.
bool MakeDirs(const std::string& path);

}  // namespace jov::platform
