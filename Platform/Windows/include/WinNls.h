// Languages and locales of the Windows API subset: the user's interface
// language as a LANGID and the ISO names of a language.
//
// Where it differs from Windows: the user's interface language is the
// language the process's locale names for its messages, the variables
// LC_ALL, LC_MESSAGES and LANG in that order as the C library reads them
// ("fr_FR.UTF-8" is French (France), "zh_TW" Chinese (Taiwan), a language
// without a country its main region). A session that names no language
// ("C", "POSIX" or nothing) has the language of a fresh Windows install,
// English (United States). The languages known are a fixed table of the
// common ones; a language outside it gives LANG_NEUTRAL, which
// GetLocaleInfoW does not describe.
#pragma once

#include "WinDef.h"

typedef WORD LANGID;
typedef DWORD LCTYPE;
typedef DWORD LCID;
#ifndef LOCALE_USER_DEFAULT
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#endif

#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3FF)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, sort) ((DWORD)((((DWORD)((WORD)(sort))) << 16) | ((DWORD)((WORD)(lgid)))))
#define SORT_DEFAULT 0x0
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00

#define LOCALE_SISO639LANGNAME 0x00000059u
#define LOCALE_SISO3166CTRYNAME 0x0000005Au

// The interface language of the user (see above).
WINBASEAPI LANGID GetUserDefaultUILanguage();
// The ISO 639 language name ("fr", "zh") or ISO 3166 country name ("FR",
// "TW") of the locale `locale` (a LANGID, or LOCALE_USER_DEFAULT for the
// user's interface language) into `data` of `size` characters: the length
// with the NUL; `size` 0 asks for the length only. 0 with
// ERROR_INVALID_PARAMETER for a locale or type not known,
// ERROR_INSUFFICIENT_BUFFER when the name does not fit.
WINBASEAPI int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
