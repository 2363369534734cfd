// What the page bridge needs of the payment and tabbed window managers:
// opening an address for a given login (a new window, or the existing one
// reused, as each manager decides). The managers implement it and register
// their instance getters once at start-up; until then the bridge finds none
// and opens nothing.
#pragma once

#include "windows.h"

#include <functional>
#include <string>

class CFacadeBase;

namespace Browser {

class SubWindowOpener {
public:
    enum class Kind { Payment, CommonTab };

    virtual void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                const std::wstring& loginId, const std::wstring& cookieText) = 0;

    // The manager of `kind`, or null while none is registered.
    static SubWindowOpener* GetInstance(Kind kind);
    // Registers (or, with an empty function, withdraws) the getter of a kind.
    static void SetInstance(Kind kind, std::function<SubWindowOpener*()> getter);

protected:
    virtual ~SubWindowOpener() = default;
};

}  // namespace Browser
