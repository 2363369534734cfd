#include "MD5.h"

#include <cstring>

namespace {

// Per-step additive constants: floor(|sin(i + 1)| * 2^32).
constexpr MD5::uint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline MD5::uint32 Rotate(MD5::uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

const MD5::byte MD5::PADDING[64] = {0x80};
const char MD5::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

MD5::MD5() { reset(); }

MD5::MD5(const void* input, size_t length) {
    reset();
    update(input, length);
}

MD5::MD5(const std::string& text) {
    reset();
    update(text);
}

MD5::MD5(std::ifstream& in) {
    reset();
    update(in);
}

void MD5::reset() {
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    count[0] = count[1] = 0;
    std::memset(buffer, 0, sizeof buffer);
    std::memset(result, 0, sizeof result);
    finished = false;
}

void MD5::update(const void* input, size_t length) {
    if (length == 0) return;
    const byte* data = static_cast<const byte*>(input);
    finished = false;

    size_t index = (count[0] >> 3) & 0x3F;
    // The bit count is 64 bits wide; `length` may carry into the high word
    // by more than one.
    const std::uint64_t bits = (static_cast<std::uint64_t>(count[1]) << 32 | count[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    count[0] = static_cast<uint32>(bits);
    count[1] = static_cast<uint32>(bits >> 32);

    size_t done = 0;
    const size_t room = 64 - index;
    if (length >= room) {
        std::memcpy(buffer + index, data, room);
        transform(buffer);
        for (done = room; done + 64 <= length; done += 64) transform(data + done);
        index = 0;
    }
    std::memcpy(buffer + index, data + done, length - done);
}

void MD5::update(const std::string& text) { update(text.data(), text.size()); }

void MD5::update(std::ifstream& in) {
    if (!in) return;
    char chunk[BUFFER_SIZE];
    while (in) {
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        if (got > 0) update(chunk, static_cast<size_t>(got));
    }
    in.close();
}

void MD5::finish() {
    if (finished) return;
    // Padding goes through update, so keep what it changes and put it back:
    // the hash can go on after a digest.
    uint32 savedState[4];
    uint32 savedCount[2];
    byte savedBuffer[64];
    std::memcpy(savedState, state, sizeof state);
    std::memcpy(savedCount, count, sizeof count);
    std::memcpy(savedBuffer, buffer, sizeof buffer);

    byte bitCount[8];
    for (int i = 0; i < 8; ++i) bitCount[i] = static_cast<byte>(count[i / 4] >> ((i % 4) * 8));
    const size_t index = (count[0] >> 3) & 0x3F;
    const size_t padLength = index < 56 ? 56 - index : 120 - index;
    update(PADDING, padLength);
    update(bitCount, 8);
    for (int i = 0; i < 16; ++i) result[i] = static_cast<byte>(state[i / 4] >> ((i % 4) * 8));

    std::memcpy(state, savedState, sizeof state);
    std::memcpy(count, savedCount, sizeof count);
    std::memcpy(buffer, savedBuffer, sizeof buffer);
    finished = true;
}

const MD5::byte* MD5::digest() {
    finish();
    return result;
}

std::string MD5::toString() {
    finish();
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = HEX[result[i] >> 4];
        text[2 * i + 1] = HEX[result[i] & 0x0F];
    }
    return text;
}

void MD5::transform(const byte block[64]) {
    uint32 x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<uint32>(block[4 * i]) | static_cast<uint32>(block[4 * i + 1]) << 8 |
               static_cast<uint32>(block[4 * i + 2]) << 16 | static_cast<uint32>(block[4 * i + 3]) << 24;
    }
    uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32 f;
        int k;
        const int round = i / 16;
        switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            case 1: f = (d & b) | (~d & c); k = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        const uint32 next = b + Rotate(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof x);
}
