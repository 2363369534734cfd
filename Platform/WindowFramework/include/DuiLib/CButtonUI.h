// A button: a click (or Activate) reports "click".
#pragma once

#include "CLabelUI.h"

namespace DuiLib {

// Adds to the label separate images for the normal, hot, pushed and disabled states and two
// colours for the hot state, kept as plain values beside the overridden event, activation and
// attribute handling.
class DUILIB_API CButtonUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    CDuiString GetNormalImage() const { return m_sNormalImage; }
    // Like the other setters here, this only stores the value and requests no repaint, so a caller
    // changing a visible button must not count on one from this call.
    void SetNormalImage(LPCTSTR pStrImage) { m_sNormalImage = pStrImage; }
    CDuiString GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage) { m_sHotImage = pStrImage; }
    CDuiString GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage) { m_sPushedImage = pStrImage; }
    CDuiString GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage) { m_sDisabledImage = pStrImage; }
    DWORD GetHotBkColor() const { return m_dwHotBkColor; }
    void SetHotBkColor(DWORD dwColor) { m_dwHotBkColor = dwColor; }
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }

protected:
    CDuiString m_sNormalImage, m_sHotImage, m_sPushedImage, m_sDisabledImage;
    // Both hot colours stay 0 until they are set.
    DWORD m_dwHotBkColor = 0;
    DWORD m_dwHotTextColor = 0;
};

}  // namespace DuiLib
