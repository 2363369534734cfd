#include "CUserSettingStore.h"

#include "CAnalyzeKeyValue.h"
#include "CMarkupXml.h"
#include "FileOps.h"
#include "tagUserSetting.h"

#include <cwchar>
#include <cwctype>
#include <climits>

namespace {

struct SettingKey {
    const wchar_t* name;
    const wchar_t* defaultValue;
};

// The settings in file order, with their defaults.
constexpr SettingKey kKeys[] = {
    {L"UserName", L""},        {L"Password", L""},         {L"AutoLogin", L"0"},
    {L"StartRun", L"0"},       {L"CloseStyle", L"0"},      {L"UpdateStyle", L"0"},
    {L"BossKey", L"Alt+Q"},    {L"SoundKey", L"Alt+A"},    {L"SwitchTabsKey", L"Ctrl+Tab"},
    {L"ScreenShotKey", L"Ctrl+Alt+A"}, {L"FullScreenKey", L"F11"}, {L"RefreshKey", L"F5"},
    {L"BrowerType", L"GOOGLE"}, {L"ExitDisplay", L"0"},   {L"LoginData", L""},
    {L"LoginDataExpireTime", L"0"}, {L"LoginToken", L""},  {L"MutedGameIds", L""},
};

constexpr SettingKey kGeneralDefaults[] = {
    {L"AutoLogin", L"0"}, {L"StartRun", L"0"}, {L"CloseStyle", L"0"}, {L"UpdateStyle", L"0"},
    {L"BrowerType", L"GOOGLE"},
};

constexpr SettingKey kHotKeyDefaults[] = {
    {L"BossKey", L"Alt+Q"},       {L"SoundKey", L"Alt+A"},   {L"SwitchTabsKey", L"Ctrl+Tab"},
    {L"ScreenShotKey", L"Ctrl+Alt+A"}, {L"FullScreenKey", L"F11"}, {L"RefreshKey", L"F5"},
};

constexpr const wchar_t* kSmallNumber = L"SmallNumber";
constexpr const wchar_t* kUser = L"User";
constexpr const wchar_t* kValue = L"Value";

bool IsEmptyId(const wchar_t* userId) { return userId == nullptr || *userId == L'\0'; }

// The user's file path, its folders made sure of; empty when they cannot be.
// The file holds the user's login token: "Users/", the user's folder and
// the file are private, also when an older run made them readable.
std::wstring PreparedPath(const wchar_t* userId) {
    std::wstring path = CUserSettingStore::GetFilePath(userId);
    if (path.empty()) return {};
    const std::wstring users = FileOps::GetCurrentDir() + L"Users/";
    if (!FileOps::MakeSurePrivateDirExist(users.c_str()) || !FileOps::MakeSurePrivateDirExist(path.c_str()))
        return {};
    if (FileOps::FileExist(path.c_str()) && !FileOps::MakePrivate(path.c_str())) return {};
    return path;
}

// Loads the file and steps into its root "UserSetting".
bool LoadRoot(const std::wstring& path, CMarkupXml& xml) {
    if (path.empty() || !FileOps::FileExist(path.c_str())) return false;
    if (!xml.Load(path)) return false;
    if (!xml.FindElem(CUserSettingStore::kRootName)) return false;
    return xml.IntoElem();
}

// The "Value" of the root's first child `name`, searched from the first child.
std::wstring ValueOf(CMarkupXml& xml, const wchar_t* name) {
    xml.ResetMainPos();
    if (!xml.FindElem(name)) return {};
    return xml.GetAttrib(kValue);
}

// The leading decimal integer of a text, 0 when it does not start with one.
int32_t LeadingInt(const std::wstring& value) {
    long long n = std::wcstoll(value.c_str(), nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

void CopyName(wchar_t* out, const wchar_t* name) { tagUserSetting::CopyField(out, CUserSettingStore::kNameSize, name); }

// Sets each of `keys` in document order, each searched after the one before.
template <size_t N>
bool SetInOrder(const wchar_t* userId, const SettingKey (&keys)[N]) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    CMarkupXml xml;
    if (!LoadRoot(path, xml)) return false;
    xml.ResetMainPos();
    for (const SettingKey& key : keys) {
        if (!xml.FindElem(key.name)) return false;
        if (!xml.SetAttrib(kValue, key.defaultValue)) return false;
    }
    return xml.Save(path);
}

// Visits the six shortcuts in their order, each searched after the one
// before (a missing one is skipped); the first one other than `editing`
// (null: none excluded) equal to `hotKey` is the result.
bool FindShortcut(const wchar_t* userId, const wchar_t* editing, const wchar_t* hotKey, wchar_t* out) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    CMarkupXml xml;
    if (!LoadRoot(path, xml)) return false;
    CAnalyzeKeyValue wanted(hotKey);
    xml.ResetMainPos();
    for (const SettingKey& key : kHotKeyDefaults) {
        if (!xml.FindElem(key.name)) continue;
        if (editing != nullptr && std::wcscmp(editing, key.name) == 0) continue;
        std::wstring value = xml.GetAttrib(kValue);
        if (CAnalyzeKeyValue(value.c_str()).IsSameKey(wanted)) {
            if (out != nullptr) CopyName(out, key.name);
            return true;
        }
    }
    return false;
}

}  // namespace

std::wstring CUserSettingStore::GetFilePath(const wchar_t* userId) {
    if (IsEmptyId(userId)) return {};
    // The id names one folder under "Users": nothing that leads elsewhere.
    std::wstring id = userId;
    if (id == L"." || id == L".." || id.find_first_of(L"/\\") != std::wstring::npos) return {};
    std::wstring folder = FileOps::GetCurrentDir();
    if (folder.empty()) return {};
    return folder + L"Users/" + userId + L"/" + kFileName;
}

bool CUserSettingStore::InitUserSetting(const wchar_t* userId) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    if (path.empty()) return false;

    CMarkupXml old;
    bool hasOld = FileOps::FileExist(path.c_str()) != 0;
    if (hasOld && !LoadRoot(path, old)) return false;

    CMarkupXml doc;
    if (!doc.AddElem(kRootName) || !doc.IntoElem()) return false;
    for (const SettingKey& key : kKeys) {
        std::wstring value = hasOld ? ValueOf(old, key.name) : std::wstring();
        if (value.empty()) value = key.defaultValue;
        if (!doc.AddElem(key.name) || !doc.SetAttrib(kValue, value)) return false;
    }
    if (!doc.AddElem(kSmallNumber) || !doc.IntoElem()) return false;
    if (hasOld) {
        old.ResetMainPos();
        if (old.FindElem(kSmallNumber) && old.IntoElem()) {
            while (old.FindElem(kUser)) {
                if (!doc.AddElem(kUser)) return false;
                for (const wchar_t* attribute : {L"UserName", L"Password", L"Url"}) {
                    if (!doc.SetAttrib(attribute, old.GetAttrib(attribute))) return false;
                }
            }
        }
    }
    return doc.Save(path);
}

bool CUserSettingStore::GetUserSetting(const wchar_t* userId, tagUserSetting* setting) {
    if (IsEmptyId(userId) || setting == nullptr) return false;
    std::wstring path = PreparedPath(userId);
    CMarkupXml xml;
    if (!LoadRoot(path, xml)) return false;

    tagUserSetting::CopyField(setting->UserName, 50, ValueOf(xml, L"UserName").c_str());
    tagUserSetting::CopyField(setting->Password, 50, ValueOf(xml, L"Password").c_str());

    auto number = [&xml](const wchar_t* name, int32_t& field) {
        std::wstring value = ValueOf(xml, name);
        if (!value.empty()) field = LeadingInt(value);
    };
    auto text = [&xml](const wchar_t* name, wchar_t* field) {
        std::wstring value = ValueOf(xml, name);
        if (!value.empty()) tagUserSetting::CopyField(field, 20, value.c_str());
    };
    auto owned = [&xml](const wchar_t* name, wchar_t*& field) {
        std::wstring value = ValueOf(xml, name);
        if (!value.empty()) tagUserSetting::ReplaceText(field, value.c_str());
    };
    number(L"AutoLogin", setting->AutoLogin);
    number(L"StartRun", setting->StartRun);
    number(L"CloseStyle", setting->CloseStyle);
    number(L"UpdateStyle", setting->UpdateStyle);
    text(L"Language", setting->Language);
    text(L"BossKey", setting->BossKey);
    text(L"SoundKey", setting->SoundKey);
    text(L"SwitchTabsKey", setting->SwitchTabsKey);
    text(L"ScreenShotKey", setting->ScreenShotKey);
    text(L"FullScreenKey", setting->FullScreenKey);
    text(L"RefreshKey", setting->RefreshKey);
    text(L"BrowerType", setting->BrowerType);
    number(L"ExitDisplay", setting->ExitDisplay);
    owned(L"LoginData", setting->LoginData);
    number(L"LoginDataExpireTime", setting->LoginDataExpireTime);
    owned(L"LoginToken", setting->LoginToken);
    owned(L"MutedGameIds", setting->MutedGameIds);
    return true;
}

bool CUserSettingStore::SetUserSetting(const wchar_t* userId, const wchar_t* key, const wchar_t* value) {
    if (IsEmptyId(userId)) return false;
    // Only a plain element name: a path would reach elsewhere in the document.
    if (key == nullptr || !CMarkupXml::IsValidName(key)) return false;
    std::wstring path = PreparedPath(userId);
    CMarkupXml xml;
    if (!LoadRoot(path, xml)) return false;
    xml.ResetMainPos();
    if (!xml.FindElem(key)) return false;
    if (!xml.SetAttrib(kValue, value ? value : L"")) return false;
    return xml.Save(path);
}

bool CUserSettingStore::BackDefaultSetting(const wchar_t* userId, bool general) {
    return general ? SetInOrder(userId, kGeneralDefaults) : SetInOrder(userId, kHotKeyDefaults);
}

bool CUserSettingStore::IsConflictFastKey(const wchar_t* userId, const wchar_t* editing, const wchar_t* hotKey,
                                          wchar_t* out) {
    return FindShortcut(userId, editing ? editing : L"", hotKey, out);
}

bool CUserSettingStore::GetFastKeyOperate(const wchar_t* userId, const wchar_t* hotKey, wchar_t* out) {
    return FindShortcut(userId, nullptr, hotKey, out);
}
