// Marks what JOVCPacket exports; everything else stays inside the library.
#pragma once

#define PACKET_API __attribute__((visibility("default")))
