/*
 * Fetches the view's language texts, puts a value into one of them and turns server text into wide
 * text of limited length. Get's result goes to Substitute as plain data and is scanned by hand.
 * Nothing is kept between calls.
 */
#include "GamesMainWindow/ClientGameText.h"

#include "CCharacterConversion.h"
#include "UIlib.h"

#include <algorithm>
#include <cwctype>

namespace ClientGameText {

std::wstring Get(const wchar_t* id) { return DuiLib::CResourceManager::GetInstance().GetText(id).GetData(); }

std::wstring Substitute(const std::wstring& text, const std::wstring& value, size_t maxLength) {
    std::wstring out;
    bool replaced = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        // A placeholder: flags, width, precision, length, then the letter.
        size_t end = i + 1;
        while (end < text.size() && std::wcschr(L"-+ #0", text[end])) ++end;
        while (end < text.size() && std::iswdigit(text[end])) ++end;
        if (end < text.size() && text[end] == L'.') {
            ++end;
            while (end < text.size() && std::iswdigit(text[end])) ++end;
        }
        while (end < text.size() && std::wcschr(L"hlLqjzt", text[end])) ++end;
        // "%5.1f MB" with the value "3" gives "3 MB". A later placeholder keeps its "%" and
        // scanning resumes right behind it, so "%s of %d" with "A" gives "A of %d".
        if (end < text.size() && std::iswalpha(text[end]) && !replaced) {
            out += value;
            replaced = true;
            i = end;
            continue;
        }
        out += L'%';
    }
    if (out.size() > maxLength) out.resize(maxLength);
    return out;
}

// UTF-8 takes at most four bytes a character, so the first cut drops nothing that would fit. A cut
// inside a character steps back to its lead byte.
std::wstring Shown(const std::string& utf8, size_t maxLength) {
    // Cut before converting too (a name of megabytes is not converted
    // whole), at the start of a character.
    size_t bytes = std::min(utf8.size(), maxLength * 4);
    while (bytes > 0 && bytes < utf8.size() && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) --bytes;
    std::wstring text = CCharacterConversion::GetUnicodeFromeUtf8(utf8.substr(0, bytes));
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
}

}  // namespace ClientGameText
