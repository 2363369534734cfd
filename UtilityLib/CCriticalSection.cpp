/*
 * Forwards to a recursive mutex, so a thread must unlock once per successful lock or try_lock.
 */
#include "CCriticalSection.h"

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::lock() { m_section.lock(); }
void CCriticalSection::unlock() { m_section.unlock(); }
bool CCriticalSection::try_lock() { return m_section.try_lock(); }
