// Shared by the process and shell parts of the subset: command-line
// splitting and starting a program from a resolved path.
#pragma once

#include "WinDef.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jov::process {

// Splits a Windows command line (see CommandLineToArgvW); nothing for an
// unbalanced quote. `firstIsProgram` applies the first item's own rule.
std::optional<std::vector<std::wstring>> SplitCommandLine(const std::wstring& line, bool firstIsProgram);

// A program path written the Windows way as a file system path: backslashes
// become slashes.
std::string NativePath(const std::wstring& path);

// Finds the program file: a name without a folder is looked for in the
// working folder, the executable's folder and PATH; "X.exe" falls back to
// "X". The error is ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED.
std::optional<std::string> FindProgram(const std::wstring& program, DWORD& error);

struct StartRequest {
    std::string program;                       // resolved path
    std::vector<std::string> argv;             // argv[0] included
    std::optional<std::vector<std::string>> environment;
    std::string workingDir;                    // empty: ours
    bool inheritHandles = false;
    // Standard input, output and error on /dev/null: a program with no
    // console, as what the shell opens a document with on Windows.
    bool withoutConsole = false;
    // Called once it has ended, with its exit code, on the thread that
    // reaps it (no lock of the layer held).
    std::function<void(DWORD exitCode)> onExit;
};

// Starts the program and registers it for reaping. On success gives the
// process handle (PROCESS_ALL_ACCESS) and id; FALSE with the last error set.
BOOL Start(const StartRequest& request, HANDLE* process, DWORD* pid);

}  // namespace jov::process
