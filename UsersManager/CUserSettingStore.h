// The per-user settings file "UserSetting.data" in "Users/<user id>/" of the
// program folder: an XML document with the root "UserSetting", one empty
// element per setting carrying its value in "Value", then "SmallNumber"
// with one "User" per alternate account.
//
// Every operation loads the whole file and, when it changes something,
// saves the whole file again; nothing is cached between calls. A null or
// empty user id makes every operation return false without touching the
// disk. Failures are reported by the false result only.
#pragma once

#include "UsersSettingExport.h"

#include <string>

struct tagUserSetting;

class USERSSETTING_API CUserSettingStore {
public:
    static constexpr const wchar_t* kFileName = L"UserSetting.data";
    static constexpr const wchar_t* kRootName = L"UserSetting";
    // Room of the callers' buffers for a setting name, terminator included.
    static constexpr size_t kNameSize = 50;

    // Makes the file hold exactly the current set of settings, keeping the
    // user's values (an empty or missing value gets its default) and the
    // alternate accounts. False, and the file unchanged, when it exists but
    // is not a settings file.
    static bool InitUserSetting(const wchar_t* userId);
    // Fills `setting` from the file; a value that is empty keeps what the
    // record held (except the user name and password, which are always
    // copied). False when the file is missing or broken.
    static bool GetUserSetting(const wchar_t* userId, tagUserSetting* setting);
    // Sets the "Value" of the existing element `key`; never creates one.
    static bool SetUserSetting(const wchar_t* userId, const wchar_t* key, const wchar_t* value);
    // Puts the general settings (general true) or the shortcuts back to
    // their defaults; false, and nothing saved, when one is missing.
    static bool BackDefaultSetting(const wchar_t* userId, bool general);
    // The first shortcut other than `editing` equal to `hotKey`: its setting
    // name goes to `out` (kNameSize characters) and the result is true.
    static bool IsConflictFastKey(const wchar_t* userId, const wchar_t* editing, const wchar_t* hotKey,
                                  wchar_t* out);
    // The first shortcut equal to `hotKey`, in the order "BossKey",
    // "SoundKey", "SwitchTabsKey", "ScreenShotKey", "FullScreenKey",
    // "RefreshKey": its setting name goes to `out` and the result is true.
    static bool GetFastKeyOperate(const wchar_t* userId, const wchar_t* hotKey, wchar_t* out);

    // The file of a user (empty for a null or empty id).
    static std::wstring GetFilePath(const wchar_t* userId);
};
