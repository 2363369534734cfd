/*
 * Turns the argument text into the fields of the record: Tokenize splits it, and GetCommandParam
 * walks the tokens, letting a switch with a value take the token after it. The constructor runs
 * this once. A further call changes only the fields whose switches appear in its text. A bad game
 * number is logged and does not stop the parsing.
 */
#include "App/CCommandParam.h"

#include "NoCase.h"
#include "CCharacterConversion.h"
#include "CLogger.h"

#include <cwchar>
#include <cwctype>
#include <stdexcept>

namespace {

// The empty check comes first because substr(1) throws on an empty text. "/r" matches the name
// "R".
bool SameSwitch(const std::wstring& token, const wchar_t* name) {
    // token[0] is the "-" or "/".
    return !token.empty() && jov::text::EqualsNoCase(std::wstring_view(token).substr(1), name);
}

// Leading white space, an optional sign and decimal digits, as a 32-bit
// number; reading stops at the first other character.
int32_t ReadGameId(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    if (pos >= text.size() || text[pos] < L'0' || text[pos] > L'9')
        throw std::invalid_argument("invalid stoi argument");
    int64_t value = 0;
    bool tooBig = false;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        if (!tooBig)
            value = value * 10 + (text[pos] - L'0');
        // The limit is 2147483648, one above the largest int32, so that -2147483648 can still be
        // read. Beyond it the digits are skipped without adding, so the 64-bit value cannot
        // overflow.
        if (value > int64_t{INT32_MAX} + 1)
            tooBig = true;
    }
    if (negative)
        value = -value;
    // Turns down 2147483648 without a minus sign, which the loop let through.
    if (tooBig || value > INT32_MAX || value < INT32_MIN)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

}  // namespace

CCommandParam::CCommandParam(const std::wstring& argumentText) {
    LOG_DEBUG(CLogger::getOutPutMsg(L"CommandParam: {}"), L"CCommandParam::CCommandParam", argumentText);
    GetCommandParam(argumentText);
}

std::vector<std::wstring> CCommandParam::Tokenize(const std::wstring& argumentText) {
    std::vector<std::wstring> tokens;
    std::wstring current;
    bool quoted = false;
    for (wchar_t c : argumentText) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L' ' && !quoted) {
            tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Added even when empty, so an empty text gives one empty token. An unclosed quote simply runs
    // to the end of the text.
    tokens.push_back(current);
    return tokens;
}

bool CCommandParam::GetCommandParam(const std::wstring& argumentText) {
    if (argumentText.empty())
        return false;

    const std::vector<std::wstring> tokens = Tokenize(argumentText);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        if (token.empty() || (token[0] != L'-' && token[0] != L'/'))
            continue;

        if (SameSwitch(token, L"CanNotAutoLogin")) {
            autoLogin = false;
            continue;
        }
        const bool restart = SameSwitch(token, L"R");
        const bool version = SameSwitch(token, L"UpdateVersion");
        const bool game = SameSwitch(token, L"ToExeGame");
        if (!restart && !version && !game)
            continue;
        // A value-taking switch at the very end has nothing to take.
        if (i + 1 >= tokens.size())
            break;
        // Advancing i consumes the value, so it is not examined as a switch: in "-R
        // -CanNotAutoLogin" the second part becomes the restart text and auto-login stays on.
        const std::wstring& value = tokens[++i];
        if (restart) {
            size_t n = std::min(value.size(), kRestartTextSize - 1);
            // Clearing first ends the text with a zero and leaves no tail of a longer earlier
            // value.
            std::wmemset(restartText, 0, kRestartTextSize);
            std::wmemcpy(restartText, value.data(), n);
        } else if (game) {
            try {
                // ReadGameId runs before the assignment, so when it throws, the previous id is
                // kept.
                toExeGameId = std::make_shared<int32_t>(ReadGameId(value));
            } catch (const std::exception& e) {
                LOG_ERROR(CLogger::getOutPutMsg("Parse 'ToExeGameId' exception: {}"),
                          "CCommandParam::GetCommandParam", e.what());
            }
        }
    }
    return true;
}
