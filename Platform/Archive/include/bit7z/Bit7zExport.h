// Marks what the archive kit exports; everything else stays inside the library.
#pragma once

#define BIT7Z_API __attribute__((visibility("default")))
