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

private:
    std::recursive_mutex m_section;
};
