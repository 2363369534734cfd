// A library loaded and unloaded at run time; it only carries a resource.
#include <windows.h>
#include "WinResource.h"

extern "C" __attribute__((visibility("default"))) int ResourceTestPluginMarker() { return 1; }
