// Basic types and constants of the Windows API subset this build provides.
// Widths follow the Windows definitions where callers rely on them (DWORD is
// 32 bits, handles are pointer sized); wide text is wchar_t (32-bit here).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef WINAPI
#define WINAPI
#define CALLBACK
#define APIENTRY
#endif

#ifndef WINBASEAPI
// Default visibility exports these functions from a shared library even when it is built with
// -fvisibility=hidden.
#define WINBASEAPI __attribute__((visibility("default")))
#endif

// An int, not bool: GetMessageW can also return -1, so test against FALSE or zero and never
// compare with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// Not long, which is 64 bits on LP64 systems; int32_t keeps RECT at 16 bytes.
typedef int32_t LONG;
typedef short SHORT;
typedef unsigned short USHORT;
typedef float FLOAT;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef unsigned int UINT;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef int INT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef DWORD_PTR* PDWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef wchar_t WCHAR;
typedef char CHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// The tag struct stays incomplete, so HWND, HMENU and the like do not convert to one another, yet
// each still converts to a void* HANDLE.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HMENU__;
typedef HMENU__* HMENU;
struct HDC__;
typedef HDC__* HDC;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
// Drawing objects (regions only here); DeleteObject takes any of them.
typedef void* HGDIOBJ;
struct HRGN__;
typedef HRGN__* HRGN;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// All bits set, not null, so a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// b becomes a DWORD before the shift, since a WORD would promote to signed int. MAKELONG(0x1234,
// 0xABCD) is 0xABCD1234, negative as a LONG, which is why MAKELPARAM casts to DWORD before
// widening.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Bits above 31 are dropped and the result is unsigned: a packed -5 reads as 65531 until cast to
// short, as GET_Y_LPARAM does.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Two 32-bit halves of one 64-bit count: widen dwHighDateTime before shifting it left by 32. The
// struct is only 4-byte aligned, so do not read it through a ULONGLONG pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Error codes (GetLastError).
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_NOT_OWNER 288L
#define ERROR_TIMEOUT 1460L
#define ERROR_NOT_FOUND 1168L

// Wait results.
#define WAIT_OBJECT_0 0x00000000u
// A base like WAIT_OBJECT_0: the object's index is added, so index 3 gives 0x83 here and 3 there.
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// COM-style results, shared by the shell, COM and window framework headers.
typedef LONG HRESULT;
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
// The cast makes the value negative, which marks failure; S_FALSE is positive and counts as
// success.
#define E_NOTIMPL ((HRESULT)0x80004001L)
