// A library with resources of its own: the same type and id as the test
// program's, with other bytes.
#include <windows.h>
#include "WinResource.h"

extern "C" __attribute__((visibility("default"))) HMODULE ResourceTestModuleHandle() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ResourceTestModuleHandle), &self);
    return self;
}
