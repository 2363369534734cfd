// Initialisation ("private profile") files. The text is handled as UTF-8
// lines; the wide and narrow calls only convert at the edges.
#include "WinBase.h"

#include "AtomicFile.h"
#include "NamedObjects.h"
#include "Processes.h"
#include "NoCase.h"
#include "Utf8Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

std::mutex& ProfileLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Writers in other processes of the user (a second client, the setup
// programs) are kept out by an exclusive flock of one lock file in the
// runtime folder, held from the read to the rename of every write. Without
// a runtime folder only this process's writers are ordered.
class CrossProcessWriteLock {
public:
    CrossProcessWriteLock() {
        const std::string dir = jov::kernel::KernelRuntimeDir();
        if (dir.empty()) return;
        fd_ = ::open((dir + "/profile-files.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~CrossProcessWriteLock() {
        if (fd_ >= 0) ::close(fd_);  // drops the lock
    }
    CrossProcessWriteLock(const CrossProcessWriteLock&) = delete;
    CrossProcessWriteLock& operator=(const CrossProcessWriteLock&) = delete;

private:
    int fd_ = -1;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}


// One line of the file as read: a section header, a key line or anything
// else (blank lines, comments), which is kept untouched on rewrite.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string text;  // the original line without its line end
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed and unquoted
    std::string end;   // its own line end as read ("\r\n", "\n", "\r"); empty: none yet
};

Line ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed[0] == ';') return line;
    if (trimmed[0] == '[') {
        size_t close = trimmed.find(']');
        line.kind = Line::kSection;
        line.name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos || eq == 0) return line;
    line.kind = Line::kKey;
    line.name = Trim(trimmed.substr(0, eq));
    line.value = Trim(trimmed.substr(eq + 1));
    const std::string& v = line.value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        line.value = v.substr(1, v.size() - 2);
    }
    return line;
}

struct Profile {
    enum Encoding { kUtf8, kUtf8Bom, kUtf16Le } encoding = kUtf8;
    bool exists = false;
    std::string newLineEnd = "\r\n";  // of new lines: the file's first, else Windows' own
    std::vector<Line> lines;
};

// UTF-16 LE (after its byte-order mark) as UTF-8; a lone surrogate reads as
// U+FFFD, an odd last byte is dropped.
std::string Utf16LeToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        jov::text::EncodeUtf8(c, out);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::string Utf8ToUtf16Le(const std::string& text) {
    std::wstring wide = jov::text::FromUtf8(text);
    std::string out;
    out.reserve(wide.size() * 2);
    auto put = [&](char32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (wchar_t w : wide) {
        char32_t c = static_cast<char32_t>(w);
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

DWORD WriteError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_ACCESS_DENIED;
    }
}

// Reads the file; a missing file is an empty profile. False (with the last
// error set) when the file exists but cannot be read.
bool Load(const std::string& path, Profile& profile) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        SetLastError(WriteError(errno));
        return false;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            SetLastError(WriteError(err));
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    profile.exists = true;
    if (content.rfind("\xFF\xFE", 0) == 0) {
        profile.encoding = Profile::kUtf16Le;
        content = Utf16LeToUtf8(content.substr(2));
    } else if (content.rfind("\xEF\xBB\xBF", 0) == 0) {
        profile.encoding = Profile::kUtf8Bom;
        content.erase(0, 3);
    }
    // Lines end at CR LF, LF or a CR alone, as Windows reads them; each keeps
    // its own end for the rewrite.
    bool firstEnd = true;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find_first_of("\r\n", pos);
        Line line = ParseLine(content.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) {
            pos = content.size();
        } else {
            size_t length = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1;
            line.end = content.substr(end, length);
            pos = end + length;
            if (firstEnd) profile.newLineEnd = line.end;
            firstEnd = false;
        }
        profile.lines.push_back(std::move(line));
    }
    return true;
}

bool Save(const std::string& path, const Profile& profile) {
    // Every line keeps its own end; a line that had none (the last of the
    // file) gets one once others follow it, and new lines get the file's.
    std::string text;
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        const Line& line = profile.lines[i];
        text += line.text;
        text += line.end.empty() && i + 1 < profile.lines.size() ? profile.newLineEnd : line.end;
    }
    std::string content;
    switch (profile.encoding) {
        case Profile::kUtf16Le: content = "\xFF\xFE" + Utf8ToUtf16Le(text); break;
        case Profile::kUtf8Bom: content = "\xEF\xBB\xBF" + text; break;
        case Profile::kUtf8: content = std::move(text); break;
    }
    // A link in the file's place is replaced by the file, never written
    // through: whoever planted it chooses no file of ours to overwrite.
    // Profiles hold the user's settings: private to their owner, whatever
    // mode the file had (the owner keeps the rights it had).
    mode_t mode = 0600;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        mode = st.st_mode & 0700;
        // A read-only file (as this subset marks one: no owner write bit) is
        // not replaced behind its back, whoever the caller is.
        if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    int error = 0;
    if (!jov::platform::WriteFileAtomically(path, content, mode, error)) {
        SetLastError(WriteError(error));
        return false;
    }
    return true;
}

// The lines [begin, end) of the first section of that name; nothing when
// the profile has none.
std::optional<std::pair<size_t, size_t>> FindSection(const Profile& profile, const std::string& section) {
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        if (profile.lines[i].kind != Line::kSection || !jov::text::EqualsNoCase(profile.lines[i].name, section)) continue;
        size_t end = i + 1;
        while (end < profile.lines.size() && profile.lines[end].kind != Line::kSection) ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const Profile& profile, std::pair<size_t, size_t> range, const std::string& key) {
    for (size_t i = range.first; i < range.second; ++i) {
        if (profile.lines[i].kind == Line::kKey && jov::text::EqualsNoCase(profile.lines[i].name, key)) return i;
    }
    return std::nullopt;
}

// What a read gives: one value, or a list (sections or keys).
struct ReadResult {
    bool isList = false;
    bool found = false;
    std::string value;
    std::vector<std::string> items;
};

ReadResult Read(const char* section, const char* key, const std::string& path) {
    ReadResult result;
    result.isList = section == nullptr || key == nullptr;
    Profile profile;
    {
        std::lock_guard<std::mutex> guard(ProfileLock());
        if (!Load(path, profile)) return result;
    }
    if (section == nullptr) {
        for (const Line& line : profile.lines) {
            if (line.kind == Line::kSection) result.items.push_back(line.name);
        }
        result.found = profile.exists;
        return result;
    }
    auto range = FindSection(profile, section);
    if (!range) return result;
    if (key == nullptr) {
        for (size_t i = range->first; i < range->second; ++i) {
            if (profile.lines[i].kind == Line::kKey) result.items.push_back(profile.lines[i].name);
        }
        result.found = true;
        return result;
    }
    if (auto at = FindKey(profile, *range, key)) {
        result.found = true;
        result.value = profile.lines[*at].value;
    }
    return result;
}

BOOL Write(const char* section, const char* key, const char* value, const std::string& path) {
    // The other processes' writers first: readers of this process, which
    // take only the mutex, need not wait for them.
    CrossProcessWriteLock crossProcess;
    std::lock_guard<std::mutex> guard(ProfileLock());
    Profile profile;
    if (!Load(path, profile)) return FALSE;
    auto range = FindSection(profile, section);
    auto& lines = profile.lines;
    if (key == nullptr || value == nullptr) {
        // Deleting what is not there changes nothing (and creates no file).
        if (!range) return TRUE;
        if (key == nullptr) {
            lines.erase(lines.begin() + static_cast<long>(range->first - 1), lines.begin() + static_cast<long>(range->second));
        } else {
            auto at = FindKey(profile, *range, key);
            if (!at) return TRUE;
            lines.erase(lines.begin() + static_cast<long>(*at));
        }
        return Save(path, profile);
    }
    Line entry = ParseLine(std::string(key) + "=" + value);
    entry.text = std::string(key) + "=" + value;
    entry.end = profile.newLineEnd;
    if (!range) {
        // As Windows: the new section follows the last line, no blank line between.
        Line header = ParseLine("[" + std::string(section) + "]");
        header.end = profile.newLineEnd;
        lines.push_back(header);
        lines.push_back(entry);
        return Save(path, profile);
    }
    if (auto at = FindKey(profile, *range, key)) {
        entry.end = lines[*at].end;
        lines[*at] = entry;
    } else {
        // After the section's last non-blank line, so a blank line that
        // separates it from the next section stays in place.
        size_t insert = range->second;
        while (insert > range->first && Trim(lines[insert - 1].text).empty()) --insert;
        lines.insert(lines.begin() + static_cast<long>(insert), entry);
    }
    return Save(path, profile);
}

// Copies `text` with a NUL into out[size]; cut to size - 1 when too long.
template <typename Char>
DWORD CopyValue(const std::basic_string<Char>& text, Char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    text.copy(out, n);
    out[n] = Char();
    return static_cast<DWORD>(n);
}

// NUL-separated items ending with a second NUL; a list that does not fit is
// cut and still double-terminated, returning size - 2.
template <typename Char>
DWORD CopyList(const std::vector<std::basic_string<Char>>& items, Char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    if (size == 1) {
        out[0] = Char();
        return 0;
    }
    std::basic_string<Char> block;
    for (const auto& item : items) {
        block += item;
        block.push_back(Char());
    }
    if (block.size() + 1 <= size) {
        block.copy(out, block.size());
        out[block.size()] = Char();
        if (block.empty()) out[1] = Char();
        // Every item's NUL counts, the closing one does not.
        return static_cast<DWORD>(block.size());
    }
    block.copy(out, size - 2);
    out[size - 2] = Char();
    out[size - 1] = Char();
    return size - 2;
}

std::string DefaultText(std::string text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    return text;
}

std::string PathOf(const char* utf8) { return jov::process::NativePath(jov::text::FromUtf8(utf8)); }

// A null pointer stays null through the conversion.
std::optional<std::string> Narrow(LPCWSTR text) {
    if (text == nullptr) return std::nullopt;
    return jov::text::ToUtf8(text);
}
const char* Ptr(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

UINT ParseInt(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = (c >= '0' && c <= '9')                  ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) break;
        value = (value * static_cast<unsigned>(base) + static_cast<unsigned>(digit)) & 0xFFFFFFFFull;
    }
    auto result = static_cast<UINT>(value);
    return negative ? 0u - result : result;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyValue(std::string(), returned, size);
    }
    ReadResult result = Read(section, key, PathOf(fileName));
    if (result.isList) {
        if (!result.found) SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyList(result.items, returned, size);
    }
    if (!result.found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyValue(DefaultText(defaultValue ? defaultValue : ""), returned, size);
    }
    SetLastError(ERROR_SUCCESS);
    return CopyValue(result.value, returned, size);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyValue(std::wstring(), returned, size);
    }
    auto sectionText = Narrow(section);
    auto keyText = Narrow(key);
    ReadResult result = Read(Ptr(sectionText), Ptr(keyText), jov::process::NativePath(fileName));
    if (result.isList) {
        std::vector<std::wstring> items;
        for (const auto& item : result.items) items.push_back(jov::text::FromUtf8(item));
        if (!result.found) SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyList(items, returned, size);
    }
    if (!result.found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        std::wstring fallback = defaultValue ? defaultValue : L"";
        while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t')) fallback.pop_back();
        return CopyValue(fallback, returned, size);
    }
    SetLastError(ERROR_SUCCESS);
    return CopyValue(jov::text::FromUtf8(result.value), returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (fileName == nullptr || section == nullptr || key == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(defaultValue);
    }
    ReadResult result = Read(section, key, PathOf(fileName));
    if (!result.found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return static_cast<UINT>(defaultValue);
    }
    SetLastError(ERROR_SUCCESS);
    return ParseInt(result.value);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    if (fileName == nullptr || section == nullptr || key == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(defaultValue);
    }
    auto file = Narrow(fileName);
    return GetPrivateProfileIntA(Narrow(section)->c_str(), Narrow(key)->c_str(), defaultValue, file->c_str());
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (section == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Write(section, key, value, PathOf(fileName));
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (section == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto keyText = Narrow(key);
    auto valueText = Narrow(value);
    return Write(Narrow(section)->c_str(), Ptr(keyText), Ptr(valueText), jov::process::NativePath(fileName));
}
