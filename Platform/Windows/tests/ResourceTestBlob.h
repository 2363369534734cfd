// The large test blob: a few megabytes of reproducible pseudo-random bytes,
// written by the generator at build time and recomputed by the test, so the
// comparison needs no second copy on disk. The odd size checks that no byte
// is lost or padded at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<unsigned char> ResourceTestBlob() {
    constexpr size_t kSize = 5 * 1024 * 1024 + 13;
    std::vector<unsigned char> bytes(kSize);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < kSize; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}
