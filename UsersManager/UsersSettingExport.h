// Marks what JOVCUsersSetting exports; everything else stays inside the library.
#pragma once

#define USERSSETTING_API __attribute__((visibility("default")))
