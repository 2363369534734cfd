#include "CSyncEvent.h"

#include <cwchar>

CSyncEvent::CSyncEvent() = default;

CSyncEvent::CSyncEvent(LPCWSTR name, BOOL manualReset) { Create(name, manualReset); }

CSyncEvent::~CSyncEvent() { Close(); }

bool CSyncEvent::IsHeld() const { return m_hEvent != nullptr && m_hEvent != INVALID_HANDLE_VALUE; }

BOOL CSyncEvent::Create(LPCWSTR name, BOOL manualReset) {
    Close();
    if (name != nullptr && *name != L'\0') {
        m_hEvent = ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    }
    if (!IsHeld()) {
        m_hEvent = ::CreateEventW(nullptr, manualReset, FALSE, name);
    }
    if (!IsHeld()) {
        m_hEvent = nullptr;
        return 0;
    }
    return 1;
}

BOOL CSyncEvent::Open(LPCWSTR name) {
    Close();
    if (name == nullptr) return 0;
    m_hEvent = ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    if (!IsHeld()) {
        m_hEvent = nullptr;
        return 0;
    }
    return 1;
}

void CSyncEvent::SetEvent() {
    if (IsHeld()) ::SetEvent(m_hEvent);
}

void CSyncEvent::ResetEvent() {
    if (IsHeld()) ::ResetEvent(m_hEvent);
}

DWORD CSyncEvent::WaitForEvent(DWORD milliseconds) {
    if (!IsHeld()) return WAIT_FAILED;
    return ::WaitForSingleObject(m_hEvent, milliseconds);
}

HANDLE CSyncEvent::GetEvent() const { return m_hEvent; }

void CSyncEvent::Close() {
    if (IsHeld()) ::CloseHandle(m_hEvent);
    m_hEvent = nullptr;
}
