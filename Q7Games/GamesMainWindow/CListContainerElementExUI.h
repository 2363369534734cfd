// A list element of the main window's game list (skin tag
// "ListContainerElementEx"): a custom cursor and a hot background colour.
// Registered with the skin builder at start-up under its class name.
#pragma once

#include "UIlib.h"

class CListContainerElementExUI : public DuiLib::CListContainerElementUI {
    DECLARE_DUICONTROL(CListContainerElementExUI)
public:
    static constexpr const wchar_t* kClassName = L"CListContainerElementExUI";
    CListContainerElementExUI();
    LPCTSTR GetClass() const override;

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;

    DWORD GetHotBkColor() const { return m_hotBkColor; }
    bool IsHot() const { return m_hot; }
    DWORD CurrentBkColor() const;

private:
    DWORD m_hotBkColor = 0;
    DWORD m_pushedBkColor = 0;
    bool m_hot = false;
    bool m_pushed = false;
};
