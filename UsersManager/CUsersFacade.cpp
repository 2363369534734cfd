/*
 * Keeps the id of the current user and passes settings requests on to CUserSettingStore, adding
 * that id where the caller gives none. UpdateUserSetting sets the id; before that, the shortcut
 * lookups and the reset to defaults return false. The facade also owns the settings window, from
 * its creation until its modal loop has ended.
 */
#include "CUsersFacade.h"

#include "CCoreAudioVolume.h"
#include "CUserSettingStore.h"
#include "CUserSettingWindow.h"
#include "tagUserSetting.h"

#include <UIlib.h>

CUsersFacade::CUsersFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

// The native window goes first, because its closing messages still call into the object that is
// deleted next.
CUsersFacade::~CUsersFacade() {
    if (m_pSettingWindow != nullptr) {
        HWND window = m_pSettingWindow->GetHWND();
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
        delete m_pSettingWindow;
        m_pSettingWindow = nullptr;
    }
}

bool CUsersFacade::Initialize() { return true; }

void CUsersFacade::Release() {}

bool CUsersFacade::InitUserSetting(const wchar_t* userId) { return CUserSettingStore::InitUserSetting(userId); }

bool CUsersFacade::UpdateUserSetting(const wchar_t* userName, const wchar_t* userId, const wchar_t* password) {
    if (userName == nullptr || userId == nullptr || password == nullptr) return false;
    if (!CUserSettingStore::InitUserSetting(userId)) return false;
    // Set after the rebuild has succeeded but before the name is written, so a failed write of the
    // name still leaves the new user current.
    m_strUserId = userId;
    if (!CUserSettingStore::SetUserSetting(userId, L"UserName", userName)) return false;
    CUserSettingStore::SetUserSetting(userId, L"Password", password);
    return true;
}

bool CUsersFacade::GetUserSetting(const wchar_t* userId, tagUserSetting* setting) {
    if (userId == nullptr || *userId == L'\0') return false;
    return CUserSettingStore::GetUserSetting(userId, setting);
}

bool CUsersFacade::SetUserSetting(const wchar_t* userId, const wchar_t* key, const wchar_t* value) {
    if (userId == nullptr || *userId == L'\0') return false;
    return CUserSettingStore::SetUserSetting(userId, key, value);
}

bool CUsersFacade::SetUserHotKeySetting(const wchar_t* userId, const wchar_t* key, const wchar_t* hotKey) {
    return SetUserSetting(userId, key, hotKey);
}

bool CUsersFacade::GetFastKeyOperate(const wchar_t* hotKey, wchar_t* out) {
    if (m_strUserId.empty()) return false;
    return CUserSettingStore::GetFastKeyOperate(m_strUserId.c_str(), hotKey, out);
}

bool CUsersFacade::IsConflictFastKey(const wchar_t* editing, const wchar_t* hotKey, wchar_t* out) {
    if (m_strUserId.empty()) return false;
    return CUserSettingStore::IsConflictFastKey(m_strUserId.c_str(), editing, hotKey, out);
}

bool CUsersFacade::BackDefaultSetting(bool general) {
    if (m_strUserId.empty()) return false;
    return CUserSettingStore::BackDefaultSetting(m_strUserId.c_str(), general);
}

// ShowModal runs its own message loop, so this method can be called again before the first call
// has returned. The pointer is set before the window is created so that such a call finds it.
void CUsersFacade::CreateSettingWindow(HWND parent) {
    if (m_pSettingWindow != nullptr) {
        // Asked for again (the tray menu): the open one is shown, not doubled.
        if (HWND open = m_pSettingWindow->GetHWND(); open != nullptr && ::IsWindow(open)) {
            ::ShowWindow(open, SW_SHOWNORMAL);
            ::SetForegroundWindow(open);
        }
        return;
    }
    m_pSettingWindow = new CUserSettingWindow(m_pRegistry);
    // The window framework's dialog style: WS_POPUP, WS_VISIBLE,
    // WS_CLIPSIBLINGS, WS_CLIPCHILDREN, WS_CAPTION, WS_SYSMENU.
    constexpr DWORD kDialogStyle = 0x96C80000;
    if (m_pSettingWindow->Create(parent, L"Setting", kDialogStyle, WS_EX_WINDOWEDGE) != nullptr) {
        m_pSettingWindow->CenterWindow();
        m_pSettingWindow->ShowModal();
    }
    // Reached after closing and after a failed Create alike. The window does not delete itself,
    // and a pointer left set would block every later opening.
    delete m_pSettingWindow;
    m_pSettingWindow = nullptr;
}

// Any nonzero state counts as on and is switched to 0; 0 is switched to 1.
void CUsersFacade::SetAudioVolume() { CCoreAudioVolume::EnableSound(CCoreAudioVolume::GetEnableSound() ? 0 : 1); }
