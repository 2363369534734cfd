// Checks of entry names and link targets, on names alone: what makes an entry
// unsafe to unpack below a folder. Kept apart from libarchive so the rules
// can be exercised with names no archive writer would produce.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace bit7z::detail {

// Splits a stored name into its path parts. "\" counts as a separator (zips
// made on Windows), "." and empty parts are dropped. Returns an empty string
// when the name is safe, else why it is not.
std::string SplitEntryName(const std::string& name, std::vector<std::string>& parts);

std::string JoinParts(const std::vector<std::string>& parts, size_t count);

// A symbolic link stored at `linkParts` pointing at `target`: refused when the
// target is absolute, empty, climbs above the root from the link's folder, or
// climbs back out of another link of the archive (`symlinks`, joined paths),
// which the kernel would resolve physically rather than by name.
std::string CheckSymlinkTarget(const std::vector<std::string>& linkParts, const std::string& target,
                               const std::set<std::string>& symlinks);

// An entry must not be written through a link of the same archive: true when
// one of the first `count` parts' prefixes is in `symlinks`.
bool PassesThroughLink(const std::vector<std::string>& parts, size_t count, const std::set<std::string>& symlinks);

}  // namespace bit7z::detail
