// The start-up and shut-down calls of the GDI+ drawing library. Headless:
// there is nothing to draw with, so only the library's life is modelled: each
// successful GdiplusStartup gives a new token and counts as one live
// start-up until GdiplusShutdown of that token (tests read the count with
// JovGdiplusStartupCount). No background thread is ever started.
#pragma once

#include "WinDef.h"

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;  // never called here
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;

    GdiplusStartupInput(void* debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                        BOOL suppressExternalCodecs = FALSE)
        : DebugEventCallback(debugEventCallback),
          SuppressBackgroundThread(suppressBackgroundThread),
          SuppressExternalCodecs(suppressExternalCodecs) {}
};

typedef Status(WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef void(WINAPI* NotificationUnhookProc)(ULONG_PTR token);

// Filled when the caller suppresses the background thread: it then calls the
// hook and unhook itself (here they only hand out and take back a token).
struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook = nullptr;
    NotificationUnhookProc NotificationUnhook = nullptr;
};

// InvalidParameter for a null token or input, and for a suppressed
// background thread without an output; UnsupportedGdiplusVersion for a
// version other than 1. On success *token is a new non-zero token.
WINBASEAPI Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                        GdiplusStartupOutput* output);
// Ends the start-up of `token`; a token that is not live does nothing.
WINBASEAPI void WINAPI GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus

// Test interface: the number of live start-ups.
WINBASEAPI int JovGdiplusStartupCount();
