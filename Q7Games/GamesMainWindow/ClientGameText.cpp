#include "GamesMainWindow/ClientGameText.h"

#include "UIlib.h"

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

}  // namespace ClientGameText
