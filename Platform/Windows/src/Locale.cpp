// The user's interface language from the process's locale variables.
#include "WinNls.h"

#include "WinBase.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Each row is read in both directions: GetUserDefaultUILanguage goes from names to id,
// GetLocaleInfoW from id to names. Names are compared exactly, so keep languages in lower case and
// countries in upper case.
struct KnownLocale {
    const char* language;  // ISO 639
    const char* country;   // ISO 3166
    LANGID id;
};

// The first row of a language is its main region.
constexpr KnownLocale kLocales[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C},
    {"fr", "LU", 0x140C},
    {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816},
    {"pl", "PL", 0x0415},
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404},
    {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"it", "IT", 0x0410}, {"ru", "RU", 0x0419},
    {"nl", "NL", 0x0413}, {"sv", "SE", 0x041D}, {"da", "DK", 0x0406}, {"ar", "SA", 0x0401},
    {"tr", "TR", 0x041F}, {"cs", "CZ", 0x0405}, {"vi", "VN", 0x042A}, {"id", "ID", 0x0421},
    {"th", "TH", 0x041E}, {"bg", "BG", 0x0402}, {"ro", "RO", 0x0418}, {"fi", "FI", 0x040B},
    {"nb", "NO", 0x0414}, {"hu", "HU", 0x040E}, {"el", "GR", 0x0408}, {"he", "IL", 0x040D},
    {"uk", "UA", 0x0422}, {"fil", "PH", 0x0464},
};

// Used when the session names no locale, or names C or POSIX.
constexpr LANGID kEnglishUs = 0x0409;

// The locale name that decides the language of messages, as the C library
// chooses it; empty when the session names none.
std::string MessagesLocale() {
    // The first variable that is set and not empty wins: with LC_ALL empty and LANG=de_DE, the
    // result is de_DE.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

// The pointer goes into the constant table, so it stays valid; null means that no row has this id.
const KnownLocale* Find(LANGID id) {
    for (const KnownLocale& locale : kLocales) {
        if (locale.id == id) return &locale;
    }
    return nullptr;
}

}  // namespace

LANGID GetUserDefaultUILanguage() {
    std::string locale = MessagesLocale();
    // Cuts off encoding and modifier before the comparisons, so de_AT.UTF-8 becomes de_AT and
    // C.UTF-8 counts as C.
    size_t end = locale.find_first_of(".@");
    if (end != std::string::npos) locale.resize(end);
    if (locale.empty() || locale == "C" || locale == "POSIX") return kEnglishUs;
    size_t separator = locale.find_first_of("_-");
    std::string language = locale.substr(0, separator);
    std::string country = separator == std::string::npos ? std::string() : locale.substr(separator + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const KnownLocale* first = nullptr;
    for (const KnownLocale& known : kLocales) {
        if (language != known.language) continue;
        if (country == known.country) return known.id;
        // Remembers the main region in case no country matches: de_AT gives 0x0C07, while de_XX or
        // plain de gives 0x0407.
        if (first == nullptr) first = &known;
    }
    // A language without any row yields the neutral id, which is not in the table, so
    // GetLocaleInfoW then fails for the user default.
    return first != nullptr ? first->id : static_cast<LANGID>(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) locale = GetUserDefaultUILanguage();
    // An id with bits above the low 16 is refused rather than truncated to a language that might
    // match.
    const KnownLocale* known = (locale >> 16) == 0 ? Find(static_cast<LANGID>(locale)) : nullptr;
    if (known == nullptr || size < 0 || (size > 0 && data == nullptr) ||
        (type != LOCALE_SISO639LANGNAME && type != LOCALE_SISO3166CTRYNAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = type == LOCALE_SISO639LANGNAME ? known->language : known->country;
    // Counts the terminating null: "en" needs 3, "fil" needs 4. A size of 0 only asks for this
    // number, and a buffer that is too small is left untouched.
    int needed = static_cast<int>(name.size()) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The table's names are plain ASCII, so widening char by char is exact.
    for (size_t i = 0; i < name.size(); ++i) data[i] = static_cast<wchar_t>(name[i]);
    data[name.size()] = L'\0';
    return needed;
}
