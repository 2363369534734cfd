// The file tests' fixture: the shared temporary folder, with wide paths.
#pragma once

#include <windows.h>

#include "TempFolder.h"

#include <string>

namespace filetest {

using namespace jov::testing;

inline std::wstring W(const std::string& s) {
    std::wstring out;
    for (unsigned char c : s) out += static_cast<wchar_t>(c);  // tests use ASCII paths
    return out;
}

class FileFixture : public TempFolderTest {
protected:
    std::wstring WP(const std::string& rel) const { return W(P(rel)); }
};

}  // namespace filetest
