// Hands web-page data to another program's window with WM_COPYDATA. Every
// operation fills one fixed 3140-byte record (texts in UTF-16LE, each
// zero-terminated inside its field, every other byte zero) and sends it
// synchronously: the call returns once the receiving window has handled it,
// or at once when the handle is not a window. The receiver's answer is not
// used. A text longer than its field is cut to the field (never split inside
// a surrogate pair) and still ends with its terminator; a null text is empty.
#pragma once

#include "UtilityExport.h"
#include "windows.h"

#include <cstddef>

class UTILITY_API CWebDataSend {
public:
    // The record: byte offsets and sizes of its fields.
    static constexpr size_t kRecordSize = 3140;
    static constexpr size_t kIdOffset = 0, kIdSize = 20;
    static constexpr size_t kProcessIdOffset = 20;  // unsigned 32-bit, little-endian
    static constexpr size_t kWindowOffset = 24;     // unsigned 32-bit, little-endian
    static constexpr size_t kDataOffset = 28, kDataSize = 2048;
    static constexpr size_t kUrlOffset = 2076, kUrlSize = 512;
    static constexpr size_t kTitleOffset = 2588, kTitleSize = 512;
    static constexpr size_t kPageTypeOffset = 3100, kPageTypeSize = 20;
    static constexpr size_t kBrowserTypeOffset = 3120, kBrowserTypeSize = 20;

    // The dwData of each operation.
    enum Code : ULONG_PTR {
        kUrlRequest = 0,
        kWebData = 1,
        kSystemUrl = 2,
        kWebTitle = 3,
        kUrlChange = 4,
        kUrlToWeb = 5,
        kAcheWebUrl = 6,
    };

    CWebDataSend() {}
    ~CWebDataSend() {}
    CWebDataSend& operator=(const CWebDataSend&) { return *this; }

    static void SendUrlRequest(HWND hwnd, const wchar_t* url, const wchar_t* id, const wchar_t* browserType);
    // Also records `window` and the caller's process id.
    static void SendWebData(HWND hwnd, HWND window, const wchar_t* url, const wchar_t* pageType,
                            const wchar_t* id, const wchar_t* browserType);
    static void SendSystemUrl(HWND hwnd, const wchar_t* url);
    static void SendWebTitle(HWND hwnd, const wchar_t* title, const wchar_t* id);
    static void SendUrlChanage(HWND hwnd, const wchar_t* url, const wchar_t* id);
    static void SendUrlToWeb(HWND hwnd, const wchar_t* url, const wchar_t* browserType);
    static void SendAcheWebUrl(HWND hwnd, const wchar_t* url, const wchar_t* data, const wchar_t* pageType,
                               const wchar_t* id, const wchar_t* browserType);
    // Sends nothing.
    static void SendSmallNumber(HWND hwnd, const wchar_t* number);

private:
    static void SendCopyData(HWND hwnd, ULONG_PTR code, DWORD size, const void* data);
};
