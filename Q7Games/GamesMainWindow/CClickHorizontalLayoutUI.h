// A horizontal layout of the main window's skins that is clicked like a
// button (skin tag "ClickHorizontalLayout"). Registered with the skin
// builder at start-up under its class name.
#pragma once

#include "UIlib.h"

// The system cursor named by a skin's "cursor" value (IDC_* number), or 0
// when the name is not one of the cursors a skin may ask for.
int CursorFromSkinName(LPCTSTR name);
// A skin colour "AARRGGBB" with or without a leading "#".
DWORD ColorFromSkinText(LPCTSTR text);

class CClickHorizontalLayoutUI : public DuiLib::CHorizontalLayoutUI {
    DECLARE_DUICONTROL(CClickHorizontalLayoutUI)
public:
    static constexpr const wchar_t* kClassName = L"CClickHorizontalLayoutUI";
    LPCTSTR GetClass() const override;

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;

    DWORD GetHotBkColor() const { return m_hotBkColor; }
    DWORD GetPushedBkColor() const { return m_pushedBkColor; }
    bool IsHot() const { return m_hot; }
    bool IsPushed() const { return m_pushed; }
    // The colour the background is painted with now (0: the base class's).
    DWORD CurrentBkColor() const;

private:
    DWORD m_hotBkColor = 0;
    DWORD m_pushedBkColor = 0;
    bool m_hot = false;
    bool m_pushed = false;
};
