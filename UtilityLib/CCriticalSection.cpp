#include "CCriticalSection.h"

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::lock() { m_section.lock(); }
void CCriticalSection::unlock() { m_section.unlock(); }
