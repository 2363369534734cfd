// The registry: hives kept as text files in the state folder.
//
// A hive file holds one line per key ("K\t<path>") and per value
// ("V\t<path>\t<name>\t<type>\t<hex data>"), names as UTF-8 with '%', tab,
// CR and LF percent-escaped. Each call works on a fresh read of the file:
// reads under a shared flock of the hive's lock file, changes under an
// exclusive one, written to a temporary file and renamed over the hive.
#include "WinReg.h"

#include "AtomicFile.h"
#include "DesktopEntries.h"
#include "StateDir.h"
#include "Utf8Text.h"
#include "WinBase.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace jov::platform {

// Picks the state directory from the first source that is set and not empty: JOV_STATE_DIR exactly
// as given, then XDG_STATE_HOME plus "/jovgames", then the home directory plus
// "/.local/state/jovgames". An empty result means no source gave a path, and callers have to test
// for it; HiveFile then fails each Run with ERROR_CANTREAD.
std::string StateDir() {
    if (const char* dir = std::getenv("JOV_STATE_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/jovgames";
    std::string home;
    // HOME wins over the password database, which is only asked when HOME is unset or empty.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/.local/state/jovgames";
}

// Creates each missing level of the path from the top down, since mkdir makes one level at a time.
// For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b". Levels it creates are open to the
// owner only; existing ones keep their mode.
bool MakeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        // EEXIST counts as success so that repeated calls, and other processes creating the same
        // path at the same time, do no harm.
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = next + 1;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the end result is
    // checked to be a directory.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace jov::platform

namespace {

using jov::platform::WriteFileAtomically;
using jov::text::ToLowerAscii;
using jov::text::FromUtf8;
using jov::text::ToUtf8;

constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

// One registry value. The name keeps the caller's spelling, while lookups go through the folded
// name that is its map key in Key::values. The data is raw bytes, with no terminator added or
// removed for string types.
struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::wstring path;                      // as first created
    std::map<std::wstring, Value> values;   // by folded name
};

// Keys by folded path ("" is the hive's root, "a\\b" below it).
using Hive = std::map<std::wstring, Key>;

// The numbers are indexes into kHiveNames, so both lists must keep the same order.
enum HiveId { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2 };
const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// What a handle stands for. It holds a path and not a pointer to a Key, because the Hive objects
// live only for one HiveFile::Run. A handle whose key has been deleted therefore fails its next
// path lookup with ERROR_KEY_DELETED.
struct OpenKey {
    int hive;
    std::wstring path;   // folded
    // The rights asked for when the key was opened; the value functions and key creation test
    // their bit in it.
    REGSAM access;
};

struct KeyTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, OpenKey> keys;
    uintptr_t last = 0x10000;
};

// The table is allocated once and not destroyed at exit, so a static destructor that closes its
// keys can still use it.
KeyTable& Keys() {
    static auto* table = new KeyTable;
    return *table;
}

// Turns a handle into its hive and folded path. The predefined roots are answered without the
// table and carry full access. Other handles give a copy, so the table's mutex is not held during
// file work and another thread closing the handle meanwhile cannot pull the data away. An unknown
// or closed handle gives nullopt.
std::optional<OpenKey> Resolve(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return OpenKey{kClassesRoot, L"", KEY_ALL_ACCESS};
    if (key == HKEY_CURRENT_USER) return OpenKey{kCurrentUser, L"", KEY_ALL_ACCESS};
    if (key == HKEY_LOCAL_MACHINE) return OpenKey{kLocalMachine, L"", KEY_ALL_ACCESS};
    KeyTable& table = Keys();
    std::lock_guard lock(table.mutex);
    auto it = table.keys.find(reinterpret_cast<uintptr_t>(key));
    if (it == table.keys.end()) return std::nullopt;
    return it->second;
}

HKEY NewHandle(OpenKey open) {
    KeyTable& table = Keys();
    std::lock_guard lock(table.mutex);
    // Numbers go up in steps of 4 and are not given out again after a close, so a stale handle
    // does not reach a newer key. The first one is 0x10004.
    table.last += 4;
    table.keys.emplace(table.last, std::move(open));
    return reinterpret_cast<HKEY>(table.last);
}

// ---- text form of a hive ---------------------------------------------------

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            // Three characters and the terminator, as in "%09" for a tab.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape. A '%' without two hex digits after it makes the whole text invalid, which lets
// Parse drop the line instead of storing a half-decoded name.
std::optional<std::string> Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%09" passes with i = 0 and size 3, "%0" does not.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Keeps empty fields, so a line with n tabs gives n + 1 parts. Parse relies on this: a value with
// an empty name or no data still has its five parts.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

// Makes sure the key and every key above it exist.
Key& EnsureKey(Hive& hive, const std::wstring& path) {
    // The folded path is the identity of a key, so "Software" and "SOFTWARE" meet in one entry. A
    // key that already exists is returned with its first spelling untouched.
    std::wstring folded = ToLowerAscii(path);
    auto it = hive.find(folded);
    if (it != hive.end()) return it->second;
    size_t cut = path.rfind(L'\\');
    // Parents come first, one level per recursion: for "A\B\C" this makes sure of "A\B", which
    // needs "A", which needs the root "". The empty path ends the recursion. References into a
    // std::map stay valid while other entries are added.
    if (!folded.empty()) EnsureKey(hive, cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
    Key& key = hive[folded];
    key.path = path;
    return key;
}

Hive Parse(const std::string& content) {
    Hive hive;
    // The root is present even for an empty or new file, so a lookup through a predefined handle
    // finds its base key.
    EnsureKey(hive, L"");
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // A damaged line is skipped; the rest of the hive stays usable.
        std::vector<std::string> parts = SplitTabs(line);
        // Two fields are enough for the root as well: its line is "K", a tab and an empty path.
        if (parts.size() == 2 && parts[0] == "K") {
            if (auto path = Unescape(parts[1])) EnsureKey(hive, FromUtf8(*path));
        } else if (parts.size() == 5 && parts[0] == "V") {
            auto path = Unescape(parts[1]);
            auto name = Unescape(parts[2]);
            const std::string& hex = parts[4];
            // Data bytes are written as digit pairs, so an odd number of digits marks a damaged
            // line.
            if (!path || !name || hex.size() % 2 != 0) continue;
            Value value;
            value.name = FromUtf8(*name);
            // Text that does not start with a number reads as type 0.
            value.type = static_cast<DWORD>(std::strtoul(parts[3].c_str(), nullptr, 10));
            bool good = true;
            for (size_t i = 0; i < hex.size(); i += 2) {
                int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
                if (hi < 0 || lo < 0) {
                    good = false;
                    break;
                }
                value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
            if (!good) continue;
            // The key is only created once the whole line has proved good. A value line whose key
            // line was lost still brings its key back. If two lines name the same value in
            // different case, the later one wins.
            Key& key = EnsureKey(hive, FromUtf8(*path));
            key.values[ToLowerAscii(value.name)] = std::move(value);
        }
    }
    return hive;
}

std::string Serialise(const Hive& hive) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Map order puts a parent before its children, since its folded path is a prefix of theirs.
    // When the file is read back, each parent is thus created from its own line with its own
    // spelling, not from the spelling inside a child's path.
    for (const auto& [folded, key] : hive) {
        // An empty root needs no line because Parse creates it anyway. A root with values is
        // written, with an empty path.
        if (folded.empty() && key.values.empty()) continue;
        std::string path = Escape(ToUtf8(key.path));
        out += "K\t" + path + "\n";
        for (const auto& [_, value] : key.values) {
            out += "V\t" + path + "\t" + Escape(ToUtf8(value.name)) + "\t" + std::to_string(value.type) + "\t";
            for (BYTE b : value.data) {
                // High digit first, as Parse expects: the byte 0x4a becomes "4a".
                out.push_back(digits[b >> 4]);
                out.push_back(digits[b & 15]);
            }
            out += "\n";
        }
    }
    return out;
}

// ---- values the system provides ----------------------------------------------

// The machine's GUID, as Windows keeps it under
// HKLM\SOFTWARE\Microsoft\Cryptography "MachineGuid": here it is the
// systemd machine id (32 hex digits) written in GUID form. Empty when the
// machine has none.
std::wstring MachineGuidText() {
    std::string id;
    int fd = ::open("/etc/machine-id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    ssize_t n;
    // A read interrupted by a signal is repeated; end of file or another error ends the loop.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) id.append(buf, static_cast<size_t>(n));
        // A valid id has 32 digits, so there is no point in reading on; the length test below
        // rejects what was collected.
        if (id.size() > 64) break;
    }
    ::close(fd);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
    // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12, which with four dashes gives 36
    // characters.
    std::string guid = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                       id.substr(16, 4) + "-" + id.substr(20);
    // Widening character by character is enough because only hex digits and dashes are left.
    return std::wstring(guid.begin(), guid.end());
}

// Adds the machine GUID to the machine hive unless the store already holds
// one, so the value reads as it does on a Windows machine.
void AddSystemValues(Hive& hive) {
    // Read once per process; later calls reuse the text, and also an empty result.
    static const std::wstring guid = MachineGuidText();
    if (guid.empty()) return;
    // This runs after each parse of the machine hive, for reads too, so the value is visible
    // before anything was ever written. The next change to the hive stores it along with the rest.
    Key& key = EnsureKey(hive, L"SOFTWARE\\Microsoft\\Cryptography");
    std::wstring name = L"MachineGuid";
    if (key.values.count(ToLowerAscii(name))) return;
    Value value;
    value.name = name;
    value.type = REG_SZ;
    // String data is kept as the wide characters callers pass, terminator included.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(guid.c_str());
    // The length counts bytes, not characters: 37 wide characters with the terminator, or 148
    // bytes where wchar_t has 4.
    value.data.assign(bytes, bytes + (guid.size() + 1) * sizeof(wchar_t));
    key.values[ToLowerAscii(name)] = std::move(value);
}

// ---- what the desktop sees of a hive ----------------------------------------

// The entries of a hive that start programs from outside the suite: URL
// schemes (HKEY_CLASSES_ROOT\<scheme> with "URL Protocol" and a
// shell\open\command) and the user's Run values. The desktop is told of
// each change (DesktopEntries.h).
struct Launchers {
    struct Scheme {
        std::wstring scheme;
        std::wstring name;
        std::wstring command;
        // Lets TellTheDesktop skip a scheme whose spelling, display name and command are all
        // unchanged.
        bool operator==(const Scheme&) const = default;
    };
    std::map<std::wstring, Scheme> schemes;         // by folded scheme
    std::map<std::wstring, std::wstring> runs;      // value name -> command
};

// Written in folded form because it is looked up directly among the folded paths of a Hive.
constexpr const wchar_t* kUserRunKey = L"software\\microsoft\\windows\\currentversion\\run";

// A string value's text (the wide characters as stored, up to the first NUL).
std::optional<std::wstring> StringOf(const Key& key, const std::wstring& foldedName) {
    auto it = key.values.find(foldedName);
    if (it == key.values.end() || (it->second.type != REG_SZ && it->second.type != REG_EXPAND_SZ)) return std::nullopt;
    const std::vector<BYTE>& data = it->second.data;
    // Only whole characters count: with a 4-byte wchar_t, 10 bytes of data give 2 characters and
    // the last 2 bytes are ignored.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    // Stored data need not contain a terminator; the string's own one then stops wcslen at the
    // end.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// Works out the launchers from the hive alone, so the same function serves for the state before
// and after a change. The machine hive yields none.
Launchers LaunchersOf(int hiveId, const Hive& hive) {
    Launchers out;
    if (hiveId == kClassesRoot) {
        for (const auto& [folded, key] : hive) {
            // Schemes are top-level keys, hence no backslash in the path. The "URL Protocol" value
            // only has to exist; its type and text do not matter.
            if (folded.empty() || folded.find(L'\\') != std::wstring::npos || !key.values.count(L"url protocol")) continue;
            auto command = hive.find(folded + L"\\shell\\open\\command");
            std::optional<std::wstring> text = command == hive.end() ? std::nullopt : StringOf(command->second, L"");
            // A scheme without a command cannot be started, so it counts as absent. Emptying the
            // command therefore withdraws the handler just as deleting the key does.
            if (!text || text->empty()) continue;
            out.schemes[folded] = {key.path, StringOf(key, L"").value_or(L""), *text};
        }
    } else if (hiveId == kCurrentUser) {
        if (auto run = hive.find(kUserRunKey); run != hive.end()) {
            for (const auto& [folded, value] : run->second.values) {
                if (auto text = StringOf(run->second, folded); text && !text->empty()) out.runs[value.name] = *text;
            }
        }
    }
    return out;
}

// Compares the two states and passes on only the differences, so a write elsewhere in the hive
// leaves the desktop's entries alone. Entries that are gone are withdrawn, then new or altered
// ones are published, schemes first and Run values after them.
void TellTheDesktop(const Launchers& before, const Launchers& after) {
    namespace desktop = jov::platform::desktop;
    for (const auto& [folded, scheme] : before.schemes) {
        if (!after.schemes.count(folded)) desktop::WithdrawSchemeHandler(scheme.scheme);
    }
    for (const auto& [folded, scheme] : after.schemes) {
        auto old = before.schemes.find(folded);
        if (old == before.schemes.end() || !(old->second == scheme)) {
            desktop::PublishSchemeHandler(scheme.scheme, scheme.name, scheme.command);
        }
    }
    for (const auto& [name, command] : before.runs) {
        // Run entries are compared by their exact names. A name set again in different case is
        // thus withdrawn under the old spelling and published under the new one.
        if (!after.runs.count(name)) desktop::WithdrawAutostart(name);
    }
    for (const auto& [name, command] : after.runs) {
        auto old = before.runs.find(name);
        if (old == before.runs.end() || old->second != command) desktop::PublishAutostart(name, command);
    }
}

// ---- locked access to a hive file --------------------------------------------

class HiveFile {
public:
    explicit HiveFile(int hive) : hive_(hive) {
        std::string root = jov::platform::StateDir();
        // Without a state directory dir_ stays empty, which Run takes as its sign to fail.
        if (root.empty()) return;
        dir_ = root + "/registry";
        file_ = dir_ + "/" + kHiveNames[hive] + ".hive";
    }

    // Runs `work` on the current hive under the lock; when `write` is set and
    // `work` reports a change, stores the hive before the lock is dropped.
    LSTATUS Run(bool write, const std::function<LSTATUS(Hive&, bool& changed)>& work) {
        // The directory is needed for reads too, because the lock file is created in it.
        if (dir_.empty() || !jov::platform::MakeDirs(dir_)) return ERROR_CANTREAD;
        // The lock has a file of its own because each store renames a new file over the hive. A
        // lock on the hive itself would stay with the replaced file, and the next opener would
        // lock a different one.
        std::string lockPath = file_ + ".lock";
        int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return ERROR_CANTREAD;
        // Each Run opens the lock file anew, and flock locks belong to the open file, so threads
        // of one process exclude each other just as processes do. It also means that `work` must
        // not start a writing Run on the same hive: that would wait for the lock its own caller
        // holds.
        while (::flock(lockFd, write ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                ::close(lockFd);
                return ERROR_CANTREAD;
            }
        }
        LSTATUS status = ERROR_SUCCESS;
        std::string content;
        if (!ReadAll(content)) {
            status = ERROR_CANTREAD;
        } else {
            Hive hive = Parse(content);
            // Done before `work`, so that queries and enumerations see the value like a stored
            // one.
            if (hive_ == kLocalMachine) AddSystemValues(hive);
            const bool seenByDesktop = write && hive_ != kLocalMachine;
            // Taken before `work` runs, since `work` edits the hive in place and the old state
            // would be lost.
            const Launchers before = seenByDesktop ? LaunchersOf(hive_, hive) : Launchers{};
            bool changed = false;
            status = work(hive, changed);
            // A failing `work` stores nothing, even if it has already edited the hive; its edits
            // disappear with the local copy.
            if (status == ERROR_SUCCESS && write && changed) {
                // If storing fails, the desktop is not told, so it keeps matching the hive that is
                // still on disk.
                if (!WriteAll(Serialise(hive))) {
                    status = ERROR_CANTWRITE;
                } else if (seenByDesktop) {
                    // Under the hive's lock: the desktop sees the changes in
                    // the order the hive got them.
                    TellTheDesktop(before, LaunchersOf(hive_, hive));
                }
            }
        }
        ::close(lockFd);  // drops the lock
        return status;
    }

private:
    bool ReadAll(std::string& content) const {
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        // A hive that was never written is an empty one. Other errors must fail: treating an
        // unreadable file as empty would let the next write replace its contents.
        if (fd < 0) return errno == ENOENT;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                return false;
            }
            if (n == 0) break;
            content.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        return true;
    }

    bool WriteAll(const std::string& content) const {
        int error = 0;
        return WriteFileAtomically(file_, content, 0600, error);
    }

    int hive_;
    std::string dir_;
    std::string file_;
};

// Joins an open key's path and a subkey given by the caller. Empty parts
// (doubled or trailing backslashes) are dropped; a part longer than a key
// name may be is refused.
std::optional<std::wstring> JoinPath(const std::wstring& base, LPCWSTR subKey) {
    std::wstring out = base;
    // A null subkey means the open key itself, as an empty one does.
    if (subKey == nullptr) return out;
    std::wstring sub(subKey);
    size_t start = 0;
    while (start <= sub.size()) {
        size_t end = sub.find(L'\\', start);
        if (end == std::wstring::npos) end = sub.size();
        std::wstring part = sub.substr(start, end - start);
        if (part.size() > kMaxKeyNameChars) return std::nullopt;
        // The separator is left out at the root, so paths never begin with a backslash. With base
        // "software", the subkey "\Foo\\Bar\" gives "software\Foo\Bar".
        if (!part.empty()) out += (out.empty() ? L"" : L"\\") + part;
        start = end + 1;
    }
    return out;
}

bool HasSubkeys(const Hive& hive, const std::wstring& folded) {
    std::wstring prefix = folded.empty() ? L"" : folded + L"\\";
    auto it = hive.upper_bound(folded);
    return it != hive.end() && it->first.compare(0, prefix.size(), prefix) == 0 &&
           it->first.size() > prefix.size();
}

// The direct subkeys of a key, by folded path, in folded-name order.
std::vector<const Key*> Subkeys(const Hive& hive, const std::wstring& folded) {
    std::vector<const Key*> out;
    std::wstring prefix = folded.empty() ? L"" : folded + L"\\";
    // With the backslash in the prefix, all keys below this one stand side by side in the map, so
    // the scan can stop at the first that does not match. For the root the prefix is empty and the
    // root itself is the entry skipped by its size.
    for (auto it = hive.lower_bound(prefix); it != hive.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        if (it->first.size() == prefix.size()) continue;
        // A further backslash marks a deeper level: below "a", "a\b" is listed and "a\b\c" is not.
        if (it->first.find(L'\\', prefix.size()) == std::wstring::npos) out.push_back(&it->second);
    }
    return out;
}

std::wstring LastPart(const std::wstring& path) {
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Null and an empty name both mean the key's default value, which is stored under the empty
// string.
std::wstring ValueKey(LPCWSTR valueName) { return valueName ? ToLowerAscii(valueName) : std::wstring(); }

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    auto path = JoinPath(base->path, subKey);
    if (!path) return ERROR_INVALID_PARAMETER;
    bool created = false;
    std::wstring folded;
    // Looking and creating happen under one exclusive lock, so of two callers racing for the same
    // new key exactly one is told that it created it. The lock is exclusive even when the key
    // turns out to exist.
    LSTATUS status = HiveFile(base->hive).Run(true, [&](Hive& hive, bool& changed) -> LSTATUS {
        if (!hive.count(base->path)) return ERROR_KEY_DELETED;
        if (hive.count(ToLowerAscii(*path))) return ERROR_SUCCESS;
        // Checked only when something has to be created; opening an existing key this way needs no
        // right on the base handle.
        if (!(base->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        // Keep the case of existing parents, add the new parts as given.
        EnsureKey(hive, *path);
        created = changed = true;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(OpenKey{base->hive, ToLowerAscii(*path), desired});
    // For "A\B" the first call reports a new key and a second one an existing key. Missing parents
    // are created without being reported.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    return RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           result, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    auto path = JoinPath(base->path, subKey);
    if (!path) return ERROR_INVALID_PARAMETER;
    std::wstring folded = ToLowerAscii(*path);
    LSTATUS status = HiveFile(base->hive).Run(false, [&](Hive& hive, bool&) -> LSTATUS {
        // Tells a base key that has been deleted since it was opened from a subkey that does not
        // exist.
        if (!hive.count(base->path)) return ERROR_KEY_DELETED;
        return hive.count(folded) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(OpenKey{base->hive, folded, desired});
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    KeyTable& table = Keys();
    std::lock_guard lock(table.mutex);
    // A second close of the same handle finds nothing and reports ERROR_INVALID_HANDLE. Closing a
    // predefined root is accepted and has no effect.
    return table.keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
    auto open = Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Null data with a length of 0 is allowed and stores an empty value.
    if (data == nullptr && dataBytes != 0) return ERROR_INVALID_PARAMETER;
    if (valueName && std::wcslen(valueName) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    return HiveFile(open->hive).Run(true, [&](Hive& hive, bool& changed) -> LSTATUS {
        auto it = hive.find(open->path);
        if (it == hive.end()) return ERROR_KEY_DELETED;
        Value value;
        value.name = valueName ? valueName : L"";
        value.type = type;
        value.data.assign(data, data + dataBytes);
        // Replaces the whole value, including type and spelling of the name. Setting identical
        // data still counts as a change and rewrites the file.
        it->second.values[ValueKey(valueName)] = std::move(value);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    auto open = Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (data != nullptr && dataBytes == nullptr) return ERROR_INVALID_PARAMETER;
    return HiveFile(open->hive).Run(false, [&](Hive& hive, bool&) -> LSTATUS {
        auto it = hive.find(open->path);
        if (it == hive.end()) return ERROR_KEY_DELETED;
        auto value = it->second.values.find(ValueKey(valueName));
        if (value == it->second.values.end()) return ERROR_FILE_NOT_FOUND;
        // The type is set before the buffer is looked at, so it is also valid after
        // ERROR_MORE_DATA or when only the type is asked for.
        if (type) *type = value->second.type;
        DWORD size = static_cast<DWORD>(value->second.data.size());
        if (dataBytes == nullptr) return ERROR_SUCCESS;
        if (data == nullptr) {
            *dataBytes = size;
            return ERROR_SUCCESS;
        }
        // Nothing is copied in part. For a 12-byte value and an 8-byte buffer the caller gets
        // ERROR_MORE_DATA and 12 as the size to come back with.
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, value->second.data.data(), size);
        *dataBytes = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    auto open = Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return HiveFile(open->hive).Run(true, [&](Hive& hive, bool& changed) -> LSTATUS {
        auto it = hive.find(open->path);
        if (it == hive.end()) return ERROR_KEY_DELETED;
        // A missing value leaves `changed` unset, so the file is not rewritten.
        if (!it->second.values.erase(ValueKey(valueName))) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Shared by RegDeleteKeyW and RegDeleteTreeW. Only the tree form accepts a null subkey, which then
// means the contents of the open key.
LSTATUS DeleteKey(HKEY key, LPCWSTR subKey, bool tree) {
    auto base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    if (!tree && (subKey == nullptr)) return ERROR_INVALID_PARAMETER;
    auto path = JoinPath(base->path, subKey);
    if (!path) return ERROR_INVALID_PARAMETER;
    std::wstring folded = ToLowerAscii(*path);
    return HiveFile(base->hive).Run(true, [&](Hive& hive, bool& changed) -> LSTATUS {
        if (!hive.count(base->path)) return ERROR_KEY_DELETED;
        auto it = hive.find(folded);
        if (it == hive.end()) return ERROR_FILE_NOT_FOUND;
        std::wstring prefix = folded.empty() ? L"" : folded + L"\\";
        if (!tree) {
            if (folded.empty() || HasSubkeys(hive, folded)) return ERROR_ACCESS_DENIED;
            hive.erase(it);
        } else {
            // Everything below the key goes; the key itself too unless it is
            // the caller's own key (no subkey), which stays without values.
            for (auto sub = hive.lower_bound(prefix); sub != hive.end() &&
                                                      sub->first.compare(0, prefix.size(), prefix) == 0;) {
                // Only the root can be as long as its own empty prefix; it is stepped over because
                // a hive keeps its root.
                if (sub->first.size() == prefix.size()) {
                    ++sub;
                    continue;
                }
                // erase returns the next entry, which keeps the loop valid while it removes.
                sub = hive.erase(sub);
            }
            // An empty subkey leads here as well as a null one, since JoinPath returns the base
            // path for both. The caller's handle stays usable because its path still exists.
            if (folded == base->path) {
                hive[folded].values.clear();
            } else {
                hive.erase(folded);
            }
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, false); }
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass,
                      LPDWORD classChars, FILETIME* lastWrite) {
    auto open = Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    return HiveFile(open->hive).Run(false, [&](Hive& hive, bool&) -> LSTATUS {
        if (!hive.count(open->path)) return ERROR_KEY_DELETED;
        std::vector<const Key*> subkeys = Subkeys(hive, open->path);
        // The index counts in folded-name order on a fresh read, so adding or deleting keys
        // between two calls shifts the positions. A caller that deletes while enumerating should
        // keep asking for index 0 or go from the end.
        if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
        std::wstring found = LastPart(subkeys[index]->path);
        // On input nameChars is the buffer size with room for the terminator, on output the length
        // without it: "Run" needs 4 and reports 3. It is left unchanged when the buffer is too
        // small.
        if (found.size() + 1 > *nameChars) return ERROR_MORE_DATA;
        found.copy(name, found.size());
        name[found.size()] = L'\0';
        *nameChars = static_cast<DWORD>(found.size());
        if (keyClass && classChars && *classChars) keyClass[0] = L'\0';
        // Class and write time are not stored, so they are reported as empty and zero.
        if (classChars) *classChars = 0;
        if (lastWrite) *lastWrite = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes) {
    auto open = Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (name == nullptr || nameChars == nullptr || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    return HiveFile(open->hive).Run(false, [&](Hive& hive, bool&) -> LSTATUS {
        auto it = hive.find(open->path);
        if (it == hive.end()) return ERROR_KEY_DELETED;
        if (index >= it->second.values.size()) return ERROR_NO_MORE_ITEMS;
        auto value = std::next(it->second.values.begin(), index);
        const Value& v = value->second;
        // The name is checked first; if it does not fit, none of the outputs has been touched.
        if (v.name.size() + 1 > *nameChars) return ERROR_MORE_DATA;
        v.name.copy(name, v.name.size());
        name[v.name.size()] = L'\0';
        *nameChars = static_cast<DWORD>(v.name.size());
        if (type) *type = v.type;
        if (dataBytes) {
            DWORD size = static_cast<DWORD>(v.data.size());
            // By now the name, its length and the type are already written. A caller that retries
            // with a larger data buffer must first set nameChars back to its buffer size, or the
            // shorter length fails the name check.
            if (data && *dataBytes < size) {
                *dataBytes = size;
                return ERROR_MORE_DATA;
            }
            if (data && size) std::memcpy(data, v.data.data(), size);
            *dataBytes = size;
        }
        return ERROR_SUCCESS;
    });
}
