// Event wrapper. A named event is shared by every process of the user that
// opens the same name, so one process can release another's wait.
#pragma once

#include "UtilityExport.h"
#include "windows.h"

class UTILITY_API CSyncEvent {
public:
    CSyncEvent();
    // With a name: opens the existing event of that name, else creates it
    // (unsignalled, manual or automatic reset as asked).
    CSyncEvent(LPCWSTR name, BOOL manualReset);
    ~CSyncEvent();
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    // 1 when an event is held afterwards, else 0.
    BOOL Create(LPCWSTR name, BOOL manualReset);
    // 1 when the named event was opened; 0 for a null name or a failure.
    BOOL Open(LPCWSTR name);
    void SetEvent();
    void ResetEvent();
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (also when no event is held).
    DWORD WaitForEvent(DWORD milliseconds);
    HANDLE GetEvent() const;
    void Close();

private:
    bool IsHeld() const;

    HANDLE m_hEvent = nullptr;
};
