// A progress bar: value clamped into [min, max].
#pragma once

#include "CLabelUI.h"

namespace DuiLib {

// Holds a range and a value on top of a label, starting at 0 in 0 to 100. A derived class that
// writes these protected fields directly bypasses the clamping.
class DUILIB_API CProgressUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool IsHorizontal() const { return m_bHorizontal; }
    // Stores the flag only; a bar already shown keeps its look until something else repaints it.
    void SetHorizontal(bool bHorizontal = true) { m_bHorizontal = bHorizontal; }
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    void SetValue(int nValue);
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
};

}  // namespace DuiLib
