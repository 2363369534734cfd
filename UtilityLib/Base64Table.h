// The standard Base64 alphabet shared by the library's encoders and
// decoders (internal).
#pragma once

#include <array>

namespace JOVBase64 {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

// Value of a character of the alphabet, -1 for any other.
inline constexpr std::array<signed char, 256> kValues = [] {
    std::array<signed char, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return values;
}();

inline int ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

// Writes the four characters of a group of 1 to 3 bytes (padding as needed).
inline void EncodeGroup(const unsigned char* in, int count, char* out) {
    unsigned int bits = static_cast<unsigned int>(in[0]) << 16;
    if (count > 1) bits |= static_cast<unsigned int>(in[1]) << 8;
    if (count > 2) bits |= in[2];
    out[0] = kAlphabet[(bits >> 18) & 0x3F];
    out[1] = kAlphabet[(bits >> 12) & 0x3F];
    out[2] = count > 1 ? kAlphabet[(bits >> 6) & 0x3F] : kPad;
    out[3] = count > 2 ? kAlphabet[bits & 0x3F] : kPad;
}

// Decodes one group of four characters. Returns the number of bytes it
// stands for (1 to 3), or -1 for a character outside the alphabet or padding
// in the wrong place. Padding is only valid when `last` is true.
inline int DecodeGroup(const char* in, bool last, unsigned char* out) {
    const int a = ValueOf(in[0]);
    const int b = ValueOf(in[1]);
    if (a < 0 || b < 0) return -1;
    int count = 3;
    int c = ValueOf(in[2]);
    int d = ValueOf(in[3]);
    if (in[2] == kPad) {
        if (!last || in[3] != kPad) return -1;
        c = d = 0;
        count = 1;
    } else if (in[3] == kPad) {
        if (!last || c < 0) return -1;
        d = 0;
        count = 2;
    } else if (c < 0 || d < 0) {
        return -1;
    }
    const unsigned int bits = (static_cast<unsigned int>(a) << 18) | (static_cast<unsigned int>(b) << 12) |
                              (static_cast<unsigned int>(c) << 6) | static_cast<unsigned int>(d);
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (count > 1) out[1] = static_cast<unsigned char>(bits >> 8);
    if (count > 2) out[2] = static_cast<unsigned char>(bits);
    return count;
}

}  // namespace JOVBase64
