/*
 * Turns game records into JSON text and back, and takes in the server's file list and the
 * manifest. Writers build a value whose path members are turned from ANSI to UTF-8, dump it and
 * convert the complete text to ANSI. Readers of those files go the other way: text to UTF-8,
 * parse, check member by member, paths back to ANSI. The server reply and the manifest arrive as
 * UTF-8 and are parsed directly. A failed check throws inside a Guarded body, which turns the
 * exception into false and an error text.
 */
#include "CGameRecordsJson.h"

#include "CCharacterConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace {

// A reading error with a text that names the key; caught at the top of each
// reader so nothing leaves this file as an exception.
struct FormError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what) { throw FormError(what); }

// Looks up a key that must be there. The result refers into `obj`, so it is valid only while `obj`
// lives unchanged. The object test comes first so that a list element that is a bare number, for
// instance, is reported as a wrong type and not as a missing key.
const json& Member(const json& obj, const char* key) {
    if (!obj.is_object()) Fail(std::string("expected an object holding \"") + key + "\", found " + obj.type_name());
    auto it = obj.find(key);
    if (it == obj.end()) Fail(std::string("missing key \"") + key + "\"");
    return *it;
}

// Reads an integer within lo..hi, both included. `hi` must not be negative, because it is cast to
// unsigned for the first comparison. A real such as 1.0 is refused although its value is whole.
int64_t ReadInteger(const json& obj, const char* key, int64_t lo, int64_t hi) {
    const json& v = Member(obj, key);
    int64_t n = 0;
    // The unsigned case has to be tested first: the library's is_number_integer is true for
    // unsigned numbers too, and reading one above the int64 maximum as int64_t would wrap to a
    // negative value. With the int32 bounds, 3000000000 is stopped here since it exceeds
    // 2147483647, while a parsed -1 is stored signed and takes the second branch.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) Fail(std::string("\"") + key + "\" is out of range");
        n = static_cast<int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else {
        Fail(std::string("\"") + key + "\" must be an integer, found " + v.type_name());
    }
    if (n < lo || n > hi) Fail(std::string("\"") + key + "\" is out of range");
    return n;
}

int32_t ReadInt32(const json& obj, const char* key) {
    return static_cast<int32_t>(ReadInteger(obj, key, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
}

int64_t ReadInt64(const json& obj, const char* key) {
    return ReadInteger(obj, key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// Whole numbers are accepted too, so 5 reads as 5.0; null and texts are refused.
double ReadReal(const json& obj, const char* key) {
    const json& v = Member(obj, key);
    if (!v.is_number()) Fail(std::string("\"") + key + "\" must be a number, found " + v.type_name());
    return v.get<double>();
}

std::string ReadText(const json& obj, const char* key) {
    const json& v = Member(obj, key);
    if (!v.is_string()) Fail(std::string("\"") + key + "\" must be a text, found " + v.type_name());
    return v.get<std::string>();
}

// The parsed value holds UTF-8 while path members are kept in the ANSI code page; PathValue is the
// way back.
std::string ReadPath(const json& obj, const char* key) {
    return CCharacterConversion::GetAnsiFromeUtf8(ReadText(obj, key));
}

json PathValue(const std::string& ansi) { return CCharacterConversion::GetUtf8FromeAnsi(ansi); }

// NaN and infinities have no JSON form; the library would write null, which
// no reader takes back, and the whole record would be lost.
json RealValue(double value) { return std::isfinite(value) ? json(value) : json(0.0); }

// Compact text, keys ordered (the library's object is an ordered map). Bytes
// that are not UTF-8 become U+FFFD instead of failing the whole write.
std::string Dump(const json& value) {
    // -1 asks for no line breaks or indentation, and false leaves non-ASCII characters as they are
    // instead of escaping them.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Converts the finished text, so names and other UTF-8 members reach the file in ANSI as well.
// Paths need PathValue before this step; otherwise one text would mix two encodings.
std::string ToAnsiFile(const json& value) { return CCharacterConversion::GetAnsiFromeUtf8(Dump(value)); }

json ParseAnsi(const std::string& ansiText) {
    return json::parse(CCharacterConversion::GetUtf8FromeAnsi(ansiText));
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Runs `body` and reports whether it ended without an exception. `error` is written only on
// failure, so a text from an earlier call stays after a success. What `body` changed before it
// threw is not undone; callers that need all or nothing fill a local first.
template <typename F>
bool Guarded(std::string* error, F&& body) {
    try {
        body();
        return true;
    } catch (const json::exception& e) {
        SetError(error, e.what());
    } catch (const std::exception& e) {
        SetError(error, e.what());
    }
    return false;
}

// Every key is required. The first bad member throws, so the error text names that one and later
// ones go unreported.
AllGameConfigInfoModel ReadEntry(const json& v) {
    AllGameConfigInfoModel m;
    m.game_folder = ReadPath(v, "game_folder");
    m.game_id = ReadInt32(v, "game_id");
    m.game_name = ReadText(v, "game_name");
    m.game_type = ReadText(v, "game_type");
    m.local_path = ReadPath(v, "local_path");
    m.md5 = ReadText(v, "md5");
    m.savebytes = ReadInt64(v, "savebytes");
    m.state = ReadInt32(v, "state");
    m.totlebytes = ReadInt64(v, "totlebytes");
    m.user_select_path = ReadPath(v, "user_select_path");
    m.version = ReadText(v, "version");
    m.version_code = ReadInt32(v, "version_code");
    return m;
}

GameDownFileInfoModel ReadDownFile(const json& v) {
    GameDownFileInfoModel f;
    f.index = ReadInt32(v, "index");
    f.md5 = ReadText(v, "md5");
    f.savebytes = ReadInt64(v, "savebytes");
    f.savepath = ReadPath(v, "savepath");
    f.totlebytes = ReadInt64(v, "totlebytes");
    f.url = ReadText(v, "url");
    return f;
}

}  // namespace

// --- the game list ----------------------------------------------------------

json CGameRecordsJson::GameEntryToJson(const AllGameConfigInfoModel& e) {
    json v = json::object();
    v["game_id"] = e.game_id;
    v["game_name"] = e.game_name;
    v["md5"] = e.md5;
    v["savebytes"] = e.savebytes;
    v["totlebytes"] = e.totlebytes;
    v["local_path"] = PathValue(e.local_path);
    v["game_folder"] = PathValue(e.game_folder);
    v["game_type"] = e.game_type;
    v["state"] = e.state;
    v["version_code"] = e.version_code;
    v["version"] = e.version;
    v["user_select_path"] = PathValue(e.user_select_path);
    return v;
}

bool CGameRecordsJson::GameEntryFromJson(const json& value, AllGameConfigInfoModel& out, std::string* error) {
    // ReadEntry returns a complete entry before the assignment, so on failure `out` keeps its
    // former content, unlike the download record reader, which resets it.
    return Guarded(error, [&] { out = ReadEntry(value); });
}

std::string CGameRecordsJson::GameListToText(const std::vector<AllGameConfigInfoModel>& list) {
    // The empty list keeps the form other clients of the installation write.
    if (list.empty()) return "{}";
    json arr = json::array();
    for (const auto& e : list) arr.push_back(GameEntryToJson(e));
    return ToAnsiFile(arr);
}

bool CGameRecordsJson::GameListFromJson(const json& root, std::vector<AllGameConfigInfoModel>& out,
                                        std::string* error) {
    // A single entry given without a surrounding list fails: it is an object, so its member values
    // are taken as entries, and the first of them is not an object.
    return Guarded(error, [&] {
        if (!root.is_array() && !root.is_object())
            Fail(std::string("a game list must be an array, found ") + root.type_name());
        // An object's values are taken as its entries, as an array's elements.
        for (const auto& element : root) out.push_back(ReadEntry(element));
    });
}

bool CGameRecordsJson::GameListFromText(const std::string& ansiText, std::vector<AllGameConfigInfoModel>& out,
                                        std::string* error) {
    std::string text;
    text.reserve(ansiText.size());
    for (char c : ansiText)
        if (c != '\0') text.push_back(c);
    // A text made of NUL characters alone also ends here as an empty list; the parser would reject
    // empty input.
    if (text.empty()) return true;
    json root;
    if (!Guarded(error, [&] { root = ParseAnsi(text); })) return false;
    return GameListFromJson(root, out, error);
}

// --- the download record ------------------------------------------------------

json CGameRecordsJson::DownInfoToJson(const GameDownInfoModel& r) {
    // Started as an array so that a record without files writes [] and not null, which
    // DownInfoFromJson would refuse.
    json files = json::array();
    for (const auto& f : r.data) {
        json v = json::object();
        v["index"] = f.index;
        v["savepath"] = PathValue(f.savepath);
        v["totlebytes"] = f.totlebytes;
        v["url"] = f.url;
        v["md5"] = f.md5;
        v["savebytes"] = f.savebytes;
        files.push_back(std::move(v));
    }
    json v = json::object();
    // Widening the float loses nothing, and the reader's narrowing gives the same float again:
    // 0.1f is written as 0.10000000149011612 and reads back as 0.1f.
    v["unzippercent"] = RealValue(static_cast<double>(r.unzippercent));
    v["downtype"] = r.downtype;
    v["version_code"] = r.version_code;
    v["total_file_size"] = r.total_file_size;
    v["state"] = r.state;
    v["percent"] = RealValue(r.percent);
    v["filetype"] = r.filetype;
    v["data"] = std::move(files);
    v["game_id"] = r.game_id;
    v["game_name"] = r.game_name;
    v["currentDownIndex"] = r.currentDownIndex;
    v["user_select_path"] = PathValue(r.user_select_path);
    return v;
}

std::string CGameRecordsJson::DownInfoToText(const GameDownInfoModel& record) {
    return ToAnsiFile(DownInfoToJson(record));
}

bool CGameRecordsJson::DownInfoFromJson(const json& root, GameDownInfoModel& out, std::string* error) {
    // Filled apart from `out` so that an error halfway leaves no mixed record. `down_folder` and
    // `url_prefix` are not in the JSON, so even after a success they hold the model's defaults;
    // set them before ApplyFileListReply builds paths from them.
    GameDownInfoModel r;
    bool ok = Guarded(error, [&] {
        if (!root.is_object()) Fail(std::string("a download record must be an object, found ") + root.type_name());
        r.currentDownIndex = ReadInt32(root, "currentDownIndex");
        const json& files = Member(root, "data");
        if (!files.is_array()) Fail(std::string("\"data\" must be an array, found ") + files.type_name());
        for (const auto& f : files) r.data.push_back(ReadDownFile(f));
        r.downtype = ReadInt32(root, "downtype");
        r.filetype = ReadInt32(root, "filetype");
        r.game_id = ReadInt32(root, "game_id");
        r.game_name = ReadText(root, "game_name");
        r.percent = ReadReal(root, "percent");
        r.state = ReadInt32(root, "state");
        // May be missing, but when present it must still be an integer.
        if (root.contains("total_file_size")) r.total_file_size = ReadInt64(root, "total_file_size");
        r.unzippercent = static_cast<float>(ReadReal(root, "unzippercent"));
        r.user_select_path = ReadPath(root, "user_select_path");
        r.version_code = ReadInt32(root, "version_code");
    });
    out = ok ? std::move(r) : GameDownInfoModel{};
    return ok;
}

bool CGameRecordsJson::DownInfoFromText(const std::string& ansiText, GameDownInfoModel& out, std::string* error) {
    json root;
    // A parse error returns before DownInfoFromJson could reset `out`, so the reset is done here
    // as well.
    if (!Guarded(error, [&] { root = ParseAnsi(ansiText); })) {
        out = GameDownInfoModel{};
        return false;
    }
    return DownInfoFromJson(root, out, error);
}

// --- the file list reply ------------------------------------------------------

bool CGameRecordsJson::ApplyFileListReply(const std::string& utf8Body, GameDownInfoModel& record,
                                          std::string* error) {
    // Collected in locals and moved into the record after the last entry has passed, so one bad
    // entry rejects the complete reply. The "/" is added after the folder only; `url_prefix` has
    // to bring its own separator.
    std::vector<GameDownFileInfoModel> files;
    int64_t total = 0;
    bool ok = Guarded(error, [&] {
        json root = json::parse(utf8Body);
        if (!root.is_object()) Fail(std::string("a file list must be an object, found ") + root.type_name());
        total = ReadInt64(root, "total_file_size");
        // Uses find instead of Member because a reply without "data" is valid: it succeeds and
        // empties the record's list.
        auto it = root.find("data");
        if (it == root.end()) return;
        if (!it->is_array()) Fail(std::string("\"data\" must be an array, found ") + it->type_name());
        for (const auto& e : *it) {
            GameDownFileInfoModel f;
            f.index = ReadInt32(e, "index");
            std::string name = ReadText(e, "file_name");
            f.totlebytes = ReadInt64(e, "file_size");
            f.md5 = ReadText(e, "md5");
            // The name comes from the server and becomes a path on this
            // machine: it may name subfolders, never a place outside.
            if (!IsContainedRelativePath(name)) Fail("\"file_name\" leaves the download folder: " + name);
            // One UTF-8 name yields two forms. With the folder "D:/Games", "Data/a 1.pak" is saved
            // as "D:/Games/Data/a 1.pak" in ANSI, and "Data/a%201.pak" is appended to the prefix.
            f.savepath = record.down_folder + "/" + CCharacterConversion::GetAnsiFromeUtf8(name);
            f.url = record.url_prefix + EncodeAddressPath(name);
            f.savebytes = 0;
            files.push_back(std::move(f));
        }
    });
    if (!ok) return false;
    record.data = std::move(files);
    record.total_file_size = total;
    return true;
}

// --- the manifest ---------------------------------------------------------------

bool CGameRecordsJson::ManifestFromText(const std::string& utf8Text, Q7manifestModel& out, std::string* error) {
    // Both texts must be present, though either may be empty, and they are returned in UTF-8. A
    // path that fails the check discards the key along with it.
    Q7manifestModel m;
    bool ok = Guarded(error, [&] {
        json root = json::parse(utf8Text);
        if (!root.is_object()) Fail(std::string("a manifest must be an object, found ") + root.type_name());
        m.ExeRelativePath = ReadText(root, "ExeRelativePath");
        m.SecretKey = ReadText(root, "SecretKey");
        // The path is joined to the game folder and started as a program. An
        // empty one names no program (the install step refuses it) and still
        // leaves the key readable.
        if (!m.ExeRelativePath.empty() && !IsContainedRelativePath(m.ExeRelativePath))
            Fail("\"ExeRelativePath\" leaves the game folder: " + m.ExeRelativePath);
    });
    out = ok ? std::move(m) : Q7manifestModel{};
    return ok;
}

// --- helpers -------------------------------------------------------------------

std::string CGameRecordsJson::RealToText(double value) { return Dump(RealValue(value)); }

// Works on UTF-8 bytes, so a character of several bytes gives several escapes: the bytes C3 A9
// become "%C3%A9". Encode a name once only, since "%" is escaped too.
std::string CGameRecordsJson::EncodeAddressPath(const std::string& utf8Name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8Name.size() * 3);
    // Unsigned, because a signed char from 0x80 up would be negative and c >> 4 would index before
    // kHex.
    for (unsigned char c : utf8Name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Judges the text alone, without touching the disk. "data/a.pak" is accepted; "/a.pak", "C:a.pak",
// "data/../a.pak" and "data/" are refused.
bool CGameRecordsJson::IsContainedRelativePath(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.find(':') != std::string::npos) return false;  // drives and alternate streams
    size_t start = 0;
    // The <= lets the empty part after a final separator be looked at: for "data/" start reaches
    // 5, the size, and the empty last part refuses the name. An empty part in the middle, as in
    // "a//b", passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // For "a/../b" the parts are "a" and then "..", which ends the walk with false; "a..b"
        // holds other characters and passes.
        std::string part = name.substr(start, end - start);
        // Windows drops trailing dots and blanks of a name, so a part of
        // dots and blanks with two dots or more may read as "..".
        if (part.find_first_not_of(". ") == std::string::npos &&
            std::count(part.begin(), part.end(), '.') >= 2)
            return false;
        if (end == name.size()) return !part.empty();  // must name a file, not a folder
        start = end + 1;
    }
    return true;
}
