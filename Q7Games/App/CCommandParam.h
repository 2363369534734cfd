// The switches JOVClient honours, and their parser. The entry function builds
// the record from the argument text (the command line without the program
// name) before anything else; the start-up reads the auto-login flag and the
// game to open after login from it.
//
// Switches begin with "-" or "/" and are matched without regard to case:
//   "-R <text>"          the restart text (the updater's "Restart"; kept only)
//   "-UpdateVersion <v>" skipped with its value
//   "-CanNotAutoLogin"   auto-login off
//   "-ToExeGame <id>"    the game to open after login (decimal)
// Everything else, including the engine's own switches, is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCommandParam {
public:
    static constexpr size_t kRestartTextSize = 260;   // characters, with the terminating zero

    // Logs the text and parses it.
    explicit CCommandParam(const std::wstring& argumentText);

    // False for an empty text (the record is left as constructed).
    bool GetCommandParam(const std::wstring& argumentText);

    // The argument text split at blanks outside double quotes; quotes switch
    // quoting and belong to no token; two blanks in a row give an empty token.
    static std::vector<std::wstring> Tokenize(const std::wstring& argumentText);

    // Zero-filled until "-R" gives a value; a longer value is cut to 259 characters.
    wchar_t restartText[kRestartTextSize] = {};
    bool autoLogin = true;
    // Empty unless "-ToExeGame" gave a valid number.
    std::shared_ptr<int32_t> toExeGameId;
};
