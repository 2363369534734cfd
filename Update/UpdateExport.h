// Marks what JOVCUpdate exports; everything else stays inside the library.
#pragma once

#define UPDATE_API __attribute__((visibility("default")))
