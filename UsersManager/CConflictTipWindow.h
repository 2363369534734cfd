// The small red tip beside a shortcut edit that says which other shortcut
// already uses the keys typed. It closes itself when it loses the focus and
// deletes itself once its window is gone.
#pragma once

#include "UsersSettingExport.h"

#include <UIlib.h>

#include <string>

class USERSSETTING_API CConflictTipWindow : public DuiLib::WindowImplBase {
public:
    CConflictTipWindow(HWND owner, const std::wstring& text);

    // Creates the tip over `owner` (see the constructor), clipped to a bar
    // with a pointer below it, at `x`, `y` (screen) with `width`, shows it
    // and gives it the focus. The object deletes itself when the window
    // goes; false (and the object deleted) when it cannot be created.
    static bool Show(HWND owner, const std::wstring& text, int x, int y, int width);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    ~CConflictTipWindow() override = default;

    HWND m_hOwner;
    std::wstring m_strText;
};
