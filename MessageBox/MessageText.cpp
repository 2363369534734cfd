/*
 * Fills a pattern in one pass from left to right, copying plain text and replacing each conversion
 * with the next argument.
 */
#include "MessageText.h"

#include <cwchar>
#include <vector>

std::wstring FormatMessageText(const std::wstring& pattern, std::initializer_list<std::wstring> arguments) {
    static const std::wstring kConversions = L"diouxXeEfFgGaAcsSpn";
    // No space flag: "50% off" in a translation is text, not a conversion.
    static const std::wstring kModifiers = L"0123456789$#-+.*hlLqjzt";
    std::vector<std::wstring> args(arguments);
    size_t next = 0;
    std::wstring out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != L'%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        // Skips flags, width, precision and length: in "%-5.2f", j stops at "f". Position digits
        // are skipped too, so "%2$s" also takes the next argument in order.
        size_t j = i + 1;
        while (j < pattern.size() && kModifiers.find(pattern[j]) != std::wstring::npos) ++j;
        if (j < pattern.size() && kConversions.find(pattern[j]) != std::wstring::npos) {
            if (next < args.size()) out += args[next++];
            // Lands on the conversion letter; the loop's own step then moves past it.
            i = j;
            continue;
        }
        // A "%" that starts no conversion stays as written.
        out += L'%';
    }
    return out;
}
