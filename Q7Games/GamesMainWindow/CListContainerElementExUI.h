// A list element of the main window's game list (skin tag
// "ListContainerElementEx"). Registered with the skin builder at start-up
// under its class name.
#pragma once

#include "UIlib.h"

class CListContainerElementExUI : public DuiLib::CListContainerElementUI {
    DECLARE_DUICONTROL(CListContainerElementExUI)
public:
    static constexpr const wchar_t* kClassName = L"CListContainerElementExUI";
    LPCTSTR GetClass() const override;
};
