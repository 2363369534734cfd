/*
 * Turns the command line into three strings in two passes: the line is first cut into tokens, then
 * the tokens are walked in pairs of switch and value. Parse succeeds only if all three values end
 * up non-empty and the package file exists. Fields are not cleared first, so a repeated switch
 * keeps its last value.
 */
#include "CVersionParam.h"

#include "FileOps.h"
#include "NoCase.h"

#include <vector>

namespace {

// Split at blanks; a part in double quotes is one token without its quotes.
std::vector<std::wstring> Tokens(const std::wstring& line) {
    std::vector<std::wstring> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
        if (i >= line.size()) break;
        std::wstring token;
        if (line[i] == L'"') {
            // A missing closing quote makes the rest of the line one token; "" gives an empty
            // token.
            const size_t end = line.find(L'"', i + 1);
            token = line.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
            i = end == std::wstring::npos ? line.size() : end + 1;
        } else {
            const size_t end = line.find_first_of(L" \t", i);
            token = line.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
            i = end == std::wstring::npos ? line.size() : end;
        }
        tokens.push_back(token);
    }
    return tokens;
}

}  // namespace

bool CVersionParam::Parse(const std::wstring& commandLine) {
    const std::vector<std::wstring> tokens = Tokens(commandLine);
    // A switch in last place has no value and is ignored.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        if (token.size() < 2 || (token[0] != L'-' && token[0] != L'/')) continue;
        const std::wstring name = jov::text::ToLowerAscii(token.substr(1));
        std::wstring* target = name == L"localversion"    ? &localVersion
                               : name == L"updateversion" ? &updateVersion
                               : name == L"updatezip"     ? &packagePath
                                                          : nullptr;
        // An unknown switch does not consume the token after it, which is then examined itself.
        if (target == nullptr) continue;
        *target = tokens[++i].substr(0, kMaxValue);
    }
    return !localVersion.empty() && !updateVersion.empty() && !packagePath.empty() &&
           FileOps::FileExist(packagePath.c_str()) != 0;
}
