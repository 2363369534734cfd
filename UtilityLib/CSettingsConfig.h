// The shortcut-update settings "JOVCSettings.fig" in the program folder:
// root "JOVCSettings" with the optional children "UpdateShortcut" ("1":
// replace the desktop shortcut), "OldShortcut" and "NewShortcut", each with
// a "Value" attribute. The install payload ships the root without children.
//
// Files are read and written as CVYLConfig does (same folder, same rules).
#pragma once

#include "UtilityExport.h"

#include <string>

class UTILITY_API CSettingsConfig {
public:
    CSettingsConfig();
    CSettingsConfig(const CSettingsConfig& other);
    CSettingsConfig& operator=(const CSettingsConfig& other);
    ~CSettingsConfig();

    // True once the file was loaded and its root found. "UpdateShortcut"
    // missing: false; "OldShortcut"/"NewShortcut" missing: unchanged. Each is
    // looked for after the previous one found.
    bool LoadConfig();
    // Sets the "Value" of the first child `element` of the root, adding the
    // element when missing. No file: true, nothing is written.
    bool SaveConfig(const std::wstring& element, const std::wstring& value);

    static constexpr const wchar_t* kFileName = L"JOVCSettings.fig";
    static constexpr const wchar_t* kRootName = L"JOVCSettings";

    std::wstring NewShortcut;
    std::wstring OldShortcut;
    bool UpdateShortcut = false;
};
