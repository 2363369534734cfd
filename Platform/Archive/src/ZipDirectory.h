// What libarchive does not tell of a zip: whether an entry's attributes come
// from a Unix system. Zips made on Windows carry DOS attributes only, for
// which libarchive makes up a mode (0664 or 0775) that says nothing about
// the file. The central directory names the system of each entry.
#pragma once

#include <set>
#include <string>

namespace bit7z::detail {

// Whether the file is a zip that holds nothing but its end record (libarchive
// refuses to open one; it is still a valid, empty archive).
bool IsEmptyZip(const std::string& path);

// The stored names (bytes as in the archive) of the entries whose attributes
// are not Unix modes: made on another system, or a Unix system that gave no
// mode. Nothing when the directory cannot be read; the caller then takes the
// modes libarchive gives.
std::set<std::string> ZipEntriesWithoutUnixModes(const std::string& path);

}  // namespace bit7z::detail
