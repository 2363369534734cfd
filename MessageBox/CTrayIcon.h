// The client's notification-area icon: one icon (id 100) whose mouse events
// come to the owner window as message 1126, with the balloon style
// "information" and no balloon text, so no balloon is ever shown.
#pragma once

#include "MessageBoxExport.h"

#include <WinDef.h>
#include <ShellAPI.h>

namespace Q7C {

class MESSAGEBOX_API CTrayIcon {
public:
    static constexpr UINT kIconId = 100;
    static constexpr UINT kCallbackMessage = 1126;  // WM_USER + 102
    static constexpr UINT kShakeTimerId = 1;
    static constexpr UINT kShakePeriodMs = 500;

    CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon for `owner` with the tip `tip` (at most 127 characters).
    // True when the icon was added.
    bool Init(HWND owner, const wchar_t* tip);
    // Replaces the icon shown (`unused` is ignored).
    bool SetIcon(HICON icon, int unused = 0);
    bool SetTip(const wchar_t* tip);
    // Timer 1 of `window` every 500 ms; the timer changes nothing.
    void StartShake(HWND window);
    // Kills timer 1 of `window` and puts the icon of Init back.
    void StopShake(HWND window);
    // Removes the icon.
    bool Close();

    const NOTIFYICONDATAW& GetNotifyData() const { return m_notifyData; }

private:
    static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

    HICON m_hSavedIcon = nullptr;
    NOTIFYICONDATAW m_notifyData;
};

}  // namespace Q7C
