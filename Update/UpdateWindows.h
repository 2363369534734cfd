// The four update windows, on the window framework, all on the UI thread:
//
// - CUpdateGuidanceWindow: modal at every start before the login window; it
//   runs the start-up check (style 3) and, for a newer version, downloads it
//   with a progress bar and hands it to the updater. A failed check shows
//   the failure text and the close button, and the update result turns
//   false (the start-up then ends); a failed download shows its own failure
//   text and the close button, and the start-up goes on with the installed
//   version.
// - CUpdatePromptWindow: the result of a manual check, or a newer version in
//   prompt style; its "updatebtn" opens the progress window.
// - CVYLUpdateWindow: downloads the package with a progress bar; on success
//   it opens the finish window and closes.
// - CUpdateFinishWindow: restart into the updater now, or "Later" (at exit).
//
// The guidance, progress and finish windows delete themselves when
// destroyed; the prompt window is deleted by the update facade.
#pragma once

#include "UpdateExport.h"

#include <UIlib.h>

#include <cstdint>
#include <memory>
#include <string>

class CFacadeBase;
class UpdateDownloadTask;

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU
constexpr DWORD kUpdateWindowStyle = 0x96C80000;
constexpr DWORD kUpdateWindowExStyle = 0x00000100;  // WS_EX_WINDOWEDGE
// The colour of the failure texts.
constexpr DWORD kUpdateFailureColour = 0xFFDE3F05;

class UPDATE_API CUpdateGuidanceWindow : public DuiLib::WindowImplBase {
public:
    explicit CUpdateGuidanceWindow(CFacadeBase* registry);
    ~CUpdateGuidanceWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CUpdateGuidanceWindow"); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLUpdate\\UpdateGuidanceWindow.xml"); }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void OnCheckVersionResult();
    void ShowFailure(const wchar_t* textId, const wchar_t* labelName);

    CFacadeBase* m_pRegistry;
    uint64_t m_size = 0;
};

class UPDATE_API CUpdatePromptWindow : public DuiLib::WindowImplBase {
public:
    explicit CUpdatePromptWindow(CFacadeBase* registry);
    ~CUpdatePromptWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CUpdatePromptWindow"); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLUpdate\\UpdatePromptWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

    void ShowCheckResult();
    void OpenUpdateWindow();

private:
    CFacadeBase* m_pRegistry;
    std::wstring m_strUrl;
};

class UPDATE_API CVYLUpdateWindow : public DuiLib::WindowImplBase {
public:
    CVYLUpdateWindow(CFacadeBase* registry, const std::wstring& url);
    // Stops a running download and waits for it.
    ~CVYLUpdateWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CVYLUpdateWindow"); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLUpdate\\UpdateWindow.xml"); }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

    void StartDownload(HWND owner, const std::wstring& url);
    // The label text for `bytes` of `size` ("50%"); 0% while the size is unknown.
    static std::wstring PercentText(uint64_t bytes, uint64_t size);

private:
    CFacadeBase* m_pRegistry;
    std::wstring m_strUrl;
    uint64_t m_size = 0;
    std::unique_ptr<UpdateDownloadTask> m_pTask;
};

class UPDATE_API CUpdateFinishWindow : public DuiLib::WindowImplBase {
public:
    explicit CUpdateFinishWindow(CFacadeBase* registry);
    ~CUpdateFinishWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CUpdateFinishWindow"); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLUpdate\\UpdateFinishWindow.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

    // Starts the updater; when it started, closes and ends the client's
    // message loop; otherwise a question box says so and the window stays.
    void RestartNow();

private:
    CFacadeBase* m_pRegistry;
};
