// The Windows API subset of this build, for code written against <windows.h>.
#pragma once

#include "WinDef.h"
#include "WinBase.h"
#include "ConsoleApi.h"
#include "ErrHandlingAPI.h"
#include "DebugAPI.h"
#include "FileAPI.h"
#include "WinGDI.h"
#include "WinUser.h"
#include "WinReg.h"
#include "ProcessThreadsAPI.h"
#include "TlHelp32.h"
#include "ShellAPI.h"
#include "ShlObj.h"
#include "WinResource.h"
#include "OAIdl.h"
#include "OleAuto.h"
