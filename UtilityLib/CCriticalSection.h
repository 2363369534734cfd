// In-process lock; the owning thread may enter it again.
#pragma once

#include <mutex>

#include "UtilityExport.h"

class UTILITY_API CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void lock();
    void unlock();
    // Enters when no other thread is inside (or the caller already is);
    // false at once otherwise.
    bool try_lock();

private:
    std::recursive_mutex m_section;
};
