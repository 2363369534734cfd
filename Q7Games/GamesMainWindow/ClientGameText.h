// Language texts of the client-game view. A text that takes a value (a game
// name, a size) is never used as a format: the value takes the place of the
// text's first placeholder, so a translation with a wrong or extra
// placeholder shows odd text at worst and cannot read what is not there.
#pragma once

#include <string>

namespace ClientGameText {

// The current language's text of `id`.
std::wstring Get(const wchar_t* id);
// `text` with its first printf-style placeholder ("%s", "%d", "%4.2f", ...)
// replaced by `value` and "%%" read as "%"; other placeholders stay as
// written. Cut to `maxLength` characters.
std::wstring Substitute(const std::wstring& text, const std::wstring& value, size_t maxLength = 511);
// A text of the server (a game's name, its version) as the view shows it:
// from UTF-8, cut to `maxLength` characters.
std::wstring Shown(const std::string& utf8, size_t maxLength = 512);

}  // namespace ClientGameText
