// Replacing a file that other processes read: a temporary file beside it,
// renamed over it, so a reader sees the old or the new content, never a part.
#pragma once

#include "UtilityExport.h"

#include <string>

namespace jovfiles {

// Writes `content` to a new private file (0600: every file replaced this way
// holds a user's data) beside `path` and renames it over `path`; a link at
// `path` is replaced, never written through.
// With `flush` the data reaches the disk before the rename, and the folder
// after it (for files whose loss would cost the user; leave it off for files
// rewritten many times a second). False, with nothing left behind and
// GetLastError telling why, when any step fails.
UTILITY_API bool ReplaceFileContent(const std::wstring& path, const std::string& content, bool flush = true);

}  // namespace jovfiles
