// A multi-line edit. Typing works as in CEditUI; Return inserts a line
// break when "wantreturn" is set, else reports "return". Every change of its
// text, typed or set from code (SetText, AppendText), reports "textchanged",
// focused or not; window code that reacts only to typing checks the focus.
#pragma once

#include "CContainerUI.h"

namespace DuiLib {

class DUILIB_API CRichEditUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    bool IsWantReturn() const { return m_bWantReturn; }
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly = true) { m_bReadOnly = bReadOnly; }
    long GetLimitText() const { return m_lTwhLimit; }
    void SetLimitText(long iChars) { m_lTwhLimit = iChars; }
    long GetTextLength() const { return GetText().GetLength(); }
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD dwTextColor) { m_dwTextColor = dwTextColor; }
    void SetText(LPCTSTR pstrText) override;
    void AppendText(LPCTSTR pstrText);
    void SetSel(long nStartChar, long nEndChar) {}
    void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo) { AppendText(lpszNewText); }
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bWantReturn = false;
    bool m_bReadOnly = false;
    long m_lTwhLimit = 64 * 1024;
    DWORD m_dwTextColor = 0;
};

}  // namespace DuiLib
