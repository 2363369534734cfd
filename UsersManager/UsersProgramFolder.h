// The folder this library keeps its files under: the program folder, unless
// a test moved it. Internal to the library.
#pragma once

#include <string>

namespace UsersProgramFolder {

// With its trailing "/"; empty when the program folder cannot be found.
std::wstring Get();
// "" puts the program folder back.
void SetForTesting(const std::wstring& folder);

}  // namespace UsersProgramFolder
