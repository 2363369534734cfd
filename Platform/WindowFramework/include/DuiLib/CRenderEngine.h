// Text measured as the controls draw it: the same fonts, padding, alignment,
// wrapping and ellipsis, and the same clipping by the control and its
// containers. A skin and its translations can be checked with it without a
// display: a text that does not fit is cut where it is drawn.
#pragma once

#include "CDuiString.h"

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

class DUILIB_API CRenderEngine {
public:
    // Where the text a control draws lies.
    struct TextPlacement {
        CDuiString sText;    // what is drawn (texts resolved)
        RECT rcText{};       // the rectangle the text is laid out in (the control's, less its text padding)
        RECT rcVisible{};    // the part of rcText that the control and its containers show
        RECT rcDrawn{};      // the text as drawn: its layout's width, its glyphs' height
        bool bWraps = false;       // laid out in lines at rcText's width
        bool bEllipsis = false;    // the control cuts an over-long text with an ellipsis
        bool bWordBroken = false;  // a word did not fit a line and was broken inside
        // No font of the machine has some of its characters: boxes stand in
        // for them, sized unlike the glyphs a font would give.
        bool bMissingGlyphs = false;
        int nLines = 0;

        // Nothing of the text is cut across (a text the control shortens with
        // an ellipsis always fits across), nor down.
        bool FitsAcross() const;
        bool FitsDown() const;
        // It lies inside rcVisible and no word is broken.
        bool Fits() const { return FitsAcross() && FitsDown() && !bWordBroken; }
    };

    // The size of one line of text in a font of the window (the skin's
    // default font when it has no such font).
    static SIZE GetTextSize(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont);

    // The text the control draws of its own and where (edits' typed text and
    // controls drawing no text: false). The control must have been laid out.
    static bool GetTextPlacement(CControlUI* pControl, TextPlacement& placement);
};

}  // namespace DuiLib
