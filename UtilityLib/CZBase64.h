// Base64 over caller-supplied buffers (standard alphabet, "=" padding, no
// line breaks, no terminating zero). Used for stored account passwords and
// pictures sent as text.
#pragma once

#include "UtilityExport.h"

class UTILITY_API CZBase64 {
public:
    CZBase64();
    ~CZBase64();
    CZBase64(const CZBase64&) = default;
    CZBase64& operator=(const CZBase64&);

    // Writes 4 * ceil(srcLength / 3) characters and returns that count; -1
    // when `dest` has no room for the next group of four (what was written
    // before stays), or for a null pointer or a negative length.
    int EncodeBase64(const unsigned char* src, int srcLength, char* dest, int destSize);

    // Decodes `srcLength` characters, a whole number of groups of four, and
    // returns the number of bytes written. -1 when the length is not a
    // multiple of four, a character is outside the alphabet, the padding is
    // misplaced (only the last group may end in "=" or "=="), or `dest` has
    // no room for the next group's bytes (what was written before stays).
    int DecodeBase64(const char* src, int srcLength, unsigned char* dest, int destSize);
};
