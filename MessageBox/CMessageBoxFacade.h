// The message-box facade (registry id 2): the client's modal message
// windows, its tray icon and the exit-full-screen bar. Observer of
// log-channel server 1, which nothing starts, so no packet ever arrives.
// Used on the UI thread.
#pragma once

#include "CObserverBase.h"
#include "CTrayIcon.h"
#include "MessageBoxExport.h"
#include "MessageBoxTypes.h"

#include <WinDef.h>

#include <string>

class CExitFullScreenWindow;
class CFacadeBase;
class CPacket;

namespace DuiLib {
class CPaintManagerUI;
class WindowImplBase;
}

class MESSAGEBOX_API CMessageBoxFacade : public CObserverBase {
public:
    static constexpr int kServerId = 1;

    explicit CMessageBoxFacade(CFacadeBase* host);
    ~CMessageBoxFacade() override;
    CMessageBoxFacade(const CMessageBoxFacade&) = delete;
    CMessageBoxFacade& operator=(const CMessageBoxFacade&) = delete;

    // 1 without a host; 0 when the host has no network manager (id 0);
    // otherwise attaches to server 1 and returns 1.
    int Initialize();
    // Deletes the exit-full-screen bar, detaches from server 1 and removes
    // the tray icon.
    void Release();
    // Packets of server 1 are ignored.
    void Process(CPacket* packet) override;

    // A plain message box of `type`, modal over `owner` (may be null; a box
    // over a modal window is modal to that window). The title and content
    // are shown as given. Returns what the user chose: MBR_OK, MBR_CANCEL,
    // or MBR_CLOSED for the close button and any other way of closing.
    MessageBoxResult CreateMessageBoxWindow(MessageBoxType type, const std::wstring& title,
                                            const std::wstring& content, HWND owner);
    // The rich box: title and content in the framework's inline HTML, one OK
    // button; a type other than RMBT_INFORMATION shows the title alone.
    MessageBoxResult CreateRichMessageBoxWindow(RichMessageBoxType type, const std::wstring& title,
                                                const std::wstring& content, HWND owner);

    // The clear-cache confirmation, modal over `owner`: MBR_OK when the user
    // confirmed with the clean button, MBR_CLOSED otherwise. While one is
    // open (asked from the tray or a game window) it comes to the front and
    // this returns MBR_CLOSED at once: the open one answers.
    MessageBoxResult CreateClearAcheWindow(HWND owner);
    // Shows the exit-full-screen bar over `parent` (created on first use and
    // kept until Release), 100 x 30 at half the parent's client width - 50, 20.
    void CreateExitFullScreenWindow(HWND parent);
    // Adds the tray icon for `owner` with the tip `tip`; returns 1.
    int SetNotifyIcon(HWND owner, const wchar_t* tip);

    const Q7C::CTrayIcon& GetTrayIcon() const { return m_trayIcon; }

    // Opens the tray menu for `owner` with `ownerPaint` as its main paint
    // manager; `point` (screen) becomes the menu's bottom-right corner.
    // Returns 1 (also when the menu could not be built).
    int CreateTrayMenu(HWND owner, DuiLib::CPaintManagerUI* ownerPaint, POINT point);
    // The about box, modal over `owner`, titled with the language text of
    // "id_about_q7games"; while one is open it comes to the front and this
    // returns at once.
    void CreateAboutQ7gamesWindow(HWND owner);
    // Shows the guide bubble of `type` (2, 4 or 8) at `point` of `window`'s
    // client area, and records `type` in the "ToolTip" mask of the client
    // configuration for every type, also one that shows no bubble. The mask
    // is read on its own: other elements missing from the file do not reset it.
    void CreateUserGuideWindow(POINT point, int type, HWND window);
    // The "ToolTip" mask; 0 when it cannot be read or is empty.
    int GetToolTipType();
    // The guide text of a type; empty for a type that shows no bubble.
    static std::wstring GuideText(int type);

private:
    CFacadeBase* m_pHost;
    Q7C::CTrayIcon m_trayIcon;
    DuiLib::WindowImplBase* m_pAboutWindow = nullptr;
    DuiLib::WindowImplBase* m_pClearAcheWindow = nullptr;
    CExitFullScreenWindow* m_pExitFullScreenWindow = nullptr;
};
