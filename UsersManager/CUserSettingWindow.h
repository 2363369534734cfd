// The settings window: a modal dialog over the main window with two pages,
// general settings (automatic login, start at logon, the close button,
// update style, browser mode, interface language) and shortcuts. Every
// change is stored at once in the current user's settings file and a
// "changes saved" line shows for three seconds; a change of language or
// browser mode asks for a restart, stores the choice and tells the main
// window (1127) to restart the client. A shortcut that another one already
// uses is refused with a tip beside its edit.
//
// Created, run modally and deleted by CUsersFacade::CreateSettingWindow.
// UI thread only.
#pragma once

#include "UsersSettingExport.h"

#include <UIlib.h>

#include <string>

class CFacadeBase;
class CUsersFacade;

class USERSSETTING_API CUserSettingWindow : public DuiLib::WindowImplBase {
public:
    // Posted to the parent after a change that needs a restart.
    static constexpr UINT kRestartMessage = WM_USER + 103;
    // Hides both "changes saved" lines.
    static constexpr UINT kHideSavedMessage = WM_USER + 1;
    // Posted to itself: the language list's choice, asked about and stored.
    static constexpr UINT kLanguageChangeMessage = WM_USER + 106;
    static constexpr UINT_PTR kGeneralSavedTimer = 10;
    static constexpr UINT_PTR kShortcutSavedTimer = 11;
    static constexpr UINT kSavedShowMs = 3000;

    explicit CUserSettingWindow(CFacadeBase* registry);
    ~CUserSettingWindow() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The facade deletes the object after the modal loop.
    void OnFinalMessage(HWND hWnd) override;

private:
    // The keyboard messages of the window's thread, before they are
    // dispatched: keys pressed in a shortcut edit become its text.
    class KeyFilter : public DuiLib::IMessageFilterUI {
    public:
        explicit KeyFilter(CUserSettingWindow& window) : m_window(window) {}
        LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    private:
        CUserSettingWindow& m_window;
    };

    CUsersFacade* Users() const;
    const wchar_t* CurrentUserId() const;
    void LoadUserSetting();
    void OnSelectChanged(DuiLib::CControlUI* sender);
    void OnClick(DuiLib::CControlUI* sender);
    // Stores one general value for the current user, then shows the line.
    void StoreGeneral(const wchar_t* key, const wchar_t* value);
    void StartAtLogon(bool on);
    void OperateLog(int number, const wchar_t* description);
    // The restart question; true for OK. False without a message-box facade.
    bool AskRestart(const wchar_t* titleId, const wchar_t* contentId);
    void RestartPromptForBrowser(const wchar_t* mode);
    void ChangeLanguage();
    void DefaultRoutineSetting();
    void DefaultFastKeySetting();
    bool OnShortcutKey(UINT uMsg, WPARAM wParam);
    void SaveFastSetting(DuiLib::CControlUI* edit);
    void ShowConflictTip(DuiLib::CControlUI* edit, const std::wstring& element);
    void ShowSaved(DuiLib::CControlUI* line, UINT_PTR timer);
    void SetPending(const std::wstring& text);
    bool PendingIsModifiersOnly() const;
    void PostToParent(UINT message);
    void LogCaught(const wchar_t* where, const std::exception* e);

    CFacadeBase* m_pRegistry;
    KeyFilter m_keyFilter{*this};
    DuiLib::CControlUI* m_pCurrentEdit = nullptr;
    std::wstring m_strPendingKey;
    bool m_bLoaded = false;
    std::wstring m_strCurrentLanguage;

    DuiLib::CCheckBoxUI* m_pAutoLogin = nullptr;
    DuiLib::CCheckBoxUI* m_pStartRun = nullptr;
    DuiLib::COptionUI* m_pMinToTray = nullptr;
    DuiLib::COptionUI* m_pDirectOut = nullptr;
    DuiLib::COptionUI* m_pAutoUpdate = nullptr;
    DuiLib::COptionUI* m_pNotifyUpdate = nullptr;
    DuiLib::COptionUI* m_pGoogleBrowser = nullptr;
    DuiLib::COptionUI* m_pIeBrowser = nullptr;
    DuiLib::CComboUI* m_pLanguage = nullptr;
    DuiLib::CTabLayoutUI* m_pTabs = nullptr;
    DuiLib::CControlUI* m_pGeneralSaved = nullptr;
    DuiLib::CControlUI* m_pShortcutSaved = nullptr;
};
