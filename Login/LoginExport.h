// Marks what JOVCLogin exports; everything else stays inside the library.
#pragma once

#define LOGIN_API __attribute__((visibility("default")))
