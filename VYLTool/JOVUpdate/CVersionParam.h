// The updater's command line, as the client's update facade writes it:
// "-UpdateZip" with the package path (quoted), "-LocalVersion" and
// "-UpdateVersion". Switches start with "-" or "/" and are compared without
// regard to case; each takes the next token as its value (259 characters at
// most); other tokens are skipped.
#pragma once

#include <string>

struct CVersionParam {
    static constexpr size_t kMaxValue = 259;

    // true when all three values are there and the package is an existing
    // file (not a folder).
    bool Parse(const std::wstring& commandLine);

    std::wstring localVersion;
    std::wstring updateVersion;
    std::wstring packagePath;
};
