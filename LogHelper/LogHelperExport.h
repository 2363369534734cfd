// Marks what JOVCLogHelper exports; everything else stays inside the library.
#pragma once

#define LOGHELPER_API __attribute__((visibility("default")))
