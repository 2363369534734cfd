// Marks what JOVCMessageBox exports; everything else stays inside the library.
#pragma once

#define MESSAGEBOX_API __attribute__((visibility("default")))
