// The rule a user id from the account site (or from the external-account
// hand-off) must pass before it names a folder under "Users/" or is stored.
#pragma once

#include <string>

namespace LoginUserId {

// 1 to 49 characters, each an ASCII letter, a digit, "_" or "-": nothing
// that could lead out of the users' folder or name a special entry.
inline bool IsPlain(const std::wstring& id) {
    if (id.empty() || id.size() > 49) return false;
    for (wchar_t c : id) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'_' || c == L'-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace LoginUserId
