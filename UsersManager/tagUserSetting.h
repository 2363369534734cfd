// One user's settings as the libraries of the suite pass them around: the
// client, the login library and the settings library all fill and read this
// record. Everything is defined here, in the header, so every library that
// creates a record gets the same defaults.
//
// The three variable-length texts are owned by the record (new[] / delete[])
// and are never null; a copy gets its own copies of them, so records can be
// copied and assigned without freeing a text twice.
#pragma once

#include <cstdint>
#include <cwchar>

struct tagUserSetting {
    wchar_t UserName[50];
    wchar_t Password[50];
    int32_t AutoLogin;
    int32_t StartRun;
    int32_t CloseStyle;
    int32_t UpdateStyle;
    wchar_t Language[20];
    wchar_t BossKey[20];
    wchar_t SoundKey[20];
    wchar_t SwitchTabsKey[20];
    wchar_t ScreenShotKey[20];
    wchar_t FullScreenKey[20];
    wchar_t RefreshKey[20];
    wchar_t BrowerType[20];
    int32_t ExitDisplay;
    wchar_t* LoginData;
    int32_t LoginDataExpireTime;
    wchar_t* LoginToken;
    wchar_t* MutedGameIds;

    tagUserSetting()
        : UserName{},
          Password{},
          AutoLogin(0),
          StartRun(0),
          CloseStyle(0),
          UpdateStyle(0),
          Language{},
          BossKey{},
          SoundKey{},
          SwitchTabsKey{},
          ScreenShotKey{},
          FullScreenKey{},
          RefreshKey{},
          BrowerType{},
          ExitDisplay(0),
          LoginData(CopyText(L"")),
          LoginDataExpireTime(0),
          LoginToken(CopyText(L"")),
          MutedGameIds(CopyText(L"")) {
        CopyField(Language, 20, L"English");
        CopyField(BossKey, 20, L"Alt+Q");
        CopyField(SoundKey, 20, L"Alt+A");
        CopyField(SwitchTabsKey, 20, L"Ctrl+Tab");
        CopyField(ScreenShotKey, 20, L"Ctrl+Alt+A");
        CopyField(FullScreenKey, 20, L"F11");
        CopyField(RefreshKey, 20, L"F5");
        CopyField(BrowerType, 20, L"GOOGLE");
    }

    tagUserSetting(const tagUserSetting& other)
        : LoginData(CopyText(other.LoginData)),
          LoginToken(CopyText(other.LoginToken)),
          MutedGameIds(CopyText(other.MutedGameIds)) {
        CopyFixedFields(other);
    }

    tagUserSetting& operator=(const tagUserSetting& other) {
        if (this != &other) {
            CopyFixedFields(other);
            ReplaceText(LoginData, other.LoginData);
            ReplaceText(LoginToken, other.LoginToken);
            ReplaceText(MutedGameIds, other.MutedGameIds);
        }
        return *this;
    }

    ~tagUserSetting() {
        delete[] LoginData;
        delete[] LoginToken;
        delete[] MutedGameIds;
    }

    // Makes `field` (one of the three owned texts) a copy of `text` (null: empty).
    static void ReplaceText(wchar_t*& field, const wchar_t* text) {
        wchar_t* copy = CopyText(text);
        delete[] field;
        field = copy;
    }

    // A new[] copy of `text`; null gives an empty text.
    static wchar_t* CopyText(const wchar_t* text) {
        if (text == nullptr) text = L"";
        size_t length = std::wcslen(text);
        wchar_t* copy = new wchar_t[length + 1];
        std::wmemcpy(copy, text, length + 1);
        return copy;
    }

    // At most size-1 characters of `text` and a terminator.
    static void CopyField(wchar_t* field, size_t size, const wchar_t* text) {
        if (text == nullptr) text = L"";
        size_t length = std::wcslen(text);
        if (length > size - 1) length = size - 1;
        std::wmemcpy(field, text, length);
        field[length] = L'\0';
    }

private:
    void CopyFixedFields(const tagUserSetting& other) {
        std::wmemcpy(UserName, other.UserName, 50);
        std::wmemcpy(Password, other.Password, 50);
        AutoLogin = other.AutoLogin;
        StartRun = other.StartRun;
        CloseStyle = other.CloseStyle;
        UpdateStyle = other.UpdateStyle;
        std::wmemcpy(Language, other.Language, 20);
        std::wmemcpy(BossKey, other.BossKey, 20);
        std::wmemcpy(SoundKey, other.SoundKey, 20);
        std::wmemcpy(SwitchTabsKey, other.SwitchTabsKey, 20);
        std::wmemcpy(ScreenShotKey, other.ScreenShotKey, 20);
        std::wmemcpy(FullScreenKey, other.FullScreenKey, 20);
        std::wmemcpy(RefreshKey, other.RefreshKey, 20);
        std::wmemcpy(BrowerType, other.BrowerType, 20);
        ExitDisplay = other.ExitDisplay;
        LoginDataExpireTime = other.LoginDataExpireTime;
    }
};
