// The updater's own revision of the client's tray icon: an icon whose tip
// tells what is being installed, a balloon when the window is minimised,
// the window shown again on a double-click (the shell's callback 1124 with
// the mouse message in lParam). It carries a small tool tip window that no
// flow of the updater shows.
#pragma once

#include "UIlib.h"
#include "windows.h"

#include <string>

#define WM_TRAY_NOTIFY (WM_USER + 100)  // 1124

namespace Q7C {

class CToolTipWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CToolTipWindow";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"138"; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    void InitWindow() override;

    // Creates the window hidden, with `text` in "content".
    HWND CreateToolTipWindow(const std::wstring& text);
    void SetToolTip(const std::wstring& text);
    // Shows it near the pointer, once; Hide clears the mark.
    void ShowToolTipWindow();
    void HideToolTipWindow();
    bool Shown() const { return m_shown; }

private:
    std::wstring m_text;
    bool m_shown = false;
};

class CTrayIcon {
public:
    static constexpr UINT kIconId = 127;

    CTrayIcon();
    ~CTrayIcon() = default;

    // Adds the icon for `window` with `tip` (at most 127 characters).
    bool CreateTrayIcon(HWND window, const std::wstring& tip);
    // The balloon: title (63 characters at most) and text (255).
    bool SetShowInfo(const std::wstring& title, const std::wstring& text);
    bool SetToolTip(const std::wstring& tip);
    void StartShake(HWND window);
    void StopShake(HWND window);
    bool Close();
    // The icon's place; the notification area's, else the bottom-right
    // 40 x 20 pixels of the screen.
    bool GetTrayRect(RECT& rect);

    CToolTipWindow& ToolTipWindow() { return m_toolTip; }

private:
    HICON m_icon = nullptr;
    NOTIFYICONDATAW m_data{};
    bool m_added = false;
    CToolTipWindow m_toolTip;
};

}  // namespace Q7C
