// The setup programs' reading and writing of "JOVCConfig.fig" in a given
// program folder (the installer writes one that is not its own).
//
// A configuration counts as readable only when it holds every element an
// installed suite has: "Version", "Language", "LastLoginUser",
// "InstallTime" and "LogServerAddr". A save needs the file: a missing one is
// a failure, never a silent success.
#pragma once

#include "windows.h"

#include <string>

namespace setup {

struct SetupConfig {
    static constexpr const wchar_t* kFileName = L"JOVCConfig.fig";

    // Reads the configuration of `programFolder` (with or without a trailing
    // separator). false when the file is missing, broken or lacks an element.
    bool Load(const std::wstring& programFolder);
    // Sets the "Value" of `element`, adding the element when it is missing.
    // false when the file is missing or cannot be read or replaced.
    static bool Save(const std::wstring& programFolder, const std::wstring& element, const std::wstring& value);
    static std::wstring PathIn(const std::wstring& programFolder);

    std::wstring Version;
    std::wstring Language;
    std::wstring LastLoginUser;
    std::wstring InstallTime;
};

// A language text with its placeholders filled: each "%s" (also "%ls") takes
// the next text, each "%d" the next number, "%%" gives "%". The text is data
// of the language files, so it never reaches a printf-style formatter.
std::wstring FormatText(const std::wstring& format, const std::wstring& text = L"", long long number = 0);

// The language text of `id` in the current language (the id itself when
// there is none).
std::wstring LanguageText(const wchar_t* id);

// Makes the "ZIPRES" resource `resourceId` of the program (the skin and
// language files) the source of the windows' resources. false when it is
// missing or cannot be read.
bool LoadLanguageZip(HINSTANCE instance, int resourceId);

}  // namespace setup
