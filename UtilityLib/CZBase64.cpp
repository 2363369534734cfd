/*
 * Turns bytes into Base64 text and back in groups, three bytes to four characters, checking the
 * caller's room before a group is written; JOVBase64 converts the single groups.
 */
#include "CZBase64.h"

#include "Base64Table.h"

CZBase64::CZBase64() = default;
CZBase64::~CZBase64() = default;
CZBase64& CZBase64::operator=(const CZBase64&) { return *this; }

int CZBase64::EncodeBase64(const unsigned char* src, int srcLength, char* dest, int destSize) {
    if (srcLength < 0 || (srcLength > 0 && (!src || !dest))) return -1;
    int written = 0;
    for (int i = 0; i < srcLength; i += 3) {
        // Padding makes a short last group four characters too: 5 bytes go as 3 and 2 and give 8
        // characters.
        if (destSize - written < 4) return -1;
        const int left = srcLength - i;
        JOVBase64::EncodeGroup(src + i, left >= 3 ? 3 : left, dest + written);
        written += 4;
    }
    return written;
}

int CZBase64::DecodeBase64(const char* src, int srcLength, unsigned char* dest, int destSize) {
    if (srcLength < 0 || srcLength % 4 != 0 || (srcLength > 0 && (!src || !dest))) return -1;
    int written = 0;
    for (int i = 0; i < srcLength; i += 4) {
        const bool last = i + 4 == srcLength;
        // A group gives 3 bytes, or 1 or 2 when it is the last and padded.
        const int needed = !last ? 3 : src[i + 2] == JOVBase64::kPad ? 1 : src[i + 3] == JOVBase64::kPad ? 2 : 3;
        // Counted from the padding before decoding, so 2 free bytes still suffice for a last group
        // ending in one pad.
        if (destSize - written < needed) return -1;
        unsigned char bytes[3];
        const int n = JOVBase64::DecodeGroup(src + i, last, bytes);
        if (n < 0) return -1;
        for (int k = 0; k < n; ++k) dest[written + k] = bytes[k];
        written += n;
    }
    return written;
}
