// Process-wide control classes registered by name, each with a factory that
// takes nothing and returns a new control.
#pragma once

#include "CControlUI.h"

namespace DuiLib {

typedef CControlUI* (*CreateClass)();

class DUILIB_API CControlFactory {
public:
    static CControlFactory* GetInstance();
    // Null when no class of that name is registered.
    CControlUI* CreateControl(LPCTSTR strClassName);
    void RegistControl(LPCTSTR strClassName, CreateClass pFunc);
    void RegisterControl(LPCTSTR strClassName, CreateClass pFunc) { RegistControl(strClassName, pFunc); }
    bool IsRegistered(LPCTSTR strClassName) const;

private:
    CControlFactory() = default;
};

}  // namespace DuiLib

#define DECLARE_DUICONTROL(class_name) \
public:                                  \
    static DuiLib::CControlUI* CreateControl();
#define IMPLEMENT_DUICONTROL(class_name) \
    DuiLib::CControlUI* class_name::CreateControl() { return new class_name; }
#define REGIST_DUICONTROL(class_name) \
    DuiLib::CControlFactory::GetInstance()->RegistControl(_T(#class_name), (DuiLib::CreateClass)class_name::CreateControl);
