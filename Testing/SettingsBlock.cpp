/*
 * Rewrites a settings file so that one named, marked block holds the given lines, or is gone. The
 * old content is read whole, split into lines, and copied without the block; the new block is then
 * appended. The result goes to a temporary file that is renamed over the target, and is skipped
 * when nothing differs. Failures to read, write or replace are thrown.
 */
#include "SettingsBlock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace jov::testing {

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The name must be followed by a colon or the line's end, so "# >>> proxy: note" opens block
// "proxy" but "# >>> proxy2" does not.
bool IsBegin(const std::string& line, const std::string& name) {
    const std::string text = Trim(line);
    const std::string begin = "# >>> " + name;
    return text.compare(0, begin.size(), begin) == 0 && (text.size() == begin.size() || text[begin.size()] == ':');
}

bool IsEnd(const std::string& line, const std::string& name) { return Trim(line) == "# <<< " + name; }

}  // namespace

void KeepSettingsBlock(const std::string& path, const std::string& name, const std::string& note,
                       const std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    // Renaming over a link would replace the link itself, so the file it leads to becomes the
    // target.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target);

    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        throw std::runtime_error("cannot look at " + target.string() + ": " + std::strerror(errno));
    }
    std::string before;
    if (exists) {
        if (!S_ISREG(info.st_mode)) throw std::runtime_error(target.string() + " is not a plain file");
        std::ifstream in(target, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + target.string());
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Every line but the block's, as they were.
    std::string after;
    bool inBlock = false;
    bool hadBlock = false;
    bool lastKept = false;
    std::istringstream text(before);
    for (std::string line; std::getline(text, line);) {
        lastKept = false;
        if (!inBlock && IsBegin(line, name)) {
            inBlock = hadBlock = true;
        } else if (inBlock) {
            if (IsEnd(line, name)) inBlock = false;
        } else {
            // getline drops the line end, so one is added to every kept line, including a last
            // line that had none. Several blocks of the same name are all left out.
            after += line + '\n';
            lastKept = true;
        }
    }
    if (lines.empty()) {
        if (!hadBlock) return;  // nothing of ours there: the file stays as it is
        if (Trim(after).empty()) {
            if (::unlink(target.c_str()) != 0) {
                throw std::runtime_error("cannot remove " + target.string() + ": " + std::strerror(errno));
            }
            return;
        }
        // The file's own last line keeps having no line end.
        if (lastKept && before.back() != '\n') after.pop_back();
    } else {
        after += "# >>> " + name + (note.empty() ? "" : ": " + note) + '\n';
        for (const std::string& line : lines) after += line + '\n';
        after += "# <<< " + name + '\n';
    }
    if (exists && after == before) return;

    const std::string temporary = target.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << after;
        // Closing flushes the buffer, so a full disk shows up in the check below, before the
        // target is touched.
        out.close();
        if (!out) {
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    // The mask keeps the permission bits and drops the file type. Doing it before the rename means
    // the target never appears with the temporary file's mode.
    if (exists) ::chmod(temporary.c_str(), info.st_mode & 07777);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot replace " + target.string() + ": " + std::strerror(error));
    }
}

}  // namespace jov::testing
