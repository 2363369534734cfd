#include "CUserSettingStore.h"

#include "AtomicReplace.h"
#include "CAnalyzeKeyValue.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CMarkupXml.h"
#include "FileOps.h"
#include "tagUserSetting.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <cwctype>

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

// Writers of one user's file, in this process or another (two clients, the
// settings window beside a login), take turns: each holds an exclusive lock
// of "UserSetting.data.lock" from its read to its rename, so no write is
// lost to another's read of the old file. A process that dies loses its lock.
class UserFileLock {
public:
    static constexpr ULONGLONG kLockWaitMs = 5000;

    explicit UserFileLock(const std::wstring& path) {
        if (path.empty()) return;
        m_hFile = CreateFileW((path + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OwnerOnlySecurity(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_hFile == INVALID_HANDLE_VALUE) return;
        // The settings window saves on the UI thread: a writer that hangs with
        // the lock held must not freeze it, so the wait is bounded and the
        // operation then fails as any unwritable file does.
        const ULONGLONG giveUp = GetTickCount64() + kLockWaitMs;
        for (;;) {
            OVERLAPPED whole{};
            if (LockFileEx(m_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
                           &whole)) {
                m_bHeld = true;
                return;
            }
            if (GetTickCount64() >= giveUp) {
                LOG_WARN(CLogger::getOutPutMsg(L"the user's settings are locked by another writer"),
                         "CUserSettingStore");
                return;
            }
            Sleep(10);
        }
    }
    ~UserFileLock() {
        if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);  // drops the lock
    }
    UserFileLock(const UserFileLock&) = delete;
    UserFileLock& operator=(const UserFileLock&) = delete;
    bool Held() const { return m_bHeld; }

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_bHeld = false;
};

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

// Temporary files of writers that died before their rename (a crash, a
// kill): with the user's lock held no other writer is mid-write, so every
// one there is a leftover.
void RemoveLeftoverTemporaries(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((path + L".*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Writes the document as UTF-8 to a new file beside `path` (the owner's
// alone), brings it to the disk and renames it over `path`: a crash or a
// full disk leaves the old file or the new one, never a part of either.
// Called with the user's lock held.
bool SaveDocument(const CMarkupXml& xml, const std::wstring& path) {
    RemoveLeftoverTemporaries(path);
    return jovfiles::ReplaceFileContent(path, CCharacterConversion::GetUtf8FromeUnicode(xml.GetDoc()), true);
}

// Loads the file and steps into its root "UserSetting".
bool LoadRoot(const std::wstring& path, CMarkupXml& xml) {
    if (path.empty() || !FileOps::FileExist(path.c_str())) return false;
    if (!xml.Load(path)) return false;
    if (!xml.FindElem(CUserSettingStore::kRootName)) return false;
    return xml.IntoElem();
}

bool BuildDocument(CMarkupXml* old, CMarkupXml& doc);

// A file that is there but is not a settings file (cut, not XML, another
// root) would fail every later call: it is moved aside, kept for a look,
// and the file is rebuilt with the defaults. Called with the user's lock held.
bool RepairBrokenFile(const std::wstring& path) {
    std::wstring aside;
    for (int n = 0; n < 100; ++n) {
        std::wstring candidate = path + L".broken" + (n == 0 ? std::wstring() : L"-" + std::to_wstring(n));
        if (!FileOps::FileExist(candidate.c_str())) {
            aside = candidate;
            break;
        }
    }
    if (aside.empty() || !MoveFileExW(path.c_str(), aside.c_str(), 0)) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot move the unreadable settings file {} aside"), "CUserSettingStore",
                 path);
        return false;
    }
    LOG_WARN(CLogger::getOutPutMsg(L"the settings file {} could not be read; kept as {}, rebuilt with the defaults"),
             "CUserSettingStore", path, aside);
    CMarkupXml doc;
    return BuildDocument(nullptr, doc) && SaveDocument(doc, path);
}

// Opens the user's settings for one operation: takes the lock, loads the
// document into `xml` and steps into its root, repairing a file that
// cannot be read. False when there is no file or nothing can be done.
bool OpenUserFile(const std::wstring& path, UserFileLock& lock, CMarkupXml& xml) {
    if (path.empty() || !lock.Held() || !FileOps::FileExist(path.c_str())) return false;
    if (LoadRoot(path, xml)) return true;
    return RepairBrokenFile(path) && LoadRoot(path, xml);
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
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml)) return false;
    xml.ResetMainPos();
    for (const SettingKey& key : keys) {
        if (!xml.FindElem(key.name)) return false;
        if (!xml.SetAttrib(kValue, key.defaultValue)) return false;
    }
    return SaveDocument(xml, path);
}

// Visits the six shortcuts in their order, each searched after the one
// before (a missing one is skipped); the first one other than `editing`
// (null: none excluded) equal to `hotKey` is the result.
bool FindShortcut(const wchar_t* userId, const wchar_t* editing, const wchar_t* hotKey, wchar_t* out) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml)) return false;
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

// The new document of a rebuild: every setting in order with the value of
// `old` (null: none), an empty one getting its default, then the alternate
// accounts of `old`.
bool BuildDocument(CMarkupXml* old, CMarkupXml& doc) {
    if (!doc.AddElem(CUserSettingStore::kRootName) || !doc.IntoElem()) return false;
    for (const SettingKey& key : kKeys) {
        std::wstring value = old ? ValueOf(*old, key.name) : std::wstring();
        if (value.empty()) value = key.defaultValue;
        if (!doc.AddElem(key.name) || !doc.SetAttrib(kValue, value)) return false;
    }
    if (!doc.AddElem(kSmallNumber) || !doc.IntoElem()) return false;
    if (old != nullptr) {
        old->ResetMainPos();
        if (old->FindElem(kSmallNumber) && old->IntoElem()) {
            while (old->FindElem(kUser)) {
                if (!doc.AddElem(kUser)) return false;
                for (const wchar_t* attribute : {L"UserName", L"Password", L"Url"}) {
                    if (!doc.SetAttrib(attribute, old->GetAttrib(attribute))) return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool CUserSettingStore::IsPlainUserId(const wchar_t* userId) {
    if (IsEmptyId(userId)) return false;
    std::wstring id = userId;
    if (id.size() > kMaxUserIdLength || id == L"." || id == L"..") return false;
    for (wchar_t c : id) {
        // No separator, and nothing a file name cannot hold or show.
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::wstring CUserSettingStore::GetFilePath(const wchar_t* userId) {
    // The id names one folder under "Users": nothing that leads elsewhere.
    if (!IsPlainUserId(userId)) return {};
    std::wstring folder = FileOps::GetCurrentDir();
    if (folder.empty()) return {};
    return folder + L"Users/" + userId + L"/" + kFileName;
}

bool CUserSettingStore::InitUserSetting(const wchar_t* userId) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    if (path.empty()) return false;
    UserFileLock lock(path);
    if (!lock.Held()) return false;

    CMarkupXml old;
    bool hasOld = FileOps::FileExist(path.c_str()) != 0;
    if (hasOld && !LoadRoot(path, old)) {
        // Unreadable: kept aside, and the user starts again from the defaults.
        if (!RepairBrokenFile(path)) return false;
        hasOld = false;
    }
    CMarkupXml doc;
    if (!BuildDocument(hasOld ? &old : nullptr, doc)) return false;
    return SaveDocument(doc, path);
}

bool CUserSettingStore::GetUserSetting(const wchar_t* userId, tagUserSetting* setting) {
    if (IsEmptyId(userId) || setting == nullptr) return false;
    std::wstring path = PreparedPath(userId);
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml)) return false;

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
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml)) return false;
    xml.ResetMainPos();
    if (!xml.FindElem(key)) return false;
    if (!xml.SetAttrib(kValue, value ? value : L"")) return false;
    return SaveDocument(xml, path);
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

namespace {

// Steps into "SmallNumber" of an opened file; false when it is missing.
bool IntoSmallNumber(CMarkupXml& xml) {
    xml.ResetMainPos();
    return xml.FindElem(kSmallNumber) && xml.IntoElem();
}

// Edits the alternate accounts under the user's lock and saves when `edit` says so.
template <class Edit>
bool EditSmallNumbers(const wchar_t* userId, Edit edit) {
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml) || !IntoSmallNumber(xml)) return false;
    if (!edit(xml)) return false;
    return SaveDocument(xml, path);
}

}  // namespace

bool CUserSettingStore::GetSmallNumbers(const wchar_t* userId, std::vector<SmallNumber>& accounts) {
    accounts.clear();
    if (IsEmptyId(userId)) return false;
    std::wstring path = PreparedPath(userId);
    UserFileLock lock(path);
    CMarkupXml xml;
    if (!OpenUserFile(path, lock, xml) || !IntoSmallNumber(xml)) return false;
    while (xml.FindElem(kUser)) {
        accounts.push_back({xml.GetAttrib(L"UserName"), xml.GetAttrib(L"Password"), xml.GetAttrib(L"Url")});
    }
    return true;
}

bool CUserSettingStore::AddSmallNumber(const wchar_t* userId, const SmallNumber& account) {
    return EditSmallNumbers(userId, [&](CMarkupXml& xml) {
        while (xml.FindElem(kUser)) {
        }
        return xml.AddElem(kUser) && xml.SetAttrib(L"UserName", account.userName) &&
               xml.SetAttrib(L"Password", account.password) && xml.SetAttrib(L"Url", account.url);
    });
}

bool CUserSettingStore::RemoveSmallNumber(const wchar_t* userId, const std::wstring& userName) {
    return EditSmallNumbers(userId, [&](CMarkupXml& xml) {
        while (xml.FindElem(kUser)) {
            if (xml.GetAttrib(L"UserName") == userName) return xml.RemoveElem();
        }
        return false;
    });
}

bool CUserSettingStore::SetSmallNumberPassword(const wchar_t* userId, const std::wstring& userName,
                                               const std::wstring& password) {
    return EditSmallNumbers(userId, [&](CMarkupXml& xml) {
        while (xml.FindElem(kUser)) {
            if (xml.GetAttrib(L"UserName") == userName) return xml.SetAttrib(L"Password", password);
        }
        return false;
    });
}
