// The plain records of client games that the game store, the game manager,
// the package extractor, the game bridge, the main window and the game centre
// pass by value between the libraries. They are defined here, in full, so
// every library builds them from the same declaration; they carry no
// operations (their JSON forms are CGameRecordsJson).
//
// Text members are narrow strings. Path members hold text in the ANSI code
// page; the other texts hold what came from the operator's web API (UTF-8).
// Byte counts of files are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Install state of a game list entry ("state").
enum Q7GameInstallState : int32_t {
    Q7_GAME_STATE_NONE = -1,         // no usable installation
    Q7_GAME_STATE_DOWNLOADING = 0,
    Q7_GAME_STATE_INTERRUPTED = 1,   // a download, update or unpack that did not finish
    Q7_GAME_STATE_DOWNLOADED = 2,
    Q7_GAME_STATE_UPDATE_PENDING = 3,
    Q7_GAME_STATE_UNPACKING = 4,
    Q7_GAME_STATE_INSTALLED = 5,     // ready to start
};

// One entry of the shared game list.
struct AllGameConfigInfoModel {
    int32_t game_id = -1;            // valid only when positive
    std::string game_name;           // also the name of the game's folder
    std::string md5;
    int64_t savebytes = 0;
    int64_t totlebytes = 0;
    std::string local_path;          // path: the game executable once unpacked
    std::string game_folder;         // path: install root + "Q7Games\" + game name
    std::string game_type;
    int32_t state = Q7_GAME_STATE_NONE;
    int32_t version_code = -1;
    std::string version;
    std::string user_select_path;    // path: install root, ends with a backslash
};

// One file of a download.
struct GameDownFileInfoModel {
    int32_t index = 0;
    std::string savepath;            // path: download folder + "\" + file name
    int64_t totlebytes = 0;
    std::string url;
    std::string md5;                 // lower-case hexadecimal
    int64_t savebytes = 0;
    int32_t spare = 0;               // in memory only
};

// The download record of one game.
struct GameDownInfoModel {
    float unzippercent = 0.0f;
    int32_t downtype = 0;
    int32_t version_code = 0;
    std::string version;             // in memory only
    int64_t total_file_size = 0;
    int32_t state = 0;
    double percent = 0.0;
    int32_t filetype = 0;
    std::vector<GameDownFileInfoModel> data;  // in list order
    int32_t game_id = -1;
    std::string game_name;
    int32_t currentDownIndex = 0;    // files before it are complete
    std::string down_folder;         // path, in memory only
    std::string url_prefix;          // in memory only: address up to its last "/"
    std::string user_select_path;    // path: install root
};

// Source kinds of a download request (GameInfo::url_type).
enum Q7GameUrlType : int32_t {
    Q7_GAME_URL_FILE_LIST = 0,       // the address returns a file list
    Q7_GAME_URL_SINGLE_FILE = 1,     // the address is the one package file
};

// The request with which the game centre registers a download.
struct GameInfo {
    int32_t game_id = -1;
    std::string game_name;
    std::string url;
    int32_t url_type = Q7_GAME_URL_FILE_LIST;
    std::string version;
    int32_t version_code = 0;
    int32_t is_update = 0;           // 1: register a newer version of an installed game
    std::string user_select_path;    // path: install root, ends with a backslash
};

// The launch request given to the game manager's StartGame, which reads only
// the game id, the language, the port and the action id.
struct GameRunConfig {
    std::string platform;            // "Q7"
    std::string param;
    int32_t user_id = 0;
    int32_t game_id = -1;
    std::string extra;               // empty
    std::string language;
    int32_t port = 0;
    std::string action_id;           // 32 lower-case hexadecimal characters
};

// The login data of one game, from the reply of its play request.
struct GameLoginQ7InfoModel {
    int32_t game_id = -1;
    int32_t gameStatus = 0;
    int32_t userStatus = 0;
    bool isTestUser = false;
    std::string loginParam;          // compact JSON text
    int32_t versionCode = -1;
    std::string version;
    std::string url;
};

// The manifest of an unpacked game.
struct Q7manifestModel {
    std::string ExeRelativePath;     // relative to the game folder
    std::string SecretKey;           // the game's bridge key, enciphered
};

enum GameStartResult : int32_t {
    GAME_START_SUCCESS = 0,
    GAME_START_EXE_NOT_EXIST = 1,    // the entry's state has been set back to -1
    GAME_START_CREATE_FAILED = 2,
};

enum GameRunState : int32_t {
    GAME_RUN_STATE_RUNNING = 0,
    GAME_RUN_STATE_NOT_RUNNING = 1,
};
