// Whole-file replacement shared by the parts of the subset that keep files
// other processes read (registry hives, shell links): the content goes to a
// temporary file next to the target, reaches the disk, and is renamed over
// the target, so a reader sees the old file or the new one, never half.
#pragma once

#include <sys/types.h>

#include <string>

namespace jov::platform {

// false with `error` set to the errno of the failing step; the temporary
// file is removed then.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, int& error);

}  // namespace jov::platform
