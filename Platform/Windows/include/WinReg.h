// Registry part of the Windows API subset.
//
// The hives HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are
// files of the user's state folder ($JOV_STATE_DIR, else
// $XDG_STATE_HOME/jovgames, else ~/.local/state/jovgames), in the
// subfolder "registry". Every call reads the hive under a shared lock or
// rewrites it under an exclusive one (temporary file and rename), so several
// processes may use the registry at once and no reader sees half a hive.
// Key and value names are compared without regard to case. Writing
// HKEY_LOCAL_MACHINE needs no special rights here.
//
// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA for a short buffer ...). String data
// is counted in bytes of wchar_t text, as the caller passes it.
#pragma once

#include "WinDef.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef BYTE* LPBYTE;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Access rights. They are recorded with an open key: writing through a key
// opened without KEY_SET_VALUE (or creating a subkey without
// KEY_CREATE_SUB_KEY) gives ERROR_ACCESS_DENIED. The WOW64 view flags are
// accepted and have no effect (there is one view).
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_CANTREAD
#define ERROR_CANTREAD 1012L
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Creates the key and every missing key above it, or opens it when it
// exists (`disposition` tells which). `subKey` null or empty opens `key`
// itself again.
WINBASEAPI LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                   DWORD options, REGSAM desired,
                                   const SECURITY_ATTRIBUTES* security, PHKEY result,
                                   LPDWORD disposition);
WINBASEAPI LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
// ERROR_FILE_NOT_FOUND when the key does not exist.
WINBASEAPI LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                 PHKEY result);
WINBASEAPI LSTATUS RegCloseKey(HKEY key);

// `valueName` null or empty is the key's default value.
WINBASEAPI LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                  const BYTE* data, DWORD dataBytes);
// Reads type and data. A null `data` asks for the size; a buffer that is too
// small gives ERROR_MORE_DATA with the needed size in *dataBytes.
WINBASEAPI LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                    LPBYTE data, LPDWORD dataBytes);
WINBASEAPI LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as on
// Windows). RegDeleteTreeW deletes the subkey with everything below it.
WINBASEAPI LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
WINBASEAPI LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// Enumeration by index, in the order of the names without regard to case.
// `nameChars` is in: the buffer size, out: the name length without the NUL.
WINBASEAPI LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                                 LPDWORD reserved, LPWSTR keyClass, LPDWORD classChars,
                                 FILETIME* lastWrite);
WINBASEAPI LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                                 LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
