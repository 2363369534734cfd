// Shortcut texts ("Alt+Q", "Ctrl+Tab", "F11"): zero or more modifier words
// each followed by "+", then a key name. Parses a text into its modifier
// flags and key name, gives what RegisterHotKey needs, and builds the text of
// a key being pressed from the live keyboard state.
//
// Key names come from a table indexed by virtual-key code; names compare
// exactly, letter case included.
#pragma once

#include "UsersSettingExport.h"

#include <WinDef.h>

#include <string>

class USERSSETTING_API CAnalyzeKeyValue {
public:
    static constexpr int kKeyCount = 256;
    // Room of the callers' output buffers, terminator included.
    static constexpr size_t kTextSize = 50;

    CAnalyzeKeyValue();
    explicit CAnalyzeKeyValue(const wchar_t* text);
    CAnalyzeKeyValue(const CAnalyzeKeyValue& other);
    CAnalyzeKeyValue& operator=(const CAnalyzeKeyValue& other);
    ~CAnalyzeKeyValue();

    // Modifiers for RegisterHotKey (MOD_SHIFT 4 + MOD_CONTROL 2 + MOD_ALT 1)
    // and the code of the last table entry named like the key. When no entry
    // has that name, `virtualKey` keeps what the caller put there. Always true.
    bool GetHotKeyValue(UINT& modifiers, UINT& virtualKey) const;

    // The text of the key `virtualKey` (its low 16 bits) pressed now: "Ctrl+",
    // "Shift+" and "Alt+" for the modifiers that are down, then the key's
    // name, into `out` (kTextSize characters). False for codes above 255
    // (`out` untouched) and for keys without a name (`out` holds only the
    // modifiers). `lParam` is not used.
    bool GetOperateKeyChar(WPARAM virtualKey, LPARAM lParam, wchar_t* out) const;
    // The same for a key released with the given modifiers held: a key that
    // reaches its window later than the keyboard's state moved on (a key
    // the embedded browser reported).
    bool GetOperateKeyChar(WPARAM virtualKey, bool ctrl, bool shift, bool alt, wchar_t* out) const;
    // The same, except that a key pressed without modifiers gets "Alt+", so
    // every shortcut a user types has one.
    bool GetSetKeyChar(WPARAM virtualKey, LPARAM lParam, wchar_t* out) const;

    // Equal shortcuts: the same key name and the same three modifiers,
    // whatever the order of the modifier words.
    bool IsSameKey(const CAnalyzeKeyValue& other) const;
    static bool IsSameKey(const wchar_t* first, const wchar_t* second);

    bool HasShift() const { return m_bShift; }
    bool HasCtrl() const { return m_bCtrl; }
    bool HasAlt() const { return m_bAlt; }
    const std::wstring& GetKeyName() const { return m_strKeyName; }
    // The name of a virtual-key code; empty for codes without one.
    const std::wstring& GetKeyName(UINT virtualKey) const;

private:
    void InitKeyValueTable();
    void AnalyzeValue(const wchar_t* text);
    bool BuildKeyChar(WPARAM virtualKey, wchar_t* out, bool needModifier) const;
    bool BuildKeyChar(WPARAM virtualKey, wchar_t* out, bool needModifier, bool ctrl, bool shift, bool alt) const;

    bool m_bShift = false;
    bool m_bCtrl = false;
    bool m_bAlt = false;
    std::wstring m_strKeyName;
    std::wstring* m_pKeyTable = nullptr;
};
