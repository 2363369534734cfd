// Marks what JOVCComm exports; everything else stays inside the library.
#pragma once

#define COMM_API __attribute__((visibility("default")))
