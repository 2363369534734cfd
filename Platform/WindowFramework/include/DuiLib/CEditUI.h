// A single-line edit field. Typed characters (WM_CHAR to the focused edit)
// replace the selection at the caret and report "textchanged"; Return
// reports "return". Keys: Backspace/Delete, Left/Right/Home/End (Shift
// extends the selection), Ctrl+A selects all; the clipboard's Ctrl+C,
// Ctrl+X, Ctrl+V, Ctrl+Insert, Shift+Delete and Shift+Insert (a password is
// never copied out; a paste keeps its first line, and a number field takes
// digits only). A press of the pointer places the caret (Shift extends the
// selection), a drag selects, a double click selects a word. Backspace acts on its
// key-down; the WM_CHAR 8 that a Windows-style key stream sends after it is
// then dropped, and a lone WM_CHAR 8 (typed text) still deletes.
// Setting a different text from code reports "textchanged" too while the
// edit has the focus (window code that rewrites what the user is typing,
// such as a shortcut field, learns of it the same way); an edit without the
// focus changes silently.
#pragma once

#include "CLabelUI.h"

namespace DuiLib {

class DUILIB_API CEditUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode) { m_bPasswordMode = bPasswordMode; }
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordChar(TCHAR cPasswordChar) { m_cPasswordChar = cPasswordChar; }
    TCHAR GetPasswordChar() const { return m_cPasswordChar; }
    void SetNumberOnly(bool bNumberOnly) { m_bNumberOnly = bNumberOnly; }
    bool IsNumberOnly() const { return m_bNumberOnly; }
    // The caret and the selection, in characters of the text: the selection
    // runs from its start to its end (equal when nothing is selected), and
    // the caret stands at one of its ends.
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    void GetSel(long& nStartChar, long& nEndChar) const {
        nStartChar = m_nSelStart;
        nEndChar = m_nSelEnd;
    }
    long GetCaret() const { return m_nCaret; }
    void SetText(LPCTSTR pstrText) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bNumberOnly = false;
    TCHAR m_cPasswordChar = L'*';
    long m_nSelStart = 0;
    long m_nSelEnd = 0;
    long m_nCaret = 0;
    bool m_bSelecting = false;  // the left button went down here and is still held
    TCHAR m_chSwallow = 0;  // the character a handled key-down also brings
};

}  // namespace DuiLib
