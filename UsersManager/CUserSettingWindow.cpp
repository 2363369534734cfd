/*
 * Fills the settings pages from the current user's stored settings and writes later changes back,
 * mostly through CUsersFacade. Control events enter at Notify, which passes option changes to
 * OnSelectChanged, buttons to OnClick and changed shortcut texts to SaveFastSetting. Keys take a
 * longer way: the message filter calls OnShortcutKey, which builds a text in m_strPendingKey and
 * puts it into the current edit, and the edit's "textchanged" then leads to the save. m_bLoaded
 * separates filling the page from changes by the user: until it is set, StoreGeneral writes
 * nothing. InitWindow has to find the controls before LoadUserSetting can fill them.
 */
#include "CUserSettingWindow.h"

#include "CAnalyzeKeyValue.h"
#include "CCharacterConversion.h"
#include "CConflictTipWindow.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CMessageBoxFacade.h"
#include "CSystemOperate.h"
#include "CUserSettingStore.h"
#include "CUserOperateLogFacade.h"
#include "CUsersFacade.h"
#include "LanguageManager.h"
#include "tagUserSetting.h"

#include <exception>

using namespace DuiLib;

namespace {

// The six shortcut edits, in the order of the settings, with the setting
// each stores (null: shown and checked for clashes only).
struct ShortcutEdit {
    // The control's name in the skin, by which FindShortcutEdit recognises a sender.
    const wchar_t* edit;
    // The key handed to IsConflictFastKey and SetUserSetting; with null, SaveFastSetting returns
    // before either call.
    const wchar_t* element;
};
// The index ties three lists together: this table, kShortcutDefaults and the values array in
// LoadUserSetting. An entry added or moved in one needs the same change in the other two, or an
// edit shows another shortcut's keys. Index 3, for example, is screenshotedit, filled from
// ScreenShotKey and reset to Ctrl+Alt+A.
constexpr ShortcutEdit kShortcutEdits[] = {
    {L"bosskeyedit", L"BossKey"},        {L"soundedit", L"SoundKey"},  {L"tabtagedit", nullptr},
    {L"screenshotedit", L"ScreenShotKey"}, {L"fullscreenedit", nullptr}, {L"updateedit", nullptr},
};
// Only the texts put into the edits by DefaultFastKeySetting. The stored values are reset
// separately through BackDefaultSetting, so the two sets have to agree.
constexpr const wchar_t* kShortcutDefaults[] = {L"Alt+Q", L"Alt+A", L"Ctrl+Tab", L"Ctrl+Alt+A", L"F11", L"F5"};

// The position of the English item in the language list.
constexpr int kEnglishItem = 4;
constexpr int kOperateKindSettings = 6;
// How far above the top of its edit the clash tip is placed, in pixels.
constexpr int kTipRaise = 20;

// Null for a control that is not a shortcut edit, which Notify uses as its test. The result points
// into the static table, so it stays valid.
const ShortcutEdit* FindShortcutEdit(const CControlUI* control) {
    if (control == nullptr) return nullptr;
    for (const ShortcutEdit& entry : kShortcutEdits) {
        if (control->GetName() == entry.edit) return &entry;
    }
    return nullptr;
}

std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).str(); }

}  // namespace

CUserSettingWindow::CUserSettingWindow(CFacadeBase* registry) : m_pRegistry(registry) {}

CUserSettingWindow::~CUserSettingWindow() = default;

LPCTSTR CUserSettingWindow::GetWindowClassName() const { return _T("CUserSettingWindow"); }

CDuiString CUserSettingWindow::GetSkinFolder() { return CDuiString(); }

CDuiString CUserSettingWindow::GetSkinFile() { return _T("SkinXml\\UsersSettingManager\\SettingWindow.xml"); }

// Looked up at each call and may be null, so callers test it before use.
CUsersFacade* CUserSettingWindow::Users() const { return FacadeOf<CUsersFacade>(m_pRegistry); }

// Gives an empty text instead of null when there is no facade, so callers can test the first
// character directly. The pointer belongs to the facade's string and must not be kept across a
// change of user.
const wchar_t* CUserSettingWindow::CurrentUserId() const {
    CUsersFacade* users = Users();
    return users != nullptr ? users->GetUserUId() : L"";
}

// A control missing from the skin leaves its pointer null, and the later code tests for that. The
// casts are unchecked, however: each name in the skin has to stay on a control of the class it is
// cast to here.
void CUserSettingWindow::InitWindow() {
    m_pAutoLogin = static_cast<CCheckBoxUI*>(m_pm.FindControl(_T("autologinbox")));
    m_pStartRun = static_cast<CCheckBoxUI*>(m_pm.FindControl(_T("startrunbox")));
    m_pMinToTray = static_cast<COptionUI*>(m_pm.FindControl(_T("mintotrayopt")));
    m_pDirectOut = static_cast<COptionUI*>(m_pm.FindControl(_T("directoutopt")));
    m_pAutoUpdate = static_cast<COptionUI*>(m_pm.FindControl(_T("autoupdateopt")));
    m_pNotifyUpdate = static_cast<COptionUI*>(m_pm.FindControl(_T("unupdateopt")));
    m_pGoogleBrowser = static_cast<COptionUI*>(m_pm.FindControl(_T("googlebroweropt")));
    m_pIeBrowser = static_cast<COptionUI*>(m_pm.FindControl(_T("iebroweropt")));
    m_pLanguage = static_cast<CComboUI*>(m_pm.FindControl(_T("languagecombo")));
    m_pTabs = static_cast<CTabLayoutUI*>(m_pm.FindControl(_T("settingtab")));
    m_pGeneralSaved = m_pm.FindControl(_T("routinesavestate"));
    m_pShortcutSaved = m_pm.FindControl(_T("fastsavestate"));

    // Has to come before LoadUserSetting: OnSelectChanged tells from the hidden state that this
    // browser mode is no longer offered.
    if (m_pIeBrowser) m_pIeBrowser->SetVisible(false);
    // The wheel scrolls the page, not the language choice.
    if (m_pLanguage) m_pLanguage->SetScrollSelect(false);
    if (m_pGeneralSaved) m_pGeneralSaved->SetVisible(false);
    if (m_pShortcutSaved) m_pShortcutSaved->SetVisible(false);
    // The filter calls back into this window, so OnDestroy takes it out again.
    m_pm.AddPreMessageFilter(&m_keyFilter);
    LoadUserSetting();
}

// Setting the controls here raises the same notifications as a click by the user. General values
// are not written back because m_bLoaded is still false, and shortcut texts are not because no key
// is pending.
void CUserSettingWindow::LoadUserSetting() {
    try {
        tagUserSetting setting;
        CUsersFacade* users = Users();
        const wchar_t* id = CurrentUserId();
        // Without a current user or readable settings the controls stay as the skin made them; the
        // language below does not depend on a user and is loaded anyway.
        if (users != nullptr && *id != L'\0' && users->GetUserSetting(id, &setting)) {
            if (m_pAutoLogin && setting.AutoLogin == 1) m_pAutoLogin->SetCheck(true);
            if (m_pStartRun && setting.StartRun == 1) m_pStartRun->SetCheck(true);
            // A style other than 1 falls to the tray option, so one of the two is selected even
            // for an unexpected value. The update style and the browser mode are chosen in the
            // same way.
            if (COptionUI* close = setting.CloseStyle == 1 ? m_pDirectOut : m_pMinToTray) close->Selected(true);
            if (COptionUI* update = setting.UpdateStyle == 1 ? m_pNotifyUpdate : m_pAutoUpdate) update->Selected(true);
            if (COptionUI* browser = std::wstring(setting.BrowerType) == L"IE" ? m_pIeBrowser : m_pGoogleBrowser)
                browser->Selected(true);
            const wchar_t* values[] = {setting.BossKey,       setting.SoundKey,      setting.SwitchTabsKey,
                                       setting.ScreenShotKey, setting.FullScreenKey, setting.RefreshKey};
            for (size_t i = 0; i < std::size(kShortcutEdits); ++i) {
                if (CControlUI* edit = m_pm.FindControl(kShortcutEdits[i].edit)) edit->SetText(values[i]);
            }
        }
        LanguageManager language(LanguageManager::GetInstance());
        // Set before the list selects its item: Notify compares the list's text with this member,
        // and equal texts keep the restart question from appearing while the page is being filled.
        m_strCurrentLanguage = CCharacterConversion::GetUnicodeFromeUtf8(language.GetCurrentLanguage());
        if (m_pLanguage) {
            m_pLanguage->SetText(m_strCurrentLanguage.c_str());
            m_pLanguage->SelectItem(language.GetLanguageUiIndex(m_strCurrentLanguage));
        }
        // From here on changes count as the user's. An exception skips this line, so values from a
        // half-filled page are not stored, unless the hidden browser option has set the flag
        // already.
        m_bLoaded = true;
    } catch (const std::exception& e) {
        LogCaught(L"CUserSettingWindow::LoadUserSetting %s", &e);
    } catch (...) {
        LogCaught(L"CUserSettingWindow::LoadUserSetting %s", nullptr);
    }
}

// Handles the events of this window's own controls first; the base class then gets every message
// as well, whether or not it was used here.
void CUserSettingWindow::Notify(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (sender != nullptr) {
        if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
            OnSelectChanged(sender);
        } else if (msg.sType == DUI_MSGTYPE_CLICK) {
            OnClick(sender);
        } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && sender == m_pLanguage) {
            // Posted, so the question opens after the list's notification has returned. The
            // handler does not read the WPARAM; ChangeLanguage takes the choice from m_pLanguage.
            if (m_pLanguage->GetText().str() != m_strCurrentLanguage)
                PostMessage(kLanguageChangeMessage, reinterpret_cast<WPARAM>(m_pLanguage), 0);
        } else if (msg.sType == DUI_MSGTYPE_SETFOCUS && FindShortcutEdit(sender) != nullptr) {
            // The edit that OnShortcutKey writes to. Until a first shortcut edit gets the focus
            // this is null and keys pass through untouched.
            m_pCurrentEdit = sender;
        } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && FindShortcutEdit(sender) != nullptr) {
            SaveFastSetting(sender);
        }
    }
    WindowImplBase::Notify(msg);
}

// The two check boxes come first because clearing them matters too. The grouped options follow the
// test for !selected, so a group stores one value per change.
void CUserSettingWindow::OnSelectChanged(CControlUI* sender) {
    const CDuiString name = sender->GetName();
    // An option of a group reports its own change; the one it cleared is silent.
    const bool selected = static_cast<COptionUI*>(sender->GetInterface(_T("Option"))) != nullptr &&
                          static_cast<COptionUI*>(sender->GetInterface(_T("Option")))->IsSelected();
    if (name == _T("autologinbox")) {
        StoreGeneral(L"AutoLogin", selected ? L"1" : L"0");
        OperateLog(4, L"Login automatically");
    } else if (name == _T("startrunbox")) {
        StartAtLogon(selected);
        OperateLog(5, L"Launch at startup");
    } else if (!selected) {
        return;
    } else if (name == _T("mintotrayopt")) {
        StoreGeneral(L"CloseStyle", L"0");
        OperateLog(6, L"Minimize to tray");
    } else if (name == _T("directoutopt")) {
        StoreGeneral(L"CloseStyle", L"1");
    } else if (name == _T("autoupdateopt")) {
        StoreGeneral(L"UpdateStyle", L"0");
    } else if (name == _T("unupdateopt")) {
        StoreGeneral(L"UpdateStyle", L"1");
    } else if (name == _T("googlebroweropt")) {
        if (m_bLoaded) RestartPromptForBrowser(L"GOOGLE");
    } else if (name == _T("iebroweropt")) {
        if (!sender->IsVisible()) {
            // The mode is no longer offered: a user still in it is asked to
            // switch to the other one.
            m_bLoaded = true;
            if (m_pGoogleBrowser) m_pGoogleBrowser->Selected(true);
        } else if (m_bLoaded) {
            RestartPromptForBrowser(L"IE");
        }
    }
}

void CUserSettingWindow::OnClick(CControlUI* sender) {
    const CDuiString name = sender->GetName();
    if (name == _T("commoptbtn")) {
        if (m_pTabs) m_pTabs->SelectItem(0);
    } else if (name == _T("fastoptbtn")) {
        if (m_pTabs) m_pTabs->SelectItem(1);
    } else if (name == _T("finishbtn_Gen") || name == _T("finishbtn_Sht")) {
        // Nothing is left to save here, since changes are stored as they are made.
        Close(IDOK);
    } else if (name == _T("defaultsettings_Gen")) {
        DefaultRoutineSetting();
    } else if (name == _T("defaultfastbtn")) {
        DefaultFastKeySetting();
    }
}

// Does nothing while the page is being filled or without a facade.
void CUserSettingWindow::StoreGeneral(const wchar_t* key, const wchar_t* value) {
    CUsersFacade* users = Users();
    if (!m_bLoaded || users == nullptr) return;
    const wchar_t* id = CurrentUserId();
    if (*id != L'\0') users->SetUserSetting(id, key, value);
    ShowSaved(m_pGeneralSaved, kGeneralSavedTimer);
}

// Registering the start is not held back by m_bLoaded, only the storing is: a stored 1 ticks the
// box during loading and so comes through here as well.
void CUserSettingWindow::StartAtLogon(bool on) {
    // The choice is stored, and shown as saved, only when the Run value
    // really is as the box says; otherwise the box goes back.
    const bool done = on ? CSystemOperate::StartupRun()
                         : CSystemOperate::DeleteStartupRun() || !CSystemOperate::HasStartupRun();
    if (!done) {
        // The false keeps the box from reporting this change; otherwise putting it back would call
        // StartAtLogon again with the opposite value.
        if (m_bLoaded && m_pStartRun) m_pStartRun->SetCheck(!on, false);
        return;
    }
    StoreGeneral(L"StartRun", on ? L"1" : L"0");
}

void CUserSettingWindow::OperateLog(int number, const wchar_t* description) {
    if (auto* log = FacadeOf<CUserOperateLogFacade>(m_pRegistry))
        log->SendOperateLog(kOperateKindSettings, number, true, description);
}

// Also asks before defaults are restored, with other text ids. An answer other than MBR_OK counts
// as a refusal.
bool CUserSettingWindow::AskRestart(const wchar_t* titleId, const wchar_t* contentId) {
    auto* boxes = FacadeOf<CMessageBoxFacade>(m_pRegistry);
    if (boxes == nullptr) return false;
    return boxes->CreateMessageBoxWindow(MBT_QUESTION, Text(titleId), Text(contentId), m_hWnd) == MBR_OK;
}

// The mode is stored before the restart message is posted, so the restarted client finds the new
// value.
void CUserSettingWindow::RestartPromptForBrowser(const wchar_t* mode) {
    if (!AskRestart(L"id_restart_message", L"id_switch_language_restart_tips")) return;
    StoreGeneral(L"BrowerType", mode);
    PostToParent(kRestartMessage);
    Close(IDOK);
}

void CUserSettingWindow::ChangeLanguage() {
    if (!AskRestart(L"id_restart_message", L"id_switch_language_restart_tips")) return;
    if (m_pLanguage == nullptr) return;
    LanguageManager language(LanguageManager::GetInstance());
    const std::string name = CCharacterConversion::GetUtf8FromeUnicode(m_pLanguage->GetText().str());
    // Saved only: the running client keeps its language until the restart.
    language.SaveLanguageConfig(language.GetSupportLanguage(name, 0, 1));
    ShowSaved(m_pGeneralSaved, kGeneralSavedTimer);
    PostToParent(kRestartMessage);
    Close(IDOK);
}

// Setting the controls stores their values one by one through OnSelectChanged; BackDefaultSetting
// then resets the general settings as a whole. If the current language is not English, selecting
// the English item also posts the language message, so the restart question follows after this
// method returns.
void CUserSettingWindow::DefaultRoutineSetting() {
    try {
        if (!AskRestart(L"id_shortcuts_recovery", L"id_revert_shortcuts_default_tips")) return;
        if (m_pAutoLogin) m_pAutoLogin->SetCheck(false);
        if (m_pStartRun) m_pStartRun->SetCheck(false);
        if (m_pMinToTray) m_pMinToTray->Selected(true);
        if (m_pAutoUpdate) m_pAutoUpdate->Selected(true);
        if (m_pLanguage) m_pLanguage->SelectItem(kEnglishItem);
        if (CUsersFacade* users = Users()) users->BackDefaultSetting(true);
        ShowSaved(m_pGeneralSaved, kGeneralSavedTimer);
    } catch (const std::exception& e) {
        LogCaught(L"CUserSettingWindow::DefaultRoutineSetting %s", &e);
    } catch (...) {
        LogCaught(L"CUserSettingWindow::DefaultRoutineSetting %s", nullptr);
    }
}

void CUserSettingWindow::DefaultFastKeySetting() {
    try {
        if (!AskRestart(L"id_shortcuts_recovery", L"id_revert_shortcuts_default_tips")) return;
        for (size_t i = 0; i < std::size(kShortcutEdits); ++i) {
            // These texts are not saved through SaveFastSetting, which returns when no complete
            // key is pending. The stored shortcuts are reset by BackDefaultSetting below.
            if (CControlUI* edit = m_pm.FindControl(kShortcutEdits[i].edit)) edit->SetText(kShortcutDefaults[i]);
        }
        if (CUsersFacade* users = Users()) users->BackDefaultSetting(false);
        ShowSaved(m_pShortcutSaved, kShortcutSavedTimer);
    } catch (const std::exception& e) {
        LogCaught(L"CUserSettingWindow::DefaultFastKeySetting %s", &e);
    } catch (...) {
        LogCaught(L"CUserSettingWindow::DefaultFastKeySetting %s", nullptr);
    }
}

// With bHandled true the message is not dispatched, so the key does not reach the edit or the
// window a second time.
LRESULT CUserSettingWindow::KeyFilter::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    bHandled = m_window.OnShortcutKey(uMsg, wParam);
    return 0;
}

// True for texts such as "Ctrl+" or "Ctrl+Alt+" that still wait for their main key. A lone "+" is
// one character long and therefore counts as a key.
bool CUserSettingWindow::PendingIsModifiersOnly() const {
    return m_strPendingKey.size() >= 2 && m_strPendingKey.back() == L'+';
}

void CUserSettingWindow::SetPending(const std::wstring& text) {
    // Must be set before SetText: the edit's notification runs SaveFastSetting, which reads the
    // pending key and not the edit's text.
    m_strPendingKey = text;
    // Shown in the edit, which reports the change ("textchanged") and so
    // stores a complete shortcut.
    if (m_pCurrentEdit) m_pCurrentEdit->SetText(text.c_str());
}

// Returns true when the key is used up here, false to let it go on to its normal handling.
bool CUserSettingWindow::OnShortcutKey(UINT uMsg, WPARAM wParam) {
    if (m_pCurrentEdit == nullptr || !m_pCurrentEdit->IsEnabled()) return false;
    // Keys meant for another window of the thread (a message box over this
    // one, the clash tip) are theirs.
    if (::GetFocus() != m_hWnd) return false;
    const UINT key = static_cast<UINT>(wParam & 0xFFFF);
    // Keys pressed while Alt is held arrive as WM_SYSKEYDOWN, so both messages are needed for
    // shortcuts with Alt.
    if (uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) {
        switch (key) {
            case VK_BACK:
            case VK_DELETE:
                SetPending(L"");
                return true;
            case VK_TAB:
                // Tab alone becomes "Ctrl+Tab"; after Ctrl and Shift the pending "Ctrl+Shift+"
                // becomes "Ctrl+Shift+Tab".
                SetPending((m_strPendingKey.empty() ? std::wstring(L"Ctrl+") : m_strPendingKey) + L"Tab");
                return true;
            case VK_SHIFT:
            case VK_CONTROL:
            case VK_MENU: {
                const std::wstring word = key == VK_SHIFT ? L"Shift+" : key == VK_CONTROL ? L"Ctrl+" : L"Alt+";
                // Modifiers add up in the order they are pressed: Ctrl gives "Ctrl+", then Alt
                // gives "Ctrl+Alt+". A held key repeats its message, but its word is already in
                // the text and is not added again. Anything else pending is replaced by a new
                // start.
                if (!PendingIsModifiersOnly()) {
                    SetPending(word);
                } else if (m_strPendingKey.find(word) == std::wstring::npos) {
                    SetPending(m_strPendingKey + word);
                }
                return true;
            }
            // Used up without changing the pending key: these cannot be part of a shortcut.
            case VK_CLEAR:
            case VK_RETURN:
            case VK_PAUSE:
            case VK_ESCAPE:
            case 0x2A:  // Print
                return true;
            default: {
                wchar_t text[CAnalyzeKeyValue::kTextSize] = {};
                // The text replaces the pending one as a whole rather than being added to it. A
                // key without a text is ignored but still used up.
                if (CAnalyzeKeyValue().GetSetKeyChar(wParam, 0, text)) SetPending(text);
                return true;
            }
        }
    }
    if ((uMsg == WM_KEYUP || uMsg == WM_SYSKEYUP) && (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU)) {
        // Releasing one modifier before a main key drops the whole attempt, so "Ctrl+Alt+" becomes
        // empty. After a complete shortcut SaveFastSetting has already cleared the pending key, so
        // the release leaves the edit's text alone.
        if (PendingIsModifiersOnly()) SetPending(L"");
        return true;
    }
    return false;
}

// Runs on every text change of a shortcut edit, including those made by code. The test for an
// empty or unfinished pending key lets only a completed shortcut through.
void CUserSettingWindow::SaveFastSetting(CControlUI* edit) {
    try {
        if (m_strPendingKey.empty() || PendingIsModifiersOnly()) return;
        const std::wstring typed = m_strPendingKey;
        // Cleared before the edit is touched: the SetText below raises "textchanged" again, and
        // the nested call has to find nothing pending.
        m_strPendingKey.clear();
        CAnalyzeKeyValue parsed(typed.c_str());
        // Keys the system keeps for itself (switching windows, the start menu).
        if ((parsed.HasAlt() && parsed.GetKeyName() == L"Tab") || (parsed.HasCtrl() && parsed.GetKeyName() == L"Esc")) {
            edit->SetText(L"");
            return;
        }
        const ShortcutEdit* entry = FindShortcutEdit(edit);
        CUsersFacade* users = Users();
        if (entry == nullptr || entry->element == nullptr || users == nullptr) return;
        wchar_t clash[CUserSettingStore::kNameSize] = {};
        // The setting being edited is left out of the comparison, so typing its present shortcut
        // again is no clash. On a clash nothing is stored.
        if (users->IsConflictFastKey(entry->element, typed.c_str(), clash)) {
            ShowConflictTip(edit, clash);
            return;
        }
        const wchar_t* id = CurrentUserId();
        if (*id != L'\0' && users->SetUserSetting(id, entry->element, typed.c_str()))
            ShowSaved(m_pShortcutSaved, kShortcutSavedTimer);
    } catch (const std::exception& e) {
        LogCaught(L"CUserSettingWindow::SaveFastSetting %s", &e);
    } catch (...) {
        LogCaught(L"CUserSettingWindow::SaveFastSetting %s", nullptr);
    }
}

void CUserSettingWindow::ShowConflictTip(CControlUI* edit, const std::wstring& element) {
    const std::wstring text = Text(L"id_clashes_whit") + L"\"" + element + L"\"";
    RECT window{};
    // The edit's position counts from the window's corner, so adding the window's gives screen
    // coordinates. With the window at 300,100 and the edit at left 120, top 200, right 270, the
    // tip goes to 420,280 with a width of 150.
    GetWindowRect(m_hWnd, &window);
    const RECT& pos = edit->GetPos();
    CConflictTipWindow::Show(m_hWnd, text, window.left + pos.left, window.top + pos.top - kTipRaise,
                             pos.right - pos.left);
}

// Setting a timer whose id is already running restarts it, so after several quick changes the time
// counts from the last one.
void CUserSettingWindow::ShowSaved(CControlUI* line, UINT_PTR timer) {
    if (line == nullptr) return;
    line->SetVisible(true);
    ::SetTimer(m_hWnd, timer, kSavedShowMs, nullptr);
}

void CUserSettingWindow::PostToParent(UINT message) {
    // A popup dialog has an owner rather than a parent, so the owner is tried first. The message
    // is posted, not sent, so this window can go on to close before the restart is handled.
    HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
    if (parent == nullptr) parent = ::GetParent(m_hWnd);
    if (parent != nullptr) ::PostMessageW(parent, message, 0, 0);
}

// A null exception stands for one of unknown type. Without a log facade the error is dropped; the
// callers have already caught it, so it does not travel on through the window procedure.
void CUserSettingWindow::LogCaught(const wchar_t* where, const std::exception* e) {
    if (auto* log = FacadeOf<CLogHelper>(m_pRegistry)) {
        const std::wstring what =
            e != nullptr ? CCharacterConversion::GetUnicodeFromeUtf8(e->what()) : std::wstring(L"Unknown exception");
        log->Error(L"Catch Error", where, what);
    }
}

LRESULT CUserSettingWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case kHideSavedMessage:
            if (m_pGeneralSaved) m_pGeneralSaved->SetVisible(false);
            if (m_pShortcutSaved) m_pShortcutSaved->SetVisible(false);
            bHandled = TRUE;
            return 0;
        case kLanguageChangeMessage:
            ChangeLanguage();
            bHandled = TRUE;
            return 0;
        // Ends here without an action; bHandled keeps the message from further processing.
        case WM_KILLFOCUS:
        case WM_MOUSEWHEEL:
            bHandled = TRUE;
            return 0;
        default:
            return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
}

// A Windows timer repeats until it is killed, so it is stopped at its first tick. Other timers go
// to the base class.
LRESULT CUserSettingWindow::OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == kGeneralSavedTimer || wParam == kShortcutSavedTimer) {
        ::KillTimer(m_hWnd, wParam);
        PostMessage(kHideSavedMessage, 0, 0);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnTimer(uMsg, wParam, lParam, bHandled);
}

// Done while the paint manager and the filter still exist, since both are members of this object,
// which the facade deletes afterwards.
LRESULT CUserSettingWindow::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    m_pm.RemovePreMessageFilter(&m_keyFilter);
    return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void CUserSettingWindow::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }
