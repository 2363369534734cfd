// COM and OLE for the life of a setup program's run (the shell link object
// needs them).
#pragma once

#include "ObjBase.h"

namespace setup {

class ScopedCom {
public:
    ScopedCom() : m_com(SUCCEEDED(CoInitialize(nullptr))), m_ole(m_com && SUCCEEDED(OleInitialize(nullptr))) {}
    ~ScopedCom() {
        if (m_ole) OleUninitialize();
        if (m_com) CoUninitialize();
    }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    bool Ready() const { return m_com && m_ole; }

private:
    bool m_com;
    bool m_ole;
};

}  // namespace setup
