// The users facade (registry id 5): knows which user is logged in and
// forwards every settings request for that user to the per-user settings
// file. Used on the UI thread only.
#pragma once

#include "UsersSettingExport.h"

#include <WinDef.h>

#include <string>

class CFacadeBase;
class CUserSettingWindow;
struct tagUserSetting;

class USERSSETTING_API CUsersFacade {
public:
    explicit CUsersFacade(CFacadeBase* registry);
    // Deletes the settings window when one is open.
    ~CUsersFacade();
    CUsersFacade(const CUsersFacade&) = delete;
    CUsersFacade& operator=(const CUsersFacade&) = delete;

    // Always true.
    bool Initialize();
    // Nothing: the registry deletes the facade instead.
    void Release();

    // Rebuilds the user's settings file (see CUserSettingStore).
    bool InitUserSetting(const wchar_t* userId);
    // After a login: rebuilds the user's file, makes `userId` the current
    // user (the whole id: a cut one would name another user's folder) and
    // stores the user name and password.
    // False for a null argument, a failed rebuild (the current user is then
    // unchanged) or a failed write of the user name.
    bool UpdateUserSetting(const wchar_t* userName, const wchar_t* userId, const wchar_t* password);
    // False for a null or empty id; else the settings file read into `setting`.
    bool GetUserSetting(const wchar_t* userId, tagUserSetting* setting);
    // False for a null or empty id; else "Value" of the element `key` set.
    bool SetUserSetting(const wchar_t* userId, const wchar_t* key, const wchar_t* value);
    bool SetUserHotKeySetting(const wchar_t* userId, const wchar_t* key, const wchar_t* hotKey);
    // The current user's id; empty before the first login. Valid while the
    // facade lives.
    const wchar_t* GetUserUId() const { return m_strUserId.c_str(); }
    // False when no user is current; else the name of the current user's
    // first shortcut setting equal to `hotKey` goes to `out` (50 characters).
    bool GetFastKeyOperate(const wchar_t* hotKey, wchar_t* out);
    // False when no user is current; else the current user's first shortcut
    // other than `editing` equal to `hotKey`, named in `out`.
    bool IsConflictFastKey(const wchar_t* editing, const wchar_t* hotKey, wchar_t* out);
    // False when no user is current; else the general settings (true) or
    // the shortcuts (false) of the current user back to their defaults.
    bool BackDefaultSetting(bool general);

    // Opens the settings window over `parent` and runs it modally; returns
    // when it is closed. Nothing when one is open already.
    void CreateSettingWindow(HWND parent);

    // The settings window while it is open, else null.
    CUserSettingWindow* GetSettingWindow() const { return m_pSettingWindow; }
    // Turns the sound of the machine's audio sessions off when it is on and
    // on when it is off.
    void SetAudioVolume();

private:
    CFacadeBase* m_pRegistry;
    CUserSettingWindow* m_pSettingWindow = nullptr;
    std::wstring m_strUserId;
};
