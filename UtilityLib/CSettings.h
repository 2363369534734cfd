// The suite's settings: site addresses, secrets, marker names and the like.
//
// Built-in defaults are generated at build time from the JOV_SETTING_* CMake
// cache variables. At first use the optional file "JOVCSuite.settings" in the
// program folder (FileOps::GetCurrentDir) overrides them: UTF-8 lines
// "key=value" (blanks around key and value are dropped), "#" starts a
// comment line, blank lines are ignored, unknown keys are kept. A line that
// is not UTF-8 text is skipped and logged with its number; the others count.
// Values may be secrets: they are never logged.
//
// A file that is there but cannot be read as text at all (binary, UTF-16,
// not one line of UTF-8, or unreadable) is refused with an error in the log:
// the built-in values stand, and Usable() is false until the file is fixed
// and read again. Then no signed request is made (Q7Utils refuses to sign):
// the built-in addresses are no place for the user's token.
#pragma once

#include "UtilityExport.h"

#include <string>

class UTILITY_API CSettings {
public:
    // The value of `key` (UTF-8); empty when the key is unknown.
    static std::string Get(const std::string& key);
    static std::wstring GetW(const std::wstring& key);

    // False while the program folder's settings file is refused (above).
    static bool Usable();

    // Reads the defaults and the program folder's settings file again. The
    // values are also read again by themselves when the program folder is
    // named anew (FileOps::SetProgramFolder).
    static void Reload();

    // Name of the settings file in the program folder.
    static constexpr const char* kFileName = "JOVCSuite.settings";
};
