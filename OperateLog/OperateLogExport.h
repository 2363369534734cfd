// Marks what JOVCOperateLog exports; everything else stays inside the library.
#pragma once

#define OPERATELOG_API __attribute__((visibility("default")))
