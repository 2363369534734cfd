// A horizontal layout of the main window's skins that is clicked like a
// button (skin tag "ClickHorizontalLayout"). Registered with the skin
// builder at start-up under its class name.
#pragma once

#include "UIlib.h"

class CClickHorizontalLayoutUI : public DuiLib::CHorizontalLayoutUI {
    DECLARE_DUICONTROL(CClickHorizontalLayoutUI)
public:
    static constexpr const wchar_t* kClassName = L"CClickHorizontalLayoutUI";
    LPCTSTR GetClass() const override;
};
