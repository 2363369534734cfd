// A text with its look (colours, alignment, padding, font) kept for drawing.
#pragma once

#include "CControlUI.h"

namespace DuiLib {

// Adds text appearance to the base control as plain stored values. The inline setters only record
// a value and request no repaint, so a change to a label already on screen needs a separate
// Invalidate or NeedUpdate. Text, size estimation and skin attributes go through virtual overrides
// of the base control.
class DUILIB_API CLabelUI : public CControlUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Replaces the whole DT_ mask: passing DT_CENTER alone also drops the default DT_VCENTER and
    // DT_SINGLELINE.
    void SetTextStyle(UINT uStyle) { m_uTextStyle = uStyle; }
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor) { m_dwTextColor = dwTextColor; }
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor) { m_dwDisabledTextColor = dwTextColor; }
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc) { m_rcTextPadding = rc; }
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true) { m_bShowHtml = bShowHtml; }
    // A label that sizes its width to its text.
    bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
    void SetAutoCalcWidth(bool bAutoCalcWidth) { m_bAutoCalcWidth = bAutoCalcWidth; }
    void SetText(LPCTSTR pstrText) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    // The two flags belong together, as DrawText honours DT_VCENTER only with DT_SINGLELINE.
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{};
    bool m_bShowHtml = false;
    bool m_bAutoCalcWidth = false;
};

}  // namespace DuiLib
