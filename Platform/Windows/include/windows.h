// The Windows API subset of this build, for code written against <windows.h>.
#pragma once

#include "WinDef.h"
#include "WinBase.h"
#include "WinUser.h"
