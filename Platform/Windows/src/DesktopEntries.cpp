/*
 * Turns Windows command lines and registry names into desktop entry files, and edits the user's
 * mimeapps.list to match. A command line goes through LaunchOf into a Launch, is placed in an
 * Entry, and EntryText renders it with two layers of escaping; ReadLinkEntry undoes both for
 * links. Scheme and autostart entries carry the registry name they stand for, and removal checks
 * that mark first. Nothing is held in memory between calls: what a withdrawal needs, such as the
 * default handler to restore, comes from the entry on disk, so it must be read before that file is
 * overwritten or removed.
 */
#include "DesktopEntries.h"

#include "AtomicFile.h"
#include "NoCase.h"
#include "PlatformNoticeRaise.h"
#include "Processes.h"
#include "StateDir.h"
#include "Utf8Text.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace jov::platform::desktop {

namespace {

using jov::text::ToUtf8;

// This group is the one in .desktop files; the two after it are groups of mimeapps.list.
constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kDefaultsGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";
// Our entries carry the registry entry they stand for.
constexpr const char* kOriginKey = "X-JOV-Registry";
// A scheme handler's entry keeps the user's own default handler it took the
// place of, to put it back when the scheme goes.
constexpr const char* kReplacedKey = "X-JOV-Replaced-Default";

// An empty HOME counts as unset and falls back to the user database. The result may be empty,
// which XdgFolder passes on as an empty path.
std::string Home() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// A value of a desktop entry key: backslash, newline, tab and CR escaped,
// and a leading blank.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == ' ' && i == 0) out += "\\s";
        else out.push_back(c);
    }
    return out;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside the quotes; '%' doubled (field
// codes). The result still needs EntryValue.
std::string ExecArgument(const std::string& arg) {
    static const char* reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string doubled;
    for (char c : arg) {
        doubled.push_back(c);
        if (c == '%') doubled.push_back('%');
    }
    // An empty argument has no reserved character but still goes on to be quoted, as "" on the
    // line; written bare it would vanish and shift the arguments after it. A '%' alone forces no
    // quotes: "50%" gives 50%%.
    if (!arg.empty() && doubled.find_first_of(reserved) == std::string::npos) return doubled;
    std::string out = "\"";
    for (char c : doubled) {
        // This is the first of two escape layers. The argument a $b becomes "a \$b" here, and
        // EntryValue then doubles the backslash, so the file holds "a \\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// "X.exe" names our "X" where only that exists.
std::string ProgramFile(const std::wstring& program) {
    std::string target = jov::process::NativePath(program);
    struct stat st {};
    // The name is changed only when the .exe file is missing and the bare one exists:
    // "/opt/Game.exe" becomes "/opt/Game". When neither exists the .exe name is kept.
    if (::stat(target.c_str(), &st) != 0 && target.size() > 4 && jov::text::EndsWithNoCase(target, ".exe")) {
        std::string bare = target.substr(0, target.size() - 4);
        if (::stat(bare.c_str(), &st) == 0) target = bare;
    }
    return target;
}

// A file name of our own for a registry name: letters, digits, '-', '_'
// and '.' stay, anything else becomes '_'.
std::string FileNamePart(const std::wstring& name) {
    // The mapping cannot be reversed ("a b" and "a_b" both give "a_b"), so the file name alone
    // does not prove which registry entry a file belongs to; the origin key inside it does.
    std::string out;
    for (wchar_t c : name) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'-' || c == L'_' || c == L'.';
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    return out;
}

// A scheme as the MIME type names it: RFC 3986 characters, in lower case.
std::optional<std::string> SchemeName(const std::wstring& scheme) {
    if (scheme.empty()) return std::nullopt;
    std::string out;
    for (wchar_t c : scheme) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'+' || c == L'-' || c == L'.';
        // One character outside the set rejects the whole scheme instead of being replaced as in
        // FileNamePart, since a changed scheme would be a different scheme. "MyApp" gives "myapp";
        // "my app" gives nothing.
        if (!plain) return std::nullopt;
        out.push_back(static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c));
    }
    return out;
}

std::string ApplicationsFolder() {
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    // An empty folder stays empty, so callers can test for it and never end up with
    // "/applications" at the root of the file system.
    return data.empty() ? data : data + "/applications";
}

std::string AutostartFolder() {
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config + "/autostart";
}

std::string MimeAppsFile() {
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config + "/mimeapps.list";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool WriteFile(const std::string& path, const std::string& text, mode_t mode, const char* what) {
    int error = 0;
    if (!MakeDirs(FolderOf(path)) || !WriteFileAtomically(path, text, mode, error)) {
        // When the folders cannot be made the write is not tried and `error` is still 0, so errno
        // supplies the reason instead. `what` is the noun shown to the user in the notice.
        RaiseNotice(std::string("The desktop's ") + what + " \"" + path + "\" could not be written: " +
                    std::strerror(error ? error : errno));
        return false;
    }
    return true;
}

// The value of `key` in an entry of ours (one that carries `origin`);
// nothing when the file is not ours or has no such key.
std::optional<std::string> OurEntryValue(const std::string& path, const std::string& origin, const char* key) {
    struct stat st {};
    // lstat rather than stat: a symbolic link at this path is not taken for our file, even when it
    // points to an entry that carries the mark.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    gchar* mark = g_key_file_get_string(file.get(), kEntryGroup, kOriginKey, nullptr);
    // The whole origin must match, so an entry written for another registry name that maps to the
    // same file name is not treated as this one's.
    const bool ours = mark != nullptr && origin == mark;
    g_free(mark);
    if (!ours) return std::nullopt;
    gchar* value = g_key_file_get_string(file.get(), kEntryGroup, key, nullptr);
    if (value == nullptr) return std::nullopt;
    std::string out = value;
    g_free(value);
    return out;
}

// Removes a file of ours: only one that carries `origin` (a file of that
// name the user or another program made stays).
void RemoveOurs(const std::string& path, const std::string& origin) {
    // Asking for the origin key itself makes the lookup a plain ownership test: it has a value
    // exactly when the file is a readable entry with this origin. An empty path fails the test
    // too, so nothing is removed.
    if (OurEntryValue(path, origin, kOriginKey)) ::unlink(path.c_str());
}

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// The user's mimeapps.list, read to be changed; nothing when it exists and
// cannot be read (it is the user's file: never replaced then).
std::optional<KeyFile> LoadMimeApps(const std::string& path, mode_t& mode) {
    KeyFile file(g_key_file_new(), &g_key_file_free);
    mode = 0644;
    struct stat st {};
    // A list that does not exist yet yields an empty key file with mode 0644, so that the first
    // publish can create it. Any other stat failure yields nothing, and the caller must then leave
    // the file alone.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::optional<KeyFile>(std::move(file)) : std::nullopt;
    // The user's permission bits are handed back to be used when saving, so a list kept at 0600 is
    // not widened to the default 0644.
    mode = st.st_mode & 07777;
    GError* error = nullptr;
    // Without these flags the parser would drop the user's comments and translated keys, and
    // saving would then erase them from the file.
    if (!g_key_file_load_from_file(file.get(), path.c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   &error)) {
        RaiseNotice("The desktop's associations \"" + path + "\" cannot be read (" +
                    (error ? error->message : "unknown error") + "): left as they are");
        if (error) g_error_free(error);
        return std::nullopt;
    }
    return file;
}

// Writes the whole key file back, so `file` must come from LoadMimeApps; one built from scratch
// would wipe the user's other associations.
bool SaveMimeApps(const std::string& path, GKeyFile* file, mode_t mode) {
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    const bool saved = data != nullptr && WriteFile(path, std::string(data, length), mode, "associations");
    g_free(data);
    return saved;
}

// A missing key gives an empty list, and empty items are skipped, so callers can look only at real
// ids.
std::vector<std::string> ListOf(GKeyFile* file, const char* group, const char* key) {
    std::vector<std::string> out;
    gsize count = 0;
    if (gchar** items = g_key_file_get_string_list(file, group, key, &count, nullptr)) {
        for (gsize i = 0; i < count; ++i) {
            if (items[i][0] != '\0') out.emplace_back(items[i]);
        }
        g_strfreev(items);
    }
    return out;
}

void SetList(GKeyFile* file, const char* group, const char* key, const std::vector<std::string>& items) {
    // An empty list removes the key instead of leaving one with no value behind. The result is
    // ignored, as a key already absent is just as good.
    if (items.empty()) {
        g_key_file_remove_key(file, group, key, nullptr);
        return;
    }
    std::vector<const gchar*> pointers;
    // The pointers borrow from `items` and are only needed during the call below, because GLib
    // stores its own copy.
    for (const std::string& item : items) pointers.push_back(item.c_str());
    g_key_file_set_string_list(file, group, key, pointers.data(), pointers.size());
}

// The same text is written by the publisher and compared by the withdrawal. Changing its form
// would leave entries already on disk unrecognised, and they would no longer be removed.
std::string SchemeOrigin(const std::wstring& scheme) { return "HKEY_CLASSES_ROOT\\" + ToUtf8(scheme); }

std::string RunOrigin(const std::wstring& valueName) {
    return "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\" + ToUtf8(valueName);
}

}  // namespace

std::string XdgFolder(const char* variable, const char* belowHome) {
    std::string path;
    // A relative value is ignored and the home folder used instead. Trailing slashes are cut so
    // that callers can append "/name": "/data/" gives "/data", while a lone "/" stays.
    if (const char* value = std::getenv(variable); value && *value == '/') {
        path = value;
    } else if (const std::string home = Home(); !home.empty()) {
        path = home + "/" + belowHome;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<Launch> LaunchOf(const std::wstring& commandLine) {
    auto parts = jov::process::SplitCommandLine(commandLine, true);
    // An empty program token is refused along with a failed split, because an entry without a
    // program could not be started.
    if (!parts || parts->empty() || parts->front().empty()) return std::nullopt;
    Launch launch;
    launch.program = ProgramFile(parts->front());
    for (size_t i = 1; i < parts->size(); ++i) launch.args.push_back(ToUtf8((*parts)[i]));
    return launch;
}

// The program arrives separately and is never split, so a path with blanks needs no quotes. Every
// token of `arguments` is therefore an argument, the first included.
std::optional<Launch> LaunchOf(const std::wstring& program, const std::wstring& arguments) {
    auto args = jov::process::SplitCommandLine(arguments, false);
    if (program.empty() || !args) return std::nullopt;
    Launch launch;
    launch.program = ProgramFile(program);
    for (const std::wstring& arg : *args) launch.args.push_back(ToUtf8(arg));
    return launch;
}

std::string EntryText(const Entry& entry) {
    std::string exec = ExecArgument(entry.launch.program);
    for (const std::string& arg : entry.launch.args) {
        // The field code goes in raw, because ExecArgument would double its '%' and the desktop
        // would pass the literal text "%u". Only an argument that is exactly "%1" is replaced;
        // without an address field it is kept literally, as "%%1".
        exec += " " + (arg == "%1" && !entry.addressField.empty() ? entry.addressField : ExecArgument(arg));
    }
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EntryValue(entry.name) + "\n";
    // The second escape layer, over the finished line. It must come after ExecArgument, since the
    // reader undoes the string escapes before it splits the words.
    text += "Exec=" + EntryValue(exec) + "\n";
    if (!entry.workingDir.empty()) text += "Path=" + EntryValue(entry.workingDir) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + EntryValue(entry.icon) + "\n";
    // A comment that only repeats the name says nothing (the desktop's
    // validator warns of it).
    if (!entry.comment.empty() && entry.comment != entry.name) text += "Comment=" + EntryValue(entry.comment) + "\n";
    text += "Terminal=false\n";
    // Only the values are escaped here; the keys are written as given and must already be valid
    // key names.
    for (const auto& [key, value] : entry.extra) text += key + "=" + EntryValue(value) + "\n";
    return text;
}

namespace {

// The words of an Exec value (its string escapes already undone): blanks
// separate them, double quotes group with '"', '`', '$' and '\' escaped by
// a backslash inside, and "%%" is a '%'. Nothing for an unclosed quote.
std::optional<std::vector<std::string>> ExecWords(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    // `inWord` is kept apart from `word` being empty so that "" still counts as an argument.
    // Quotes may also open inside a word: a"b c"d reads as the single word ab cd.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                word.push_back(exec[++i]);
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                word.push_back(exec[++i]);
            } else {
                word.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            // The string may have just been moved from, and clearing it puts it back into a known
            // empty state for the next word.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            word.push_back(exec[++i]);
        } else {
            word.push_back(c);
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(std::move(word));
    return words;
}

// A missing key reads as an empty string, so callers that must tell the two apart check with
// g_key_file_has_key first.
std::string EntryString(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, kEntryGroup, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

}  // namespace

std::optional<Entry> ReadLinkEntry(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    KeyFile file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_key(file.get(), kEntryGroup, "X-JOV-ShowCmd", nullptr)) {
        return std::nullopt;
    }
    // GLib has already undone the outer string escapes when it returns the value, so ExecWords
    // sees just the quoting that ExecArgument added.
    const auto words = ExecWords(EntryString(file.get(), "Exec"));
    if (!words || words->empty()) return std::nullopt;
    Entry entry;
    entry.launch.program = words->front();
    entry.launch.args.assign(words->begin() + 1, words->end());
    entry.name = EntryString(file.get(), "Name");
    entry.workingDir = EntryString(file.get(), "Path");
    entry.icon = EntryString(file.get(), "Icon");
    // A comment left out because it repeated the name.
    entry.comment = g_key_file_has_key(file.get(), kEntryGroup, "Comment", nullptr) ? EntryString(file.get(), "Comment")
                                                                                     : entry.name;
    // These two are the only further keys carried over, in this order and only when present;
    // anything else in the file is lost if the entry is written again.
    for (const char* key : {"X-JOV-Hotkey", "X-JOV-ShowCmd"}) {
        if (g_key_file_has_key(file.get(), kEntryGroup, key, nullptr))
            entry.extra.emplace_back(key, EntryString(file.get(), key));
    }
    return entry;
}

std::string LinkFile(const std::string& file) {
    // A file named just ".lnk" has no name in front of the suffix and is left as it is. "Game.LNK"
    // becomes "Game.desktop".
    if (file.size() > 4 && jov::text::EndsWithNoCase(file, ".lnk")) {
        return file.substr(0, file.size() - 4) + ".desktop";
    }
    return file;
}

std::string SchemeHandlerFile(const std::wstring& scheme) {
    const std::string folder = ApplicationsFolder();
    // The file name keeps the letter case and turns '+' into '_', unlike the MIME type: "A+b" is
    // stored as "jovgames-url-A_b.desktop" but registered for "x-scheme-handler/a+b".
    return folder.empty() ? folder : folder + "/jovgames-url-" + FileNamePart(scheme) + ".desktop";
}

std::string AutostartFile(const std::wstring& valueName) {
    const std::string folder = AutostartFolder();
    return folder.empty() ? folder : folder + "/jovgames-run-" + FileNamePart(valueName) + ".desktop";
}

bool PublishSchemeHandler(const std::wstring& scheme, const std::wstring& name, const std::wstring& command) {
    const auto mimeScheme = SchemeName(scheme);
    const auto launch = LaunchOf(command);
    const std::string path = SchemeHandlerFile(scheme);
    const std::string mimeApps = MimeAppsFile();
    if (!mimeScheme || !launch || path.empty() || mimeApps.empty()) {
        RaiseNotice("The URL scheme \"" + ToUtf8(scheme) + "\" cannot be given to the desktop");
        return false;
    }
    const std::string mimeType = "x-scheme-handler/" + *mimeScheme;
    const std::string id = BaseName(path);
    mode_t mode = 0644;
    // The associations are loaded before the entry is written because the entry has to record the
    // default handler it displaces.
    auto associations = LoadMimeApps(mimeApps, mode);
    // The user's own default handler gives way to ours while the scheme is
    // registered, and is put back when it goes (WithdrawSchemeHandler).
    std::optional<std::string> replaced;
    if (associations) {
        if (gchar* current = g_key_file_get_string(associations->get(), kDefaultsGroup, mimeType.c_str(), nullptr)) {
            if (id != current && *current != '\0') {
                replaced = current;
                RaiseNotice("The default handler of " + mimeType + " was \"" + *replaced + "\": ours takes its place " +
                            "while the scheme is registered, and it is put back after");
            } else {
                // The default is already ours when a scheme is published again, so the handler
                // displaced the first time is carried over from the old entry. If "other.desktop"
                // was saved then, it is saved again now; otherwise the rewrite below would lose
                // it. This must happen before WriteFile replaces that file.
                replaced = OurEntryValue(path, SchemeOrigin(scheme), kReplacedKey);
            }
            g_free(current);
        }
    }
    Entry entry;
    entry.name = ToUtf8(name.empty() ? scheme : name);
    entry.launch = *launch;
    entry.addressField = "%u";
    // The MimeType value is a list, hence the closing semicolon. NoDisplay keeps the handler out
    // of the application menus while it can still open addresses.
    entry.extra = {{"NoDisplay", "true"}, {"MimeType", mimeType + ";"}, {kOriginKey, SchemeOrigin(scheme)}};
    if (replaced) entry.extra.emplace_back(kReplacedKey, *replaced);
    // The entry comes before the association, so a failure here leaves mimeapps.list untouched
    // instead of naming a handler that was not written.
    if (!WriteFile(path, EntryText(entry), 0644, "URL handler")) return false;

    // With an unreadable list the entry has still been written, but the call reports failure
    // because the default could not be set.
    if (!associations) return false;
    GKeyFile* file = associations->get();
    g_key_file_set_string(file, kDefaultsGroup, mimeType.c_str(), id.c_str());
    std::vector<std::string> added = ListOf(file, kAddedGroup, mimeType.c_str());
    if (added.empty() || added.front() != id) {
        // Any later mention of ours is removed before it is put in front, so it appears once: [a,
        // ours] becomes [ours, a].
        std::erase(added, id);
        added.insert(added.begin(), id);
        SetList(file, kAddedGroup, mimeType.c_str(), added);
    }
    return SaveMimeApps(mimeApps, file, mode);
}

void WithdrawSchemeHandler(const std::wstring& scheme) {
    const std::string path = SchemeHandlerFile(scheme);
    // Read before RemoveOurs deletes the entry, which is the only place the displaced default is
    // kept.
    const std::optional<std::string> replaced = OurEntryValue(path, SchemeOrigin(scheme), kReplacedKey);
    RemoveOurs(path, SchemeOrigin(scheme));
    const auto mimeScheme = SchemeName(scheme);
    const std::string mimeApps = MimeAppsFile();
    struct stat st {};
    if (!mimeScheme || mimeApps.empty() || ::stat(mimeApps.c_str(), &st) != 0) return;
    mode_t mode = 0644;
    auto associations = LoadMimeApps(mimeApps, mode);
    if (!associations) return;
    GKeyFile* file = associations->get();
    const std::string mimeType = "x-scheme-handler/" + *mimeScheme;
    const std::string id = BaseName(path);
    bool changed = false;
    if (gchar* current = g_key_file_get_string(file, kDefaultsGroup, mimeType.c_str(), nullptr)) {
        // Another handler the user chose stays; ours gives back the place
        // it took.
        if (id == current) {
            if (replaced && !replaced->empty()) {
                g_key_file_set_string(file, kDefaultsGroup, mimeType.c_str(), replaced->c_str());
                changed = true;
            } else {
                // With nothing saved to restore, the key goes altogether. The result tells whether
                // it was really removed and so whether the list needs saving.
                changed = g_key_file_remove_key(file, kDefaultsGroup, mimeType.c_str(), nullptr);
            }
        }
        g_free(current);
    }
    std::vector<std::string> added = ListOf(file, kAddedGroup, mimeType.c_str());
    // Runs even when the default belongs to another handler, as ours may still be listed among the
    // added ones. If it was the last item, SetList drops the key.
    if (std::erase(added, id) > 0) {
        SetList(file, kAddedGroup, mimeType.c_str(), added);
        changed = true;
    }
    // The user's file is rewritten only when something of ours was in it.
    if (changed) SaveMimeApps(mimeApps, file, mode);
}

bool PublishAutostart(const std::wstring& valueName, const std::wstring& command) {
    const auto launch = LaunchOf(command);
    const std::string path = AutostartFile(valueName);
    if (!launch || path.empty()) {
        RaiseNotice("The start at logon \"" + ToUtf8(valueName) + "\" cannot be given to the desktop");
        return false;
    }
    Entry entry;
    entry.name = ToUtf8(valueName);
    entry.launch = *launch;
    // No address field is set for these entries, so a "%1" in a Run command stays literal text.
    // The origin must be built by RunOrigin, as WithdrawAutostart compares against it.
    entry.extra = {{"X-GNOME-Autostart-enabled", "true"}, {kOriginKey, RunOrigin(valueName)}};
    return WriteFile(path, EntryText(entry), 0644, "autostart entry");
}

void WithdrawAutostart(const std::wstring& valueName) { RemoveOurs(AutostartFile(valueName), RunOrigin(valueName)); }

}  // namespace jov::platform::desktop
