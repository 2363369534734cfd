// Marks what JOVCUtility exports; everything else stays inside the library.
#pragma once

#define UTILITY_API __attribute__((visibility("default")))
