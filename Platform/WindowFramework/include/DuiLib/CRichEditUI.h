// A multi-line edit. Typing, the clipboard and the pointer work as in
// CEditUI (a paste keeps its line breaks); Return inserts a line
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
    // Caret and selection as in CEditUI; text set from code puts the caret
    // at its end, so ReplaceSel then appends.
    void SetSel(long nStartChar, long nEndChar);
    void GetSel(long& nStartChar, long& nEndChar) const {
        nStartChar = m_nSelStart;
        nEndChar = m_nSelEnd;
    }
    long GetCaret() const { return m_nCaret; }
    void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo);
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bWantReturn = false;
    bool m_bReadOnly = false;
    long m_lTwhLimit = 64 * 1024;
    DWORD m_dwTextColor = 0;
    long m_nSelStart = 0;
    long m_nSelEnd = 0;
    long m_nCaret = 0;
    bool m_bSelecting = false;  // the left button went down here and is still held
    TCHAR m_chSwallow = 0;  // the character a handled key-down also brings (Backspace's)
};

}  // namespace DuiLib
