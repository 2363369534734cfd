// JOVCUsersSetting: per-user settings. The library's classes are added to this folder as they
// are built; this unit gives the library its identity until then.
#include "WinDef.h"

extern "C" WINBASEAPI const char* JOVCUsersSettingModuleName() { return "JOVCUsersSetting"; }
