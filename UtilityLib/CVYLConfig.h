// The install-wide configuration "JOVCConfig.fig" in the program folder:
// root "VYLSystem" with one element per value, the value in its "Value"
// attribute ("LogServerAddr" carries "Ip" and "Port").
//
// Every call opens and parses the whole file; nothing is cached. SaveConfig
// changes one attribute (adding the element on a line of its own when it is
// missing) and leaves every other byte of the file as it was. Saves are
// serialised between the threads and processes of the user, and the file
// is replaced atomically, so readers never see half a file and one save
// never undoes another.
#pragma once

#include "UtilityExport.h"

#include <string>

class UTILITY_API CVYLConfig {
public:
    CVYLConfig();
    CVYLConfig(const CVYLConfig& other);
    CVYLConfig& operator=(const CVYLConfig& other);
    ~CVYLConfig();

    // Reads "Version", "LastLoginUser", "LogServerAddr" and "ToolTip" in
    // document order (each after the one before); true when all four were
    // found. Then "FirstOpen" after "ToolTip" (missing: false) and
    // "PromotionExeGame" (missing: unchanged). Members read before a missing
    // element keep their new values; a missing or broken file changes none.
    bool LoadConfig();
    // Sets the "Value" of the first child `element` of the root. No file:
    // true, nothing is written. False when the file cannot be read or
    // written, lacks the root, or `element` is not an element name.
    bool SaveConfig(const std::wstring& element, const std::wstring& value);
    // The "Value" of the first child `element` of the root, whatever else the
    // file holds or lacks. False when the file cannot be read, lacks the root
    // or the element.
    static bool ReadValue(const std::wstring& element, std::wstring& value);

    // The folder (with its trailing "/") of the file: the program folder.
    static std::wstring GetFolder();

    static constexpr const wchar_t* kFileName = L"JOVCConfig.fig";
    static constexpr const wchar_t* kRootName = L"VYLSystem";

    std::wstring LastLoginUser;
    std::wstring Version;
    std::wstring ToolTip;
    std::wstring LogServerIp;
    int LogServerPort = 0;
    bool FirstOpen = false;
    std::wstring PromotionExeGame;
};
