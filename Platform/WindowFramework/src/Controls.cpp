// The framework's controls beyond the containers.
#include "Internal.h"
#include "Render.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <cwctype>

namespace DuiLib {

namespace {
bool Is(LPCTSTR a, LPCTSTR b) { return detail::EqualsNoCase(a, b); }
}  // namespace

// ---- CLabelUI ---------------------------------------------------------------------

LPCTSTR CLabelUI::GetClass() const { return _T("LabelUI"); }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Label"))) return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// New text can change the width that EstimateSize reports, so the parent has to be told. With a
// fixed width the redraw done by the base class is enough.
void CLabelUI::SetText(LPCTSTR pstrText) {
    CControlUI::SetText(pstrText);
    if (m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = m_cxyFixed;
    if (m_bAutoCalcWidth) {
        // As wide as the text, within the skin's minimum and maximum widths
        // (a button keeps the width of its neighbours unless its text needs more).
        const int cx = detail::TextWidth(m_pManager, m_iFont, m_sText.str()) + m_rcTextPadding.left + m_rcTextPadding.right;
        // The maximum is applied last and so wins over a larger minimum. With text 50 wide,
        // paddings of 5 and 5 and limits of 80 and 200, cx is 60 and the result 80. The height
        // stays the fixed one.
        sz.cx = std::min<int>(std::max<int>(cx, m_cxyMin.cx), m_cxyMax.cx);
    }
    return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("align"))) {
        // Clearing the old bits first keeps DT_CENTER and DT_RIGHT from being set together.
        // DT_LEFT is 0, so "left", like an unknown value, needs no branch.
        m_uTextStyle &= ~static_cast<UINT>(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (Is(pstrValue, _T("center")))
            m_uTextStyle |= DT_CENTER;
        else if (Is(pstrValue, _T("right")))
            m_uTextStyle |= DT_RIGHT;
    } else if (Is(pstrName, _T("valign"))) {
        m_uTextStyle &= ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM);
        if (Is(pstrValue, _T("center")) || Is(pstrValue, _T("vcenter")))
            m_uTextStyle |= DT_VCENTER;
        else if (Is(pstrValue, _T("bottom")))
            m_uTextStyle |= DT_BOTTOM;
    } else if (Is(pstrName, _T("endellipsis"))) {
        if (ParseBool(pstrValue))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~static_cast<UINT>(DT_END_ELLIPSIS);
    } else if (Is(pstrName, _T("textcolor"))) {
        SetTextColor(ParseColor(pstrValue));
    } else if (Is(pstrName, _T("disabledtextcolor"))) {
        SetDisabledTextColor(ParseColor(pstrValue));
    } else if (Is(pstrName, _T("textpadding"))) {
        SetTextPadding(ParseRect(pstrValue));
    } else if (Is(pstrName, _T("showhtml"))) {
        SetShowHtml(ParseBool(pstrValue));
    } else if (Is(pstrName, _T("autocalcwidth"))) {
        SetAutoCalcWidth(ParseBool(pstrValue));
    }
    // Reached for the label's own names too, because the base class is what records the value for
    // GetAttribute. A return from a branch above would lose it.
    CControlUI::SetAttribute(pstrName, pstrValue);
}

// ---- CTextUI -------------------------------------------------------------------------

CTextUI::CTextUI() { m_uTextStyle = DT_LEFT; }
LPCTSTR CTextUI::GetClass() const { return _T("TextUI"); }
LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Text"))) return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// ---- CButtonUI -------------------------------------------------------------------------

LPCTSTR CButtonUI::GetClass() const { return _T("ButtonUI"); }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Button"))) return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const { return IsKeyboardEnabled() ? 1u : 0u; }

// The result tells COptionUI::Activate whether it may go on to change the selection: a hidden or
// disabled button sends no click and returns false.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    SendNotifyEvent(DUI_MSGTYPE_CLICK);
    return true;
}

// A mouse release and the Space and Return keys both end in Activate and stop here; the base class
// does not see them. Other keys and events go on to the label.
void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONUP:
            if (IsEnabled()) Activate();
            return;
        case UIEVENT_KEYDOWN:
            if (IsKeyboardEnabled() && IsEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
                Activate();
                return;
            }
            break;
        case UIEVENT_MOUSEENTER:
            if (!IsEnabled()) return;  // a disabled button neither lights up nor reports
            break;
        case UIEVENT_MOUSELEAVE:
            if (!IsEnabled()) {
                // Cleared without a redraw or a notification, so that a button disabled while hot
                // does not still count as hot once it is enabled again.
                m_bHot = false;
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("normalimage")))
        SetNormalImage(pstrValue);
    else if (Is(pstrName, _T("hotimage")))
        SetHotImage(pstrValue);
    else if (Is(pstrName, _T("pushedimage")))
        SetPushedImage(pstrValue);
    else if (Is(pstrName, _T("disabledimage")))
        SetDisabledImage(pstrValue);
    else if (Is(pstrName, _T("hotbkcolor")))
        SetHotBkColor(ParseColor(pstrValue));
    else if (Is(pstrName, _T("hottextcolor")))
        SetHotTextColor(ParseColor(pstrValue));
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// ---- COptionUI ---------------------------------------------------------------------------

COptionUI::~COptionUI() {
    // This cannot be left to the base destructor: the group name is gone by then, and the
    // manager's group would go on holding a pointer to a destroyed control.
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return _T("OptionUI"); }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Option"))) return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

// Groups are kept by the manager. On a change of manager the option leaves the old group while
// m_pManager still points there, and joins the new one after the base class has stored it. An
// option that got its group before it had a manager joins here for the first time.
void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    CDuiString group = pStrGroupName;
    if (group == m_sGroupName) return;
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
    if (m_bSelected && !m_sGroupName.IsEmpty()) {
        // Selected(true) would return at once if the flag were still set. Dropping it makes the
        // group part run and deselect the other members, so "selected" and "group" may be set in
        // either order. No event is sent, since this option ends as it began.
        m_bSelected = false;
        Selected(true, false);
    }
}

bool COptionUI::Activate() {
    // The click goes out from this call, before the selection changes, so its handler still sees
    // the old state. DUI_MSGTYPE_SELECTCHANGED follows from Selected.
    if (!CButtonUI::Activate()) return false;
    // In a group, activating the selected option leaves it selected, as with radio buttons.
    // Without a group each activation toggles it.
    if (!m_sGroupName.IsEmpty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

// The new state is stored before the other group members are touched, and they are deselected with
// bTriggerEvent false. One choice therefore sends at most one notification, from the option that
// was chosen. Deselecting an option leaves its group alone.
void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    Invalidate();
    if (m_bSelected && m_pManager && !m_sGroupName.IsEmpty()) {
        if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
            auto members = *group;  // a copy: the handlers may change groups
            for (auto* member : members) {
                if (member == this) continue;
                if (auto* option = static_cast<COptionUI*>(member->GetInterface(_T("Option"))))
                    option->Selected(false, false);
            }
        }
    }
    if (bTriggerEvent) SendNotifyEvent(DUI_MSGTYPE_SELECTCHANGED);
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Setting "selected" passes false for the event, so applying a skin's attributes sends no
    // DUI_MSGTYPE_SELECTCHANGED.
    if (Is(pstrName, _T("group")))
        SetGroup(pstrValue);
    else if (Is(pstrName, _T("selected")))
        Selected(ParseBool(pstrValue), false);
    else if (Is(pstrName, _T("selectedimage")))
        SetSelectedImage(pstrValue);
    else if (Is(pstrName, _T("selectedtextcolor")))
        SetSelectedTextColor(ParseColor(pstrValue));
    CButtonUI::SetAttribute(pstrName, pstrValue);
}

LPCTSTR CCheckBoxUI::GetClass() const { return _T("CheckBoxUI"); }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("CheckBox"))) return static_cast<CCheckBoxUI*>(this);
    return COptionUI::GetInterface(pstrName);
}

// ---- edits -----------------------------------------------------------------------------------

namespace {

// The text of an edit with its selection [start, end) and its caret (at one
// end of the selection); the other end is where Shift+arrows extend from.
struct EditBuffer {
    std::wstring text;
    // Positions lie between characters: in "abc", 0 is before the a and 3 after the c. The methods
    // rely on 0 <= start <= end <= text.size() and on a caret equal to one of the two.
    long start = 0, end = 0, caret = 0;

    // The text may have been replaced since the positions were stored. The order matters: end is
    // limited by the corrected start, and the caret is then snapped to one of the two. With 3
    // characters and a stored selection of 2 to 9, end becomes 3.
    void Clamp() {
        const long n = static_cast<long>(text.size());
        start = std::clamp(start, 0L, n);
        end = std::clamp(end, start, n);
        caret = caret == start ? start : end;
    }
    long Anchor() const { return caret == start ? end : start; }
    // When extending, the anchor stays and only the caret moves, so start and end change roles as
    // the caret crosses it: with anchor 4 and caret 6, moving to 2 selects [2, 4). The clamp lets
    // callers pass caret - 1 at the very beginning.
    void MoveTo(long to, bool extend) {
        to = std::clamp(to, 0L, static_cast<long>(text.size()));
        long anchor = extend ? Anchor() : to;
        start = std::min(anchor, to);
        end = std::max(anchor, to);
        caret = to;
    }
    // Replaces the selection with as much of `s` as the limit lets in; true
    // when the text changed.
    bool Replace(const std::wstring& s, size_t maxChars) {
        // Selected text is about to go, so it makes room: 10 characters with 3 selected and a
        // limit of 10 keep 7 and let 3 in. Text already over the limit takes nothing new, but its
        // selection is still deleted.
        const size_t kept = text.size() - static_cast<size_t>(end - start);
        const size_t room = kept < maxChars ? maxChars - kept : 0;
        const std::wstring in = s.substr(0, room);
        // Nothing to insert and nothing to delete, so the caller is told not to report a change.
        if (in.empty() && start == end) return false;
        text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), in);
        // The right-hand side still uses the old start, so the caret lands just behind the
        // inserted text and nothing is selected.
        start = end = caret = start + static_cast<long>(in.size());
        return true;
    }
    // Without a selection, start is moved back one character so that Replace has something to
    // delete. At the beginning of the text there is nothing, and the result is false. The limit
    // passed is the text's own length, as nothing goes in.
    bool DeleteBack() {
        if (start == end) {
            if (start == 0) return false;
            --start;
        }
        return Replace(L"", text.size());
    }
    bool DeleteForward() {
        if (start == end) {
            if (end >= static_cast<long>(text.size())) return false;
            ++end;
        }
        return Replace(L"", text.size());
    }
    // Lines are split at "\n" alone, the form in which PasteText and EditChar store a break. In
    // "ab\ncd", LineStart(4) is 3 and LineEnd(1) is 2, just before the break.
    long LineStart(long at) const {
        while (at > 0 && text[static_cast<size_t>(at - 1)] != L'\n') --at;
        return at;
    }
    long LineEnd(long at) const {
        while (at < static_cast<long>(text.size()) && text[static_cast<size_t>(at)] != L'\n') ++at;
        return at;
    }
};

// GetKeyState sets the high bit while the key is down, which makes the SHORT negative. The low bit
// is the toggle state and must not count.
bool Down(int vk) { return GetKeyState(vk) < 0; }

// What an edit lets a person do with its text.
struct EditRules {
    bool readOnly = false;
    bool password = false;    // its text is never copied out
    bool singleLine = false;  // a paste keeps its first line
    bool numberOnly = false;  // a paste of anything but digits is refused
    // A limit on the whole text, not on one insertion. 0 lets nothing in.
    size_t maxChars = 0;
};

// nullopt means that there was no Unicode text or that the clipboard could not be opened, which is
// not the same as empty text. Another program cannot open the clipboard while this one has it
// open, so a successful OpenClipboard must be followed by CloseClipboard.
std::optional<std::wstring> ClipboardText(HWND owner) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return std::nullopt;
    std::optional<std::wstring> text;
    // The memory still belongs to the clipboard, so it is locked, copied and unlocked but not
    // freed.
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(memory))) text = std::wstring(chars);
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

bool PutOnClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    bool done = false;
    if (EmptyClipboard()) {
        // CF_UNICODETEXT needs the closing null, hence the + 1: "abc" takes 4 characters, 8 bytes
        // on Windows.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            std::memcpy(GlobalLock(memory), text.c_str(), bytes);
            GlobalUnlock(memory);
            done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            // After a successful SetClipboardData the system owns the memory, and freeing it here
            // would corrupt the clipboard. Only on failure is it still ours to free.
            if (!done) GlobalFree(memory);
        }
    }
    CloseClipboard();
    return done;
}

// Text from the clipboard as the edit takes it: line breaks as "\n" (a
// single line stops at its first), other control characters dropped but
// tabs; nothing at all for a number field when it is not all digits.
std::optional<std::wstring> PasteText(const std::wstring& in, const EditRules& rules) {
    std::wstring out;
    for (size_t i = 0; i < in.size(); ++i) {
        wchar_t c = in[i];
        if (c == L'\r' || c == L'\n') {
            if (rules.singleLine) break;
            // "\r\n" counts as one break, so its second half is skipped: "a\r\nb" becomes "a\nb".
            // A lone "\r" or "\n" also gives one break.
            if (c == L'\r' && i + 1 < in.size() && in[i + 1] == L'\n') ++i;
            out.push_back(L'\n');
            continue;
        }
        if ((c < 0x20 && c != L'\t') || c == 0x7F) continue;
        // One wrong character refuses the whole paste, since leaving it out would make a different
        // number: "12a4" gives nothing, not 124. In a single line the break ends the loop first,
        // so "12\r\n" still pastes 12.
        if (rules.numberOnly && !std::iswdigit(c)) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// The clipboard's commands on an edit; `changed` tells whether the text
// changed. Copy and cut need a selection, and never give a password away.
enum class EditCommand { Cut, Copy, Paste, Clear, SelectAll };

// The result says whether the command was carried out, `changed` whether it touched the text.
// Select all, and a copy that worked, return true with `changed` false.
bool RunEditCommand(EditBuffer& b, EditCommand command, const EditRules& rules, HWND owner, bool& changed) {
    changed = false;
    const std::wstring selected = b.text.substr(static_cast<size_t>(b.start), static_cast<size_t>(b.end - b.start));
    switch (command) {
        case EditCommand::Copy:
            if (selected.empty() || rules.password) return false;
            return PutOnClipboard(owner, selected);
        case EditCommand::Cut:
            if (selected.empty() || rules.password || rules.readOnly) return false;
            // The text is deleted only after the clipboard has taken it. Otherwise a cut while
            // another program holds the clipboard would lose it.
            if (!PutOnClipboard(owner, selected)) return false;
            changed = b.Replace(L"", b.text.size());
            return true;
        case EditCommand::Paste: {
            if (rules.readOnly) return false;
            std::optional<std::wstring> text = ClipboardText(owner);
            if (!text) return false;
            std::optional<std::wstring> taken = PasteText(*text, rules);
            if (!taken) return false;
            // The one command that inserts, and so the one that passes the real limit. What does
            // not fit is cut off at the end.
            changed = b.Replace(*taken, rules.maxChars);
            return true;
        }
        case EditCommand::Clear:
            if (selected.empty() || rules.readOnly) return false;
            changed = b.Replace(L"", b.text.size());
            return true;
        case EditCommand::SelectAll:
            b.start = 0;
            b.end = b.caret = static_cast<long>(b.text.size());
            return true;
    }
    return false;
}

// What a key does to an edit's text and selection. `changed` tells whether
// the text changed; true when the key was an editing key at all.
bool EditKey(EditBuffer& b, UINT vk, const EditRules& rules, HWND owner, bool& changed) {
    const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
    changed = false;
    switch (vk) {
        case VK_LEFT:
            // Without Shift an arrow first collapses a selection to the side it points to: with
            // [2, 5) selected, Left goes to 2 and Right to 5. Otherwise the caret moves by one.
            if (!shift && b.start != b.end)
                b.MoveTo(b.start, false);
            else
                b.MoveTo(b.caret - 1, shift);
            return true;
        case VK_RIGHT:
            if (!shift && b.start != b.end)
                b.MoveTo(b.end, false);
            else
                b.MoveTo(b.caret + 1, shift);
            return true;
        case VK_HOME:
            b.MoveTo(ctrl ? 0 : b.LineStart(b.caret), shift);
            return true;
        case VK_END:
            b.MoveTo(ctrl ? static_cast<long>(b.text.size()) : b.LineEnd(b.caret), shift);
            return true;
        case VK_BACK:
            // In a read-only edit the key still counts as handled, so true is returned with
            // `changed` false.
            changed = !rules.readOnly && b.DeleteBack();
            return true;
        case VK_DELETE:
            // Shift+Delete cuts, and Ctrl+Insert and Shift+Insert below copy and paste. Their
            // result is not looked at: the key is used up even if the command was refused.
            if (shift && !ctrl) {
                RunEditCommand(b, EditCommand::Cut, rules, owner, changed);
                return true;
            }
            changed = !rules.readOnly && b.DeleteForward();
            return true;
        case VK_INSERT:
            if (ctrl && !shift) RunEditCommand(b, EditCommand::Copy, rules, owner, changed);
            else if (shift && !ctrl) RunEditCommand(b, EditCommand::Paste, rules, owner, changed);
            else return false;
            return true;
        case 'A':
        case 'C':
        case 'V':
        case 'X': {
            // Without Ctrl these keys are plain letters, which arrive later as characters. Ctrl
            // together with Alt is left alone because Windows reports AltGr that way, and some
            // layouts type characters with it.
            if (!ctrl || Down(VK_MENU)) return false;
            const EditCommand command = vk == 'A'   ? EditCommand::SelectAll
                                        : vk == 'C' ? EditCommand::Copy
                                        : vk == 'V' ? EditCommand::Paste
                                                    : EditCommand::Cut;
            RunEditCommand(b, command, rules, owner, changed);
            return true;
        }
        default:
            return false;
    }
}

// A typed character: true when the text changed.
bool EditChar(EditBuffer& b, TCHAR ch, size_t maxChars, bool numberOnly, bool wantReturn) {
    // Backspace can arrive as a character as well as a key. When the key-down has already deleted,
    // m_chSwallow in the edits stops the character before it gets here.
    if (ch == VK_BACK) return b.DeleteBack();
    if (ch == L'\r' || ch == L'\n') return wantReturn && b.Replace(L"\n", maxChars);
    // Ctrl combinations also produce control characters, such as 0x16 for Ctrl+V, after their
    // key-down has done the work. Dropping them keeps them out of the text; 0x7F is what
    // Ctrl+Backspace sends.
    if (ch < 0x20 || ch == 0x7F) return false;
    if (numberOnly && !std::iswdigit(ch)) return false;
    return b.Replace(std::wstring(1, ch), maxChars);
}

EditRules RulesOf(const CEditUI& edit) {
    // The literal true is singleLine, so a paste into a CEditUI ends at its first line break.
    return EditRules{edit.IsReadOnly(), edit.IsPasswordMode(), true, edit.IsNumberOnly(), edit.GetMaxChar()};
}

EditRules RulesOf(const CRichEditUI& rich) {
    // A negative limit counts as 0. Cast straight to size_t it would become a huge number and so
    // mean no limit at all.
    return EditRules{rich.IsReadOnly(), false, false, false, static_cast<size_t>(std::max(0L, rich.GetLimitText()))};
}

HWND OwnerOf(const CControlUI& control) {
    return control.GetManager() ? control.GetManager()->GetPaintWindow() : nullptr;
}

bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// The pointer places the caret: a press there (Shift extends the
// selection), a drag selects, a double click selects the word.
// `selecting` is the edit's own "the left button went down on me" flag.
// True when the event was the pointer's.
bool EditPointer(EditBuffer& b, const TEventUI& event, long at, bool& selecting) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            // With Shift the anchor stays where it was, so the selection now reaches to the
            // pressed spot; without Shift the caret moves there and the selection is empty. Later
            // moves extend from that anchor.
            b.MoveTo(at, (event.wKeyState & MK_SHIFT) != 0);
            selecting = true;
            return true;
        case UIEVENT_DBLCLICK: {
            // Grows to both sides while there are word characters: in "one two" a double click at
            // 5 gives from 4 and to 7. With no word character on either side the two stay equal
            // and nothing is selected.
            long from = std::clamp(at, 0L, static_cast<long>(b.text.size())), to = from;
            const auto word = [&](long i) { return IsWordChar(b.text[static_cast<size_t>(i)]); };
            while (from > 0 && word(from - 1)) --from;
            while (to < static_cast<long>(b.text.size()) && word(to)) ++to;
            b.MoveTo(from, false);
            b.MoveTo(to, true);
            // The button is still down after a double click. Clearing the flag keeps a slight
            // movement from turning the word selection into a drag.
            selecting = false;
            return true;
        }
        case UIEVENT_MOUSEMOVE:
            // Both tests are needed: the flag says the drag began on this edit, MK_LBUTTON that
            // the button is still held. Had the release gone elsewhere, the flag alone would keep
            // selecting.
            if (!selecting || !(event.wKeyState & MK_LBUTTON)) return false;
            b.MoveTo(at, true);
            return true;
        case UIEVENT_BUTTONUP:
            selecting = false;
            // False although the flag was cleared, because the selection is unchanged and the
            // caller has nothing to copy back or redraw.
            return false;
        default:
            return false;
    }
}

bool IsPointerEvent(int type) {
    return type == UIEVENT_BUTTONDOWN || type == UIEVENT_DBLCLICK || type == UIEVENT_MOUSEMOVE ||
           type == UIEVENT_BUTTONUP;
}

}  // namespace

LPCTSTR CEditUI::GetClass() const { return _T("EditUI"); }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Edit"))) return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const { return IsEnabled() ? 1u : 0u; }

void CEditUI::SetText(LPCTSTR pstrText) {
    CDuiString before = m_sText;
    CLabelUI::SetText(pstrText);
    // Cut to the limit before the caret is placed and the texts are compared, so the caret fits
    // the shortened text, and a change that is cut off entirely reports nothing.
    if (m_sText.GetLength() > static_cast<int>(m_uMaxChar)) m_sText = m_sText.Left(static_cast<int>(m_uMaxChar));
    // Text set from code puts the caret at its end.
    m_nSelStart = m_nSelEnd = m_nCaret = m_sText.GetLength();
    // Reported only while the edit has the focus; CRichEditUI::SetText reports a change with or
    // without it.
    if (m_sText != before && IsFocused()) SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

// A position outside 0..length, negative ones included, means the end of the text, so SetSel(0,
// -1) selects everything. The ends may come in either order, and the caret goes to the second:
// SetSel(5, 2) selects [2, 5) with the caret at 2.
void CEditUI::SetSel(long nStartChar, long nEndChar) {
    const long length = m_sText.GetLength();
    if (nStartChar < 0 || nStartChar > length) nStartChar = length;
    if (nEndChar < 0 || nEndChar > length) nEndChar = length;
    m_nSelStart = std::min(nStartChar, nEndChar);
    m_nSelEnd = std::max(nStartChar, nEndChar);
    m_nCaret = nEndChar;
    Invalidate();
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

void CEditUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETCURSOR && m_nCursor == 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    if (IsPointerEvent(event.Type) && IsEnabled()) {
        // The editing helpers work on a copy. Only the selection is written back here, as the
        // pointer cannot change the text.
        EditBuffer b{m_sText.str(), m_nSelStart, m_nSelEnd, m_nCaret};
        b.Clamp();
        // EditPointer does not use the position of a release, so none is worked out.
        const long at = event.Type == UIEVENT_BUTTONUP ? 0 : detail::EditCharAt(this, event.ptMouse);
        if (EditPointer(b, event, at, m_bSelecting)) {
            m_nSelStart = b.start;
            m_nSelEnd = b.end;
            m_nCaret = b.caret;
            Invalidate();
        }
    }
    // Pointer events arrive here too, after the caret has been placed, so the base class still
    // sees them.
    if (event.Type != UIEVENT_CHAR && event.Type != UIEVENT_KEYDOWN && event.Type != UIEVENT_KEYUP) {
        CLabelUI::DoEvent(event);
        return;
    }
    // Taken and cleared on each keyboard event, so the mark set by Backspace covers only the event
    // that comes next.
    const TCHAR swallow = m_chSwallow;
    m_chSwallow = 0;
    if (!IsEnabled() || event.Type == UIEVENT_KEYUP) return;
    EditBuffer b{m_sText.str(), m_nSelStart, m_nSelEnd, m_nCaret};
    b.Clamp();
    bool changed = false;
    if (event.Type == UIEVENT_CHAR) {
        if (event.chKey == swallow) return;  // already done by its key-down
        if (m_bReadOnly) return;
        changed = EditChar(b, event.chKey, m_uMaxChar, m_bNumberOnly, false);
    } else {
        // Return is reported without touching the text, in a read-only edit as well.
        if (event.chKey == VK_RETURN) {
            SendNotifyEvent(DUI_MSGTYPE_RETURN);
            return;
        }
        // A key that EditKey does not claim ends here without a redraw. Plain letters come back as
        // UIEVENT_CHAR.
        if (!EditKey(b, static_cast<UINT>(event.wParam), RulesOf(*this), OwnerOf(*this), changed)) return;
        // Windows follows the Backspace key-down with character 8, the same value as VK_BACK.
        // EditKey has already deleted, so that character must be skipped or two would go.
        if (event.wParam == VK_BACK) m_chSwallow = VK_BACK;
    }
    m_nSelStart = b.start;
    m_nSelEnd = b.end;
    m_nCaret = b.caret;
    if (changed) {
        m_sText = b.text;
        // The text is now the user's. If the resource id stayed, ReloadText would replace what was
        // typed.
        m_sTextId.Empty();
    }
    Invalidate();
    // Sent last, so a handler that reads the text or the selection finds the new state.
    if (changed) SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("maxchar")))
        SetMaxChar(static_cast<UINT>(detail::ToInt(pstrValue)));
    else if (Is(pstrName, _T("readonly")))
        SetReadOnly(ParseBool(pstrValue));
    else if (Is(pstrName, _T("password")))
        SetPasswordMode(ParseBool(pstrValue));
    else if (Is(pstrName, _T("numberonly")))
        SetNumberOnly(ParseBool(pstrValue));
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

LPCTSTR CRichEditUI::GetClass() const { return _T("RichEditUI"); }

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("RichEdit"))) return static_cast<CRichEditUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const { return IsEnabled() ? 1u : 0u; }

void CRichEditUI::SetText(LPCTSTR pstrText) {
    CDuiString before = m_sText;
    CContainerUI::SetText(pstrText);
    m_nSelStart = m_nSelEnd = m_nCaret = m_sText.GetLength();
    // Sent whether or not the control has the focus, unlike in CEditUI, but not when the same text
    // is set again.
    if (m_sText != before) SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

void CRichEditUI::AppendText(LPCTSTR pstrText) {
    std::wstring text = m_sText.str() + (pstrText ? pstrText : L"");
    if (static_cast<long>(text.size()) > m_lTwhLimit) text.resize(static_cast<size_t>(m_lTwhLimit));
    CDuiString before = m_sText;
    // Assigned directly and not through SetText, so a text beginning with "id_" is not looked up
    // as a resource. The id is cleared next, or ReloadText would discard what was appended.
    m_sText = text;
    m_sTextId.Empty();
    m_nSelStart = m_nSelEnd = m_nCaret = m_sText.GetLength();
    if (m_sText != before) SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

void CRichEditUI::SetSel(long nStartChar, long nEndChar) {
    const long length = m_sText.GetLength();
    if (nStartChar < 0 || nStartChar > length) nStartChar = length;
    if (nEndChar < 0 || nEndChar > length) nEndChar = length;
    m_nSelStart = std::min(nStartChar, nEndChar);
    m_nSelEnd = std::max(nStartChar, nEndChar);
    m_nCaret = nEndChar;
    Invalidate();
}

void CRichEditUI::ReplaceSel(LPCTSTR lpszNewText, bool) {
    EditBuffer b{m_sText.str(), m_nSelStart, m_nSelEnd, m_nCaret};
    b.Clamp();
    // False means that nothing was inserted and nothing was selected, so there is nothing to
    // redraw or report. Read-only is not tested: it holds back the user's input, not calls from
    // code.
    if (!b.Replace(lpszNewText ? lpszNewText : L"", static_cast<size_t>(std::max(0L, m_lTwhLimit)))) return;
    m_sText = b.text;
    m_sTextId.Empty();
    m_nSelStart = b.start;
    m_nSelEnd = b.end;
    m_nCaret = b.caret;
    Invalidate();
    SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

void CRichEditUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETCURSOR && m_nCursor == 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    if (IsPointerEvent(event.Type) && IsEnabled()) {
        // The same exchange as in CEditUI: work on a clamped copy, and write the selection back
        // only if EditPointer claimed the event.
        EditBuffer b{m_sText.str(), m_nSelStart, m_nSelEnd, m_nCaret};
        b.Clamp();
        const long at = event.Type == UIEVENT_BUTTONUP ? 0 : detail::RichEditCharAt(this, event.ptMouse);
        if (EditPointer(b, event, at, m_bSelecting)) {
            m_nSelStart = b.start;
            m_nSelEnd = b.end;
            m_nCaret = b.caret;
            Invalidate();
        }
    }
    if (event.Type != UIEVENT_CHAR && event.Type != UIEVENT_KEYDOWN && event.Type != UIEVENT_KEYUP) {
        CContainerUI::DoEvent(event);
        return;
    }
    const TCHAR swallow = m_chSwallow;
    m_chSwallow = 0;
    if (!IsEnabled() || event.Type == UIEVENT_KEYUP) return;
    const size_t limit = static_cast<size_t>(std::max(0L, m_lTwhLimit));
    EditBuffer b{m_sText.str(), m_nSelStart, m_nSelEnd, m_nCaret};
    b.Clamp();
    bool changed = false;
    if (event.Type == UIEVENT_CHAR) {
        if (event.chKey == swallow) return;  // already done by its key-down
        if (m_bReadOnly) return;
        // A wanted Return is stored as a single "\n" and counts as one character against the
        // limit.
        changed = EditChar(b, event.chKey, limit, false, m_bWantReturn);
    } else if (event.chKey == VK_RETURN) {
        // Wanted, the line break comes with the key's character ('\r'), as
        // in a native multi-line edit.
        if (!m_bWantReturn) SendNotifyEvent(DUI_MSGTYPE_RETURN);
        return;
    } else {
        // The rules passed here set neither password nor singleLine, so copying is allowed and a
        // paste keeps its line breaks.
        if (!EditKey(b, static_cast<UINT>(event.wParam), RulesOf(*this), OwnerOf(*this), changed)) return;
        if (event.wParam == VK_BACK) m_chSwallow = VK_BACK;
    }
    m_nSelStart = b.start;
    m_nSelEnd = b.end;
    m_nCaret = b.caret;
    if (changed) {
        m_sText = b.text;
        m_sTextId.Empty();
    }
    Invalidate();
    if (changed) SendNotifyEvent(DUI_MSGTYPE_TEXTCHANGED);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("wantreturn")))
        SetWantReturn(ParseBool(pstrValue));
    else if (Is(pstrName, _T("readonly")))
        SetReadOnly(ParseBool(pstrValue));
    else if (Is(pstrName, _T("maxchar")))
        SetLimitText(detail::ToInt(pstrValue));
    else if (Is(pstrName, _T("textcolor")))
        SetTextColor(ParseColor(pstrValue));
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

// ---- CProgressUI ---------------------------------------------------------------------------

LPCTSTR CProgressUI::GetClass() const { return _T("ProgressUI"); }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Progress"))) return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// The present value is applied again so that it moves into the new range; SetMaxValue does the
// same.
void CProgressUI::SetMinValue(int nMin) {
    m_nMin = nMin;
    SetValue(m_nValue);
}

void CProgressUI::SetMaxValue(int nMax) {
    m_nMax = nMax;
    SetValue(m_nValue);
}

void CProgressUI::SetValue(int nValue) {
    // std::clamp is undefined when the lower bound exceeds the upper, so the maximum is raised
    // first, and it stays raised. With 0..100, SetMinValue(150) gives 150..150 and the value 150;
    // SetMaxValue(300) then opens the range to 150..300.
    if (m_nMax < m_nMin) m_nMax = m_nMin;
    int old = m_nValue;
    m_nValue = std::clamp(nValue, m_nMin, m_nMax);
    if (old != m_nValue) Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("hor")))
        SetHorizontal(ParseBool(pstrValue));
    else if (Is(pstrName, _T("min")))
        SetMinValue(detail::ToInt(pstrValue));
    else if (Is(pstrName, _T("max")))
        SetMaxValue(detail::ToInt(pstrValue));
    else if (Is(pstrName, _T("value")))
        SetValue(detail::ToInt(pstrValue));
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// ---- lists ----------------------------------------------------------------------------------------

namespace {
IListItemUI* AsListItem(CControlUI* c) {
    // The item classes answer "ListItem" with an IListItemUI*, and the cast back from void* must
    // name that same type: in a class with several bases, pointers to different bases can differ.
    // A control that is not a list item gives null.
    return c ? static_cast<IListItemUI*>(c->GetInterface(_T("ListItem"))) : nullptr;
}

// The selection logic shared by lists and combos.
bool SelectIn(CContainerUI& owner, IListOwnerUI& self, int& curSel, int iIndex, bool bTakeFocus,
              bool bTriggerEvent) {
    // Choosing the current item again succeeds without a notification and without moving the
    // focus.
    if (iIndex == curSel) return true;
    int old = curSel;
    CControlUI* target = nullptr;
    // The target is checked before the old selection is touched, so a refused choice changes
    // nothing. A negative index skips the check, which is how -1 clears the selection.
    if (iIndex >= 0) {
        target = owner.GetItemAt(iIndex);
        IListItemUI* item = AsListItem(target);
        if (!item || !target->IsOwnVisible() || !target->IsEnabled()) return false;
    }
    if (IListItemUI* prev = AsListItem(owner.GetItemAt(old))) {
        // While the old item is being deselected the owner reports no selection, not an item that
        // is on its way out.
        curSel = -1;
        prev->Select(false, false);
    }
    // Must come before Select(true): the item compares GetCurSel() with its own index and would
    // otherwise call SelectItem again from inside this call.
    curSel = iIndex;
    if (target) {
        AsListItem(target)->Select(true, false);
        if (bTakeFocus && owner.GetManager()) target->SetFocus();
    }
    // wParam carries the new index and lParam the old one, so going from 2 to 5 sends 5 and 2. A
    // receiver must cast back to int to recognise -1, no selection.
    if (bTriggerEvent && owner.GetManager())
        owner.GetManager()->SendNotify(&owner, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(curSel), static_cast<LPARAM>(old));
    return true;
}

// Up/Down on a focused item select (and focus) the next selectable item
// that way; Return activates the item. True when the key was one of them.
bool ListItemKey(CControlUI& item, IListOwnerUI* owner, int index, const TEventUI& event) {
    // Callers must have checked that the item has a manager, as it is used below without a test.
    if (event.Type != UIEVENT_KEYDOWN || !item.IsEnabled()) return false;
    if (event.chKey == VK_RETURN) {
        item.GetManager()->SendNotify(&item, DUI_MSGTYPE_ITEMACTIVATE);
        return true;
    }
    if (event.chKey != VK_UP && event.chKey != VK_DOWN) return false;
    // The item knows its owner only as an IListOwnerUI; the cast finds the container that is the
    // same object. It gives null without an owner, and the arrow key is then used up without
    // effect.
    auto* list = dynamic_cast<CContainerUI*>(owner);
    if (!list) return true;
    const int step = event.chKey == VK_DOWN ? 1 : -1;
    // SelectItem refuses hidden and disabled items, so the loop passes over them: from 2, with 3
    // disabled, Down selects 4. If no item that way can be selected, the selection stays.
    for (int i = index + step; i >= 0 && i < list->GetCount(); i += step)
        if (owner->SelectItem(i, true, true)) break;
    return true;
}

// Items use their stored index in Select and Activate. After a change of order it has to be handed
// out again, or a click would select a neighbour.
void ReindexItems(CContainerUI& owner) {
    for (int i = 0; i < owner.GetCount(); ++i)
        if (IListItemUI* item = AsListItem(owner.GetItemAt(i))) item->SetIndex(i);
}

// Called once the item is gone, with the index it had. With 4 selected, removing 1 gives 3,
// removing 4 gives -1 and removing 6 changes nothing. No notification is sent.
void AfterRemove(CContainerUI& owner, int& curSel, int removed) {
    if (removed == curSel)
        curSel = -1;
    else if (removed < curSel)
        --curSel;
    ReindexItems(owner);
}
}  // namespace

LPCTSTR CListUI::GetClass() const { return _T("ListUI"); }

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("List"))) return static_cast<CListUI*>(this);
    // An item's SetOwner asks for this name and casts the answer to IListOwnerUI*, so the pointer
    // must be turned into that type before it becomes an LPVOID.
    if (Is(pstrName, _T("IListOwner"))) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    // The base class inserts first; if it refuses, the owner, the selection and the indices stay
    // as they were.
    if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = AsListItem(pControl)) item->SetOwner(this);
    // Keeps the same item selected: with 2 selected, inserting at 1 or 2 makes it 3, and inserting
    // at 3 leaves it at 2.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    Reindex();
    return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    // Goes through RemoveAt so that the selection and the indices are corrected there.
    return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!CVerticalLayoutUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    AfterRemove(*this, m_iCurSel, iIndex);
    return true;
}

void CListUI::RemoveAll() {
    // Cleared first, so the index does not refer to an item that is being removed.
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iNewIndex) {
    // Remembered as a pointer, because a move can shift the selected item's index either way.
    // Looking the item up afterwards covers each case.
    CControlUI* selected = GetItemAt(m_iCurSel);
    if (!CVerticalLayoutUI::SetItemIndex(pControl, iNewIndex)) return false;
    m_iCurSel = selected ? GetItemIndex(selected) : -1;
    Reindex();
    return true;
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
    return SelectIn(*this, *this, m_iCurSel, iIndex, bTakeFocus, bTriggerEvent);
}

void CListUI::Reindex() { ReindexItems(*this); }

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) { CVerticalLayoutUI::SetAttribute(pstrName, pstrValue); }

LPCTSTR CListContainerElementUI::GetClass() const { return _T("ListContainerElementUI"); }

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("ListItem"))) return static_cast<IListItemUI*>(this);
    if (Is(pstrName, _T("ListContainerElement"))) return static_cast<CListContainerElementUI*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

UINT CListContainerElementUI::GetControlFlags() const { return 1u; }

void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
    // Null, or a control that is not a list owner, leaves the item without an owner. It can still
    // be activated but then selects nothing.
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(_T("IListOwner"))) : nullptr;
}

bool CListContainerElementUI::Select(bool bSelect, bool bTriggerEvent) {
    if (m_bSelected == bSelect) return true;
    // Set before the owner is asked, which ends the round trip: SelectItem calls Select(true) on
    // this same item, and that returns at the top. When SelectIn made the call, GetCurSel()
    // already matches and the owner is not asked at all.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner && m_pOwner->GetCurSel() != m_iIndex) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
    return true;
}

bool CListContainerElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    // The selection and its notification come before the item click, so a click handler finds the
    // new selection in place. Activating the selected item again sends only the click.
    if (m_pOwner) m_pOwner->SelectItem(m_iIndex, true, true);
    SendNotifyEvent(DUI_MSGTYPE_ITEMCLICK);
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    // The manager test is for ListItemKey, which sends through the manager without checking.
    if (m_pManager && ListItemKey(*this, m_pOwner, m_iIndex, event)) return;
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            if (IsEnabled()) Activate();
            return;
        case UIEVENT_DBLCLICK:
            // Reports the same activation as the Return key and leaves the selection to the press
            // that came before.
            if (IsEnabled()) SendNotifyEvent(DUI_MSGTYPE_ITEMACTIVATE);
            return;
        default:
            break;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

LPCTSTR CListLabelElementUI::GetClass() const { return _T("ListLabelElementUI"); }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("ListItem"))) return static_cast<IListItemUI*>(this);
    if (Is(pstrName, _T("ListLabelElement"))) return static_cast<CListLabelElementUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

UINT CListLabelElementUI::GetControlFlags() const { return 1u; }

void CListLabelElementUI::SetOwner(CControlUI* pOwner) {
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(_T("IListOwner"))) : nullptr;
}

// Follows the same order as CListContainerElementUI::Select: flag first, then the owner, so the
// owner's call back into this method returns at once.
bool CListLabelElementUI::Select(bool bSelect, bool bTriggerEvent) {
    if (m_bSelected == bSelect) return true;
    m_bSelected = bSelect;
    if (bSelect && m_pOwner && m_pOwner->GetCurSel() != m_iIndex) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
    return true;
}

bool CListLabelElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    // Selects first and then reports the click, as the container element does.
    if (m_pOwner) m_pOwner->SelectItem(m_iIndex, true, true);
    SendNotifyEvent(DUI_MSGTYPE_ITEMCLICK);
    return true;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    // Keys come first; a press or double click then ends here, and the rest goes to CControlUI.
    if (m_pManager && ListItemKey(*this, m_pOwner, m_iIndex, event)) return;
    if (event.Type == UIEVENT_BUTTONDOWN) {
        if (IsEnabled()) Activate();
        return;
    }
    if (event.Type == UIEVENT_DBLCLICK) {
        if (IsEnabled()) SendNotifyEvent(DUI_MSGTYPE_ITEMACTIVATE);
        return;
    }
    CControlUI::DoEvent(event);
}

// ---- CComboUI -------------------------------------------------------------------------------------

LPCTSTR CComboUI::GetClass() const { return _T("ComboUI"); }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("Combo"))) return static_cast<CComboUI*>(this);
    if (Is(pstrName, _T("IListOwner"))) return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return 1u; }

bool CComboUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

// Keeps the rules of CListUI::AddAt: insert first, then set the owner, shift a selection at or
// behind the new item, and renumber.
bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = AsListItem(pControl)) item->SetOwner(this);
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    Reindex();
    return true;
}

bool CComboUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    // Clears or shifts the selection and renumbers the items that moved up.
    AfterRemove(*this, m_iCurSel, iIndex);
    return true;
}

void CComboUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
    return SelectIn(*this, *this, m_iCurSel, iIndex, bTakeFocus, bTriggerEvent);
}

// Shows the selected item's text; the combo's own text serves only while no item is selected.
CDuiString CComboUI::GetText() const {
    if (CControlUI* item = GetItemAt(m_iCurSel)) return item->GetText();
    return CContainerUI::GetText();
}

// Only announces the drop-down. Showing the items is up to whoever handles the notification.
bool CComboUI::Activate() {
    if (!CControlUI::Activate()) return false;
    SendNotifyEvent(DUI_MSGTYPE_DROPDOWN);
    return true;
}

void CComboUI::Reindex() { ReindexItems(*this); }

void CComboUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_BUTTONDOWN) {
        if (IsEnabled()) Activate();
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN && (event.chKey == VK_UP || event.chKey == VK_DOWN)) {
        // The arrows step through the items as the wheel does.
        TEventUI step = event;
        // A copy is turned into a wheel event, so the caller's event keeps its type. SB_LINEDOWN
        // is 1 and SB_LINEUP 0, which is what the LOWORD test below expects. Since the arrows take
        // that branch, they too do nothing while m_bScrollSelect is off.
        step.Type = UIEVENT_SCROLLWHEEL;
        step.wParam = event.chKey == VK_DOWN ? SB_LINEDOWN : SB_LINEUP;
        DoEvent(step);
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        if (!m_bScrollSelect || !IsEnabled()) return;
        int step = LOWORD(event.wParam) == 1 ? 1 : -1;
        // With nothing selected (-1), a step down starts at 0 and a step up ends at once. Hidden
        // and disabled items are passed over, and at either end the selection stays instead of
        // wrapping round.
        for (int i = m_iCurSel + step; i >= 0 && i < GetCount(); i += step) {
            CControlUI* item = GetItemAt(i);
            if (item && item->IsOwnVisible() && item->IsEnabled()) {
                SelectItem(i, false, true);
                break;
            }
        }
        return;
    }
    CContainerUI::DoEvent(event);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("scrollselect"))) SetScrollSelect(ParseBool(pstrValue));
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

// ---- CWebBrowserUI ------------------------------------------------------------------------------------

LPCTSTR CWebBrowserUI::GetClass() const { return _T("WebBrowserUI"); }

LPVOID CWebBrowserUI::GetInterface(LPCTSTR pstrName) {
    if (Is(pstrName, _T("WebBrowser"))) return static_cast<CWebBrowserUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// Turning the delay off marks the browser as created at once; turning it on later does not take
// that back.
void CWebBrowserUI::SetDelayCreate(bool bDelayCreate) {
    m_bDelayCreate = bDelayCreate;
    if (!bDelayCreate) m_bCreated = true;
}

bool CWebBrowserUI::Navigate2(LPCTSTR lpszUrl) {
    if (!lpszUrl || !*lpszUrl) return false;
    // Navigating ends a delayed creation, even if the handler then cancels.
    m_bCreated = true;
    bool cancel = false;
    // Asked before the history, the address and the count are touched, so a cancelled navigation
    // leaves those as they were.
    if (m_pEventHandler) m_pEventHandler->BeforeNavigate2(lpszUrl, cancel);
    if (cancel) return false;
    // A new page after going back drops the entries ahead: with A, B, C at index 1 the list is cut
    // to A, B, then D is added and the index becomes 2.
    if (m_iHistory + 1 < static_cast<int>(m_history.size())) m_history.resize(static_cast<size_t>(m_iHistory + 1));
    m_history.emplace_back(lpszUrl);
    m_iHistory = static_cast<int>(m_history.size()) - 1;
    m_sUrl = lpszUrl;
    ++m_nNavigations;
    if (m_pEventHandler) {
        m_pEventHandler->NavigateComplete2(lpszUrl);
        m_pEventHandler->DocumentComplete(lpszUrl);
    }
    return true;
}

// Counts as a navigation but adds no history entry. Without a current address there is nothing to
// reload.
void CWebBrowserUI::Refresh() {
    if (m_sUrl.IsEmpty()) return;
    ++m_nNavigations;
    if (m_pEventHandler) m_pEventHandler->DocumentComplete(m_sUrl);
}

bool CWebBrowserUI::GoBack() {
    if (m_iHistory <= 0) return false;
    // Only the index moves and the entries stay, so GoForward can return to them. BeforeNavigate2
    // is not called, so a handler cannot cancel a step through the history.
    m_sUrl = m_history[static_cast<size_t>(--m_iHistory)];
    ++m_nNavigations;
    if (m_pEventHandler) m_pEventHandler->NavigateComplete2(m_sUrl);
    return true;
}

bool CWebBrowserUI::GoForward() {
    // At the newest entry, or with an empty history, there is nothing ahead.
    if (m_iHistory + 1 >= static_cast<int>(m_history.size())) return false;
    m_sUrl = m_history[static_cast<size_t>(++m_iHistory)];
    ++m_nNavigations;
    if (m_pEventHandler) m_pEventHandler->NavigateComplete2(m_sUrl);
    return true;
}

// True means the window may open, which is also the answer when no handler is set. The handler
// refuses by setting `cancel`.
bool CWebBrowserUI::PageRequestNewWindow(LPCTSTR lpszUrl) {
    bool cancel = false;
    if (m_pEventHandler) m_pEventHandler->NewWindow3(cancel, 0, m_sUrl, lpszUrl ? lpszUrl : L"");
    return !cancel;
}

void CWebBrowserUI::PageSetTitle(LPCTSTR lpszTitle) {
    m_sTitle = lpszTitle;
    if (m_pEventHandler) m_pEventHandler->TitleChange(m_sTitle);
}

HRESULT CWebBrowserUI::PageContextMenu(POINT pt) {
    // Without a handler, E_NOTIMPL tells the caller that nobody dealt with the menu.
    return m_pEventHandler ? m_pEventHandler->ShowContextMenu(0, pt) : E_NOTIMPL;
}

IDispatch* CWebBrowserUI::PageGetExternal() {
    IDispatch* external = nullptr;
    // Only S_OK counts; S_FALSE, though a success code, gives null. The pointer is passed on as
    // received, without AddRef or Release here.
    if (!m_pEventHandler || m_pEventHandler->GetExternal(&external) != S_OK) return nullptr;
    return external;
}

// Runs once, from CControlUI::Init. The home page and "autonavi" must be set before then, because
// this is where they are acted on; setting "autonavi" later changes only the flag.
void CWebBrowserUI::DoInit() {
    if (!m_bDelayCreate) m_bCreated = true;
    if (m_bAutoNavigate && !m_sHomePage.IsEmpty()) Navigate2(m_sHomePage);
}

void CWebBrowserUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (Is(pstrName, _T("homepage")))
        SetHomePage(pstrValue);
    else if (Is(pstrName, _T("autonavi")))
        m_bAutoNavigate = ParseBool(pstrValue);
    else if (Is(pstrName, _T("delaycreate")))
        SetDelayCreate(ParseBool(pstrValue));
    CControlUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
