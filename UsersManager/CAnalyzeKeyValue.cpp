/*
 * Translates between hot key texts such as "Ctrl+Shift+A", modifier flags with a key name, and
 * Windows virtual key codes. Each object owns a table of key names indexed by virtual key code,
 * which its constructor fills or copies. Parsing a text sets the flags and the name, and the table
 * then turns the name into a code. The other way, a pressed key and the modifiers held with it are
 * written as text into the caller's buffer. Both directions use the same names, so a text built
 * here can be parsed again.
 */
#include "CAnalyzeKeyValue.h"

#include <WinUser.h>

#include <algorithm>
#include <cwchar>

namespace {

// These are the values RegisterHotKey takes as MOD_ALT, MOD_CONTROL and MOD_SHIFT. Each is a bit
// of its own, so they can be added together.
constexpr UINT kModAlt = 0x0001;
constexpr UINT kModControl = 0x0002;
constexpr UINT kModShift = 0x0004;

// The high bit of GetKeyState says the key is down; the low bit is the toggle state and is masked
// out. The state is that of the calling thread's message queue.
bool IsDown(int virtualKey) { return (static_cast<unsigned short>(GetKeyState(virtualKey)) & 0x8000) != 0; }

// Appends `text` to the NUL-terminated `out` of kTextSize characters, cut
// to what fits.
void Append(wchar_t* out, const std::wstring& text) {
    size_t used = std::wcslen(out);
    // One character is kept back for the terminating NUL. `out` must already be terminated within
    // kTextSize.
    size_t room = CAnalyzeKeyValue::kTextSize - 1 - used;
    size_t count = std::min(room, text.size());
    std::wmemcpy(out + used, text.data(), count);
    out[used + count] = L'\0';
}

}  // namespace

CAnalyzeKeyValue::CAnalyzeKeyValue() { InitKeyValueTable(); }

CAnalyzeKeyValue::CAnalyzeKeyValue(const wchar_t* text) {
    InitKeyValueTable();
    AnalyzeValue(text);
}

CAnalyzeKeyValue::CAnalyzeKeyValue(const CAnalyzeKeyValue& other)
    : m_bShift(other.m_bShift),
      m_bCtrl(other.m_bCtrl),
      m_bAlt(other.m_bAlt),
      m_strKeyName(other.m_strKeyName),
      m_pKeyTable(new std::wstring[kKeyCount]) {
    // Each object needs its own array, because the destructor deletes it.
    std::copy(other.m_pKeyTable, other.m_pKeyTable + kKeyCount, m_pKeyTable);
}

CAnalyzeKeyValue& CAnalyzeKeyValue::operator=(const CAnalyzeKeyValue& other) {
    if (this != &other) {
        m_bShift = other.m_bShift;
        m_bCtrl = other.m_bCtrl;
        m_bAlt = other.m_bAlt;
        m_strKeyName = other.m_strKeyName;
        // Each constructor allocates kKeyCount names, so the existing array is the right size and
        // is reused.
        std::copy(other.m_pKeyTable, other.m_pKeyTable + kKeyCount, m_pKeyTable);
    }
    return *this;
}

CAnalyzeKeyValue::~CAnalyzeKeyValue() { delete[] m_pKeyTable; }

void CAnalyzeKeyValue::InitKeyValueTable() {
    // Codes without a name keep an empty string, which BuildKeyChar takes as a key it cannot show.
    m_pKeyTable = new std::wstring[kKeyCount];
    std::wstring* t = m_pKeyTable;
    t[0x08] = L"Backspace";
    t[0x09] = L"Tab";
    t[0x10] = L"Shift";
    t[0x11] = L"Ctrl";
    t[0x12] = L"Alt";
    t[0x13] = L"Pause";
    t[0x14] = L"Caps Lock";
    t[0x1B] = L"Esc";
    t[0x20] = L"Spacebar";
    t[0x21] = L"Page Up";
    t[0x22] = L"Page Domn";
    t[0x23] = L"End";
    t[0x24] = L"Home";
    t[0x25] = L"LEFT ARROW";
    t[0x26] = L"UP ARROW";
    t[0x27] = L"RIGHT ARROW";
    t[0x28] = L"DOWN ARROW";
    t[0x29] = L"Select";
    t[0x2A] = L"Print";
    t[0x2B] = L"EXECUTE";
    t[0x2C] = L"Print Screen";
    t[0x2D] = L"Ins";
    t[0x2E] = L"Del";
    t[0x2F] = L"Help";
    for (int i = 0; i <= 9; ++i) t[0x30 + i] = std::wstring(1, static_cast<wchar_t>(L'0' + i));
    for (int i = 0; i < 26; ++i) t[0x41 + i] = std::wstring(1, static_cast<wchar_t>(L'A' + i));
    t[0x5B] = L"LWIN";
    t[0x5C] = L"RWIN";
    for (int i = 0; i <= 9; ++i) t[0x60 + i] = L"NUM " + std::to_wstring(i);
    t[0x6A] = L"Num *";
    t[0x6B] = L"Num +";
    t[0x6C] = L"Separator";
    t[0x6D] = L"Num -";
    t[0x6E] = L"Num .";
    t[0x6F] = L"Num /";
    for (int i = 0; i < 12; ++i) t[0x70 + i] = L"F" + std::to_wstring(i + 1);
    t[0x90] = L"Num Lock";
    t[0x91] = L"Scroll Lock";
    t[0xBA] = L";";
    t[0xBB] = L"=";
    t[0xBC] = L",";
    t[0xBD] = L"-";
    t[0xBE] = L".";
    t[0xBF] = L"/";
    t[0xC0] = L"`";
    t[0xDB] = L"[";
    t[0xDD] = L"]";
    t[0xDE] = L"'";
}

void CAnalyzeKeyValue::AnalyzeValue(const wchar_t* text) {
    std::wstring value = text ? text : L"";
    if (value.find(L"Shift") != std::wstring::npos) m_bShift = true;
    if (value.find(L"Ctrl") != std::wstring::npos) m_bCtrl = true;
    if (value.find(L"Alt") != std::wstring::npos) m_bAlt = true;
    // Without a modifier the whole text is the key name, so "Num +" keeps its plus sign.
    if (!m_bShift && !m_bCtrl && !m_bAlt) {
        m_strKeyName = value;
        return;
    }
    // The key name follows the last plus: "Ctrl+Shift+A" gives "A".
    size_t plus = value.rfind(L'+');
    if (plus != std::wstring::npos) m_strKeyName = value.substr(plus + 1);
}

bool CAnalyzeKeyValue::GetHotKeyValue(UINT& modifiers, UINT& virtualKey) const {
    // Ctrl and Shift give 2 + 4 = 6; with the name "A" the search below finds code 0x41.
    modifiers = (m_bShift ? kModShift : 0) + (m_bCtrl ? kModControl : 0) + (m_bAlt ? kModAlt : 0);
    for (int code = kKeyCount - 1; code >= 0; --code) {
        if (m_pKeyTable[code] == m_strKeyName) {
            virtualKey = static_cast<UINT>(code);
            break;
        }
    }
    return true;
}

bool CAnalyzeKeyValue::BuildKeyChar(WPARAM virtualKey, wchar_t* out, bool needModifier) const {
    // Takes the modifiers from the keyboard as it is now; the overload below gets them as
    // arguments.
    return BuildKeyChar(virtualKey, out, needModifier, IsDown(VK_CONTROL), IsDown(VK_SHIFT), IsDown(VK_MENU));
}

bool CAnalyzeKeyValue::BuildKeyChar(WPARAM virtualKey, wchar_t* out, bool needModifier, bool ctrl, bool shift,
                                    bool alt) const {
    // The low 16 bits hold the key code. A code outside the table or a null buffer is turned down
    // before anything is written.
    UINT code = static_cast<UINT>(virtualKey & 0xFFFF);
    if (code >= static_cast<UINT>(kKeyCount) || out == nullptr) return false;
    out[0] = L'\0';
    if (ctrl) Append(out, L"Ctrl+");
    if (shift) Append(out, L"Shift+");
    if (alt) Append(out, L"Alt+");
    // A key pressed alone gets Alt as its modifier here, so A becomes "Alt+A".
    if (needModifier && out[0] == L'\0') Append(out, L"Alt+");
    // The modifiers are already in `out` when a key without a name returns false.
    if (m_pKeyTable[code].empty()) return false;
    Append(out, m_pKeyTable[code]);
    return true;
}

bool CAnalyzeKeyValue::GetOperateKeyChar(WPARAM virtualKey, LPARAM, wchar_t* out) const {
    return BuildKeyChar(virtualKey, out, false);
}

bool CAnalyzeKeyValue::GetOperateKeyChar(WPARAM virtualKey, bool ctrl, bool shift, bool alt, wchar_t* out) const {
    return BuildKeyChar(virtualKey, out, false, ctrl, shift, alt);
}

bool CAnalyzeKeyValue::GetSetKeyChar(WPARAM virtualKey, LPARAM, wchar_t* out) const {
    return BuildKeyChar(virtualKey, out, true);
}

bool CAnalyzeKeyValue::IsSameKey(const CAnalyzeKeyValue& other) const {
    // Flags and name are compared, not the text, so "Shift+Ctrl+A" equals "Ctrl+Shift+A".
    return m_strKeyName == other.m_strKeyName && m_bShift == other.m_bShift && m_bCtrl == other.m_bCtrl &&
           m_bAlt == other.m_bAlt;
}

bool CAnalyzeKeyValue::IsSameKey(const wchar_t* first, const wchar_t* second) {
    return CAnalyzeKeyValue(first).IsSameKey(CAnalyzeKeyValue(second));
}

const std::wstring& CAnalyzeKeyValue::GetKeyName(UINT virtualKey) const {
    // The method returns a reference, so the empty name for a code outside the table has to
    // outlive the call.
    static const std::wstring empty;
    return virtualKey < static_cast<UINT>(kKeyCount) ? m_pKeyTable[virtualKey] : empty;
}
