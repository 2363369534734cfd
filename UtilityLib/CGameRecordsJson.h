// The JSON forms of the game records (GameRecords.h): the shared game list
// file, the per-game download record file, the file list reply of the
// download server and the game manifest.
//
// List and record files hold one JSON text in the ANSI code page, without
// whitespace, every object's keys in ascending byte order. Integers are JSON
// integers; the real members are written with the shortest text that reads
// back to the same double (a float is widened first) and a whole number keeps
// ".0". Path members are converted between the ANSI code page and UTF-8 at
// the JSON border; other texts pass as they are.
//
// Reading is strict: a missing key or a value of another type (a text for a
// number, a real or an out-of-range number for a 32-bit integer) is an error
// whose text is handed back in `error`. Nothing here throws.
#pragma once

#include "GameRecords.h"
#include "UtilityExport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class UTILITY_API CGameRecordsJson {
public:
    // --- the game list file ---------------------------------------------
    // ANSI text of the list: an array of objects in list order; an empty
    // list is "{}".
    static std::string GameListToText(const std::vector<AllGameConfigInfoModel>& list);
    // Reads list file text (NUL characters are dropped first) and appends its
    // entries to `out`, in order. An array gives its elements, an object its
    // values ("{}" is the empty list); an empty text is an empty list. At the
    // first error the entries before it stay appended and false is returned.
    static bool GameListFromText(const std::string& ansiText, std::vector<AllGameConfigInfoModel>& out,
                                 std::string* error = nullptr);
    // The same from a parsed UTF-8 value (paths are turned to ANSI text).
    static bool GameListFromJson(const nlohmann::json& root, std::vector<AllGameConfigInfoModel>& out,
                                 std::string* error = nullptr);
    // One entry; the UTF-8 value with all twelve keys and back.
    static nlohmann::json GameEntryToJson(const AllGameConfigInfoModel& entry);
    static bool GameEntryFromJson(const nlohmann::json& value, AllGameConfigInfoModel& out,
                                  std::string* error = nullptr);

    // --- the download record file -----------------------------------------
    // ANSI text of the record; members kept only in memory are left out.
    static std::string DownInfoToText(const GameDownInfoModel& record);
    static nlohmann::json DownInfoToJson(const GameDownInfoModel& record);
    // Reads record file text. Every key is required but "total_file_size"
    // (0 when missing). On any error `out` becomes the default record (game
    // id -1) and false is returned.
    static bool DownInfoFromText(const std::string& ansiText, GameDownInfoModel& out,
                                 std::string* error = nullptr);
    static bool DownInfoFromJson(const nlohmann::json& root, GameDownInfoModel& out,
                                 std::string* error = nullptr);

    // --- the file list reply of the download server -------------------------
    // Parses the UTF-8 reply body {"total_file_size": n, "data": [{"index",
    // "file_name", "file_size", "md5"}...]} and, on success, replaces the
    // record's file list (no files when "data" is missing) and total size:
    // each file is saved as `down_folder` + "/" + its name and fetched from
    // `url_prefix` + its name as an address path (EncodeAddressPath), with 0
    // bytes saved. A file name must stay
    // inside the download folder (relative, no ".." part); a reply with any
    // other name, or with any error, leaves the record unchanged.
    static bool ApplyFileListReply(const std::string& utf8Body, GameDownInfoModel& record,
                                   std::string* error = nullptr);

    // --- the game manifest --------------------------------------------------
    // Reads UTF-8 manifest text (no code page conversion): an object with the
    // texts "ExeRelativePath" and "SecretKey"; other keys are ignored. A
    // non-empty executable path must be relative and stay inside the game
    // folder. On any error `out` is emptied and false is returned.
    static bool ManifestFromText(const std::string& utf8Text, Q7manifestModel& out,
                                 std::string* error = nullptr);

    // --- helpers --------------------------------------------------------------
    // The JSON number text of a real member ("0.0", "0.5",
    // "0.10000000149011612" for the float 0.1f). A value that is not finite
    // has no JSON form and is written as 0.0.
    static std::string RealToText(double value);
    // True when `name` (split at "/" and "\") is a non-empty relative path
    // with no ".." part, no drive and no NUL: a name that cannot leave the
    // folder it is joined to.
    static bool IsContainedRelativePath(const std::string& name);
    // A file name of a file list as the path of an address: each part
    // between "/" percent-encoded (all but letters, digits and "-._~"), the
    // "/" kept. "Game Data/level 1.pak" gives "Game%20Data/level%201.pak"; a
    // name holding "%20" keeps it as text ("%2520").
    static std::string EncodeAddressPath(const std::string& utf8Name);
};
