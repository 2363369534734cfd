// The installer's windows: the main window where the user picks the folder,
// the folder picker, and the progress window that unpacks the payload and
// finishes the installation.
#pragma once

#include "InstallTask.h"
#include "UIlib.h"

#include <string>

namespace jovinstall {

constexpr const wchar_t* kInstallerVersion = L"1.1.0";

// A framework window stands in for the system's folder picker: the user
// types or pastes a folder. Modal; the chosen folder, or empty.
class CFolderPickerWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CFolderPickerWindow";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"132"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND) override {}

    std::wstring Pick(HWND owner, const std::wstring& title, const std::wstring& start);

private:
    std::wstring m_title;
    std::wstring m_folder;
    std::wstring m_chosen;
};

class CInstallMainWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CInstallMainWindow";
    static constexpr unsigned long long kNeededBytes = 209715200;  // 200 MiB

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"130"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

    void UpdateDiskSpaceInfo();
    void OnInstallClick();

private:
    std::wstring m_language = L"English";
    bool m_installing = false;
};

class CInstallProgressWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CInstallProgressWindow";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"141"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

    // Creates and shows the window; the payload goes into `installFolder`.
    bool StartInstall(const std::wstring& installFolder, const std::wstring& language);
    // The configuration, the registry value, the links, the client start.
    void FinishInstall();

private:
    InstallTask m_task;
    std::wstring m_folder;
    std::wstring m_language;
    DuiLib::CProgressUI* m_progress = nullptr;
    bool m_over = false;  // finished or failed: closing asks nothing
};

}  // namespace jovinstall
