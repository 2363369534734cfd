// The updater's one window: it ends the client's programs, applies the
// package on a thread of its own (CUnZipUpdate), shows the progress, and
// on success reports "update" and starts the client again with
// "-R Restart". Whenever an update fails and the folder holds the installed
// version whole, the player is told why in a message box (and the log),
// and the client is started again once it is closed (a roll-back is also
// reported). Then, when the package itself was at fault (it cannot be
// unpacked, does not fit the folder, or its client could not start), the
// version is saved as "RefusedUpdateVersion" in "JOVCConfig.fig" and the
// client fetches no package of that version again; when the machine was (a
// full disk, a file that could not be written, a check cut short), it is
// saved as "PostponedUpdateVersion" instead: the client started now skips
// it, the next start tries it again. A client that does not start, and a
// failure that leaves no whole folder, leave a message in the window and
// enable its close button.
//
// Both worker threads talk to the window only by posted messages; the
// window waits for both before it goes (OnFinalMessage), and its end posts
// the quit message.
#pragma once

#include "CTrayIcon.h"
#include "CUnZipUpdate.h"
#include "CVersionParam.h"
#include "UIlib.h"

#include <memory>
#include <string>
#include <thread>

class CUpdateProgressWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CUpdateProgressWindow";
    static constexpr const wchar_t* kRefusedVersionElement = L"RefusedUpdateVersion";
    static constexpr const wchar_t* kPostponedVersionElement = L"PostponedUpdateVersion";
    // Why the window cannot update at all (shown at once, close enabled).
    enum class Blocked { No, AnotherUpdater };

    CUpdateProgressWindow(const CVersionParam& params, std::wstring programFolder, Blocked blocked = Blocked::No);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"137"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

    Q7C::CTrayIcon& TrayIcon() { return m_tray; }

private:
    void StartApply();
    void Finish();
    // The update failed and the installed version is whole: `text` tells why.
    void Undone(std::wstring text, CUnZipUpdate::Fault fault, bool rolledBack);
    void Remember(const wchar_t* element);
    // What the player is told of a failure the apply step posted.
    std::wstring FailureText(UINT message, CUnZipUpdate::Fault fault) const;
    // Starts the client with "-R Restart"; false (logged, told in the window)
    // when it does not start.
    bool RestartClient();
    void Fail(const wchar_t* textId);
    void SetLabel(const std::wstring& text);

    CVersionParam m_params;
    std::wstring m_program;
    Blocked m_blocked;
    DuiLib::CLabelUI* m_label = nullptr;
    DuiLib::CProgressUI* m_progress = nullptr;
    DuiLib::CControlUI* m_close = nullptr;
    std::thread m_killer;
    std::thread m_apply;
    Q7C::CTrayIcon m_tray;
};
