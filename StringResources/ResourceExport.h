// Marks what JOVCResource exports; everything else stays inside the library.
#pragma once

#define RESOURCE_API __attribute__((visibility("default")))
