// The per-user settings file "UserSetting.data" in "Users/<user id>/" of the
// program folder: an XML document with the root "UserSetting", one empty
// element per setting carrying its value in "Value", then "SmallNumber"
// with one "User" per alternate account.
//
// Every operation loads the whole file and, when it changes something,
// saves the whole file again; nothing is cached between calls. A null or
// empty user id, or one that is not plain (IsPlainUserId), makes every
// operation return false without touching the disk. Failures are reported
// by the false result only.
//
// The file is saved as UTF-8 to a temporary file (the owner's alone) that
// reaches the disk and is renamed over it, so a crash or a full disk loses
// nothing. Operations on one user's file are serialised across threads and
// processes by a lock file beside it. A file that is there but cannot be
// read as a settings file is moved aside ("UserSetting.data.broken", kept
// and logged) and rebuilt with the defaults.
#pragma once

#include "UsersSettingExport.h"

#include <string>
#include <vector>

struct tagUserSetting;

class USERSSETTING_API CUserSettingStore {
public:
    static constexpr const wchar_t* kFileName = L"UserSetting.data";
    static constexpr const wchar_t* kRootName = L"UserSetting";
    // Room of the callers' buffers for a setting name, terminator included.
    static constexpr size_t kNameSize = 50;

    // Makes the file hold exactly the current set of settings, keeping the
    // user's values (an empty or missing value gets its default) and the
    // alternate accounts.
    static bool InitUserSetting(const wchar_t* userId);
    // Fills `setting` from the file; a value that is empty keeps what the
    // record held (except the user name and password, which are always
    // copied). False when the file is missing.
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

    // One alternate account under "SmallNumber" (attributes "UserName",
    // "Password" as stored, "Url").
    struct SmallNumber {
        std::wstring userName;
        std::wstring password;
        std::wstring url;
    };
    // The alternate accounts in file order; false when the file or its
    // "SmallNumber" element is missing.
    static bool GetSmallNumbers(const wchar_t* userId, std::vector<SmallNumber>& accounts);
    // Appends one; false (nothing written) when the file or "SmallNumber" is missing.
    static bool AddSmallNumber(const wchar_t* userId, const SmallNumber& account);
    // Removes the first account of that user name; false when there is none.
    static bool RemoveSmallNumber(const wchar_t* userId, const std::wstring& userName);
    // Replaces the stored password of the first account of that user name.
    static bool SetSmallNumberPassword(const wchar_t* userId, const std::wstring& userName,
                                       const std::wstring& password);

    // Longest user id that names a folder.
    static constexpr size_t kMaxUserIdLength = 128;
    // A user id that may become a folder name: not empty, at most
    // kMaxUserIdLength characters, no separator ("/", "\\", ":"), no control
    // character, not "." or "..". Every place that makes a path of a user id
    // checks it with this.
    static bool IsPlainUserId(const wchar_t* userId);
    // The file of a user (empty for an id that is not plain).
    static std::wstring GetFilePath(const wchar_t* userId);
};
