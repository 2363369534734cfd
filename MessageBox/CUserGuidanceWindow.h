// A first-run guide bubble: a 231 x 141 pop-up with an arrow strip and a
// short English text that points at a part of the main window. It closes
// when it loses the keyboard focus and deletes itself when its window goes.
#pragma once

#include "MessageBoxExport.h"

#include <UIlib.h>

#include <string>

class MESSAGEBOX_API CUserGuidanceWindow : public DuiLib::WindowImplBase {
public:
    static constexpr int kWidth = 231;
    static constexpr int kHeight = 141;

    // `point` is in screen coordinates; `layout` 1 to 4 picks the arrow
    // (left/right, top/bottom) and where the window sits against the point.
    CUserGuidanceWindow(int layout, HWND owner, POINT point, std::wstring text);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Sets the arrow and the text, moves the window next to the point and
    // shows it.
    void ApplyLayout();

private:
    int m_nLayout;
    HWND m_hOwner;
    POINT m_point;
    std::wstring m_text;
    DuiLib::CControlUI* m_pTopGuide = nullptr;
    DuiLib::CControlUI* m_pBottomGuide = nullptr;
    DuiLib::CControlUI* m_pEdit = nullptr;
};
