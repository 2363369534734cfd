// The uninstaller's windows: the main window with the reason survey, the
// progress window that runs the removal, and the closing window.
#pragma once

#include "SetupConfig.h"
#include "UIlib.h"
#include "UninstallWorker.h"

#include <memory>
#include <string>
#include <vector>

// What the uninstaller's windows share.
struct UninstallSession {
    std::wstring programFolder;  // without a trailing separator
    std::wstring ownName;        // the running uninstaller's file name
    setup::SetupConfig config;
    bool configRead = false;
    // Set when the closing window was closed after a complete removal: the
    // program then removes its own file and the emptied folder.
    bool removeSelf = false;
};

class CUnInstallMainWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CUnInstallMainWindow";
    static constexpr int kMaxCause = 250;

    explicit CUnInstallMainWindow(UninstallSession& session) : m_session(session) {}

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"136"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

    // "1&2&3" of the ticked reasons (empty when none).
    std::wstring Option();

private:
    void SendSurvey();
    void StartRemoval();

    UninstallSession& m_session;
    std::wstring m_placeholder;
    bool m_removing = false;
};

class CUnInstallProgressWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CUnInstallProgressWindow";

    explicit CUnInstallProgressWindow(UninstallSession& session);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"137"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void Finish();

    UninstallSession& m_session;
    UninstallWorker m_worker;
    DuiLib::CProgressUI* m_progress = nullptr;
    bool m_finished = false;
};

class CUnInstallSuccessWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CUnInstallSuccessWindow";

    CUnInstallSuccessWindow(UninstallSession& session, std::vector<std::wstring> failures)
        : m_session(session), m_failures(std::move(failures)) {}

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"143"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    UninstallSession& m_session;
    std::vector<std::wstring> m_failures;
};
