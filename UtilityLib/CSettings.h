// The suite's settings: site addresses, secrets, marker names and the like.
//
// Built-in defaults are generated at build time from the JOV_SETTING_* CMake
// cache variables. At first use the optional file "JOVCSuite.settings" in the
// program folder overrides them: UTF-8 lines "key=value" (blanks around key
// and value are dropped), "#" starts a comment line, blank lines are ignored,
// unknown keys are kept. Values may be secrets: they are never logged.
#pragma once

#include "UtilityExport.h"

#include <string>

class UTILITY_API CSettings {
public:
    // The value of `key` (UTF-8); empty when the key is unknown.
    static std::string Get(const std::string& key);
    static std::wstring GetW(const std::wstring& key);

    // Reloads the defaults and the settings file of `folder` (in place of the
    // program folder). For tests.
    static void ReloadForTesting(const std::wstring& folder);

    // Name of the settings file in the program folder.
    static constexpr const char* kFileName = "JOVCSuite.settings";
};
