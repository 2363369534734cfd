// Names the program folder of the test process for the scope's life and
// names the one before again afterwards (FileOps::SetProgramFolder is the
// one place the suite learns its program folder).
#pragma once

#include "FileOps.h"

#include <filesystem>
#include <string>

namespace jov::testing {

class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const std::filesystem::path& folder)
        : before_(FileOps::SetProgramFolder(folder.wstring())) {}
    ~ProgramFolderScope() { FileOps::SetProgramFolder(before_); }
    ProgramFolderScope(const ProgramFolderScope&) = delete;
    ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;

private:
    std::wstring before_;
};

}  // namespace jov::testing
