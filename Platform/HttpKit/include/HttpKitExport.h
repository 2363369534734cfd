// Marks what the HTTP kit exports; everything else stays inside the library.
#pragma once

#define HTTPKIT_API __attribute__((visibility("default")))
