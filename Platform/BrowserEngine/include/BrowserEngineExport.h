// Marks what the browser engine exports; everything else stays inside the
// library. Interfaces are exported too, so that their type information is
// one and the same in the engine and in the programs that implement them.
#pragma once

#define CEF_EXPORT __attribute__((visibility("default")))
