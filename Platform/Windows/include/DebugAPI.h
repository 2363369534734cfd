// Debugger output. Without a debugger to receive it, the text goes to the
// process's standard error as UTF-8 (a line break is not added). Safe to
// call from a crash filter: no allocation, no lock, one write(2) per piece.
#pragma once

#include "WinDef.h"

WINBASEAPI void OutputDebugStringW(LPCWSTR text);
