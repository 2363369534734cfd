/*
 * Judges stored names and link targets purely as text, without touching the disk. SplitEntryName
 * turns a name into parts, which JoinParts puts back together with "/" in the form the set of
 * known links is keyed by. CheckSymlinkTarget and PassesThroughLink look up such joined paths, so
 * the set has to hold paths built the same way.
 */
#include "EntryPath.h"

namespace bit7z::detail {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool LooksAbsolute(const std::string& name) {
    if (!name.empty() && IsSeparator(name[0])) return true;
    // "C:\x", and drive-relative "C:x" too: both leave the folder on Windows.
    const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    return name.size() >= 2 && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && name[1] == ':';
}

// Keeps empty parts, so "a//b" gives "a", "", "b"; the callers skip them.
std::vector<std::string> SplitRaw(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (IsSeparator(c)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

}  // namespace

// An empty result means success. After a refusal `parts` may hold a beginning: "a/../b" leaves "a"
// in it. A name such as "./" passes the first test but ends up with no parts, hence the second
// emptiness check.
std::string SplitEntryName(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty()) return "empty name";
    if (name.find('\0') != std::string::npos) return "name contains NUL";
    if (LooksAbsolute(name)) return "absolute name";
    for (std::string& part : SplitRaw(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return "name contains \"..\"";
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return "empty name";
    return {};
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) joined += '/';
        joined += parts[i];
    }
    return joined;
}

std::string CheckSymlinkTarget(const std::vector<std::string>& linkParts, const std::string& target,
                               const std::set<std::string>& symlinks) {
    if (target.empty()) return "link with an empty target";
    if (target.find('\0') != std::string::npos) return "link target contains NUL";
    if (LooksAbsolute(target)) return "link to an absolute target";
    // Starts in the link's folder: for a link a/b/l, "../x" goes from a/b to a and then a/x, while
    // "../../../x" is refused at the third "..".
    std::vector<std::string> at(linkParts.begin(), linkParts.empty() ? linkParts.begin() : linkParts.end() - 1);
    bool named = false;
    for (const std::string& part : SplitRaw(target)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            at.push_back(part);
            named = true;
            continue;
        }
        // ".." only at the start: it then climbs the link's own folders,
        // which are real. After a name it would climb from wherever that
        // name points, and a later package may make it a link.
        if (named) return "link target climbs back after a name";
        if (at.empty()) return "link target climbs above the folder";
        if (symlinks.count(JoinParts(at, at.size()))) return "link target climbs out of another link";
        at.pop_back();
    }
    return {};
}

// Tests whole prefixes: for a/b/c and a count of 2 these are "a" and "a/b", so the entry itself is
// left out.
bool PassesThroughLink(const std::vector<std::string>& parts, size_t count, const std::set<std::string>& symlinks) {
    std::string prefix;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) prefix += '/';
        prefix += parts[i];
        if (symlinks.count(prefix)) return true;
    }
    return false;
}

}  // namespace bit7z::detail
