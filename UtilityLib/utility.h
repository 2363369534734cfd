// AES-128-CBC (PKCS#7 padding) over byte buffers and one-line Base64, the
// primitives the local encryption, the game bridge and the game manifests
// build on.
//
// Buffers handed out by the Base64 and AES_CBC_BASE64 functions are
// allocated with malloc: release them with free.
#pragma once

#include "UtilityExport.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace utility {

// Room the output of aes_encrypt needs for `inLength` bytes: the length
// rounded up to the next multiple of 16, a whole extra block when it already
// is one (0 bytes give 16).
constexpr int aes_encrypt_size(int inLength) { return (inLength / 16 + 1) * 16; }

// Encrypts `inLength` bytes of `in` with the 16-byte `key` and `iv` into
// `out`, which needs aes_encrypt_size(inLength) bytes of room. True with the
// cipher length in *outLength; false (no exception) on any failure, null
// pointers and a negative length included, and then `out` holds nothing
// useful.
UTILITY_API bool aes_encrypt(const unsigned char* in, int inLength, const unsigned char* key,
                             const unsigned char* iv, unsigned char* out, int* outLength);

// Decrypts `inLength` bytes of `in` into `out` (room for `inLength` bytes)
// and checks and removes the padding. True with the plain length in
// *outLength. On false (wrong key, damaged text, a length that is not a whole
// number of blocks) *outLength holds only the count of bytes produced before
// the padding check (0 when nothing was produced).
UTILITY_API bool aes_decrypt(const unsigned char* in, int inLength, const unsigned char* key,
                             const unsigned char* iv, unsigned char* out, int* outLength);

// Standard Base64 ("=" padding) of `length` bytes on one line, zero
// terminated; null for 0 bytes or a null source.
UTILITY_API char* Base64Encode(const unsigned char* data, unsigned long length);

// Decodes the zero-terminated Base64 `text` (the count is not used: the text
// is read up to its terminator). Blanks, tabs, CR and LF anywhere are
// skipped; any other character outside the alphabet, or padding that is
// missing, misplaced or too long, makes it fail. Result: the bytes (zero
// terminated one byte past the length, for callers that take them as text)
// and their count; (null, 0) on failure or when nothing decodes.
UTILITY_API std::pair<unsigned char*, unsigned long> Base64Decode(const char* text, unsigned int count = 0);

// As Base64Decode, for the `length` characters of `text` (no terminator
// needed), into `out`, whose storage is reused (no terminator added). False,
// with `out` empty, where Base64Decode fails.
UTILITY_API bool Base64DecodeInto(const char* text, size_t length, std::vector<unsigned char>& out);

// AES-128-CBC with PKCS#7 padding, then one-line Base64. `keyLength` must be
// 16. *outLength receives the number of cipher bytes (not the text length).
// Null on failure; OpenSSL's errors are written to standard output.
UTILITY_API char* AES_CBC_BASE64_Encrypt(const unsigned char* in, int inLength, const unsigned char* key,
                                         int keyLength, int* outLength, const unsigned char* iv);

// The reverse: `length` characters of Base64 are decoded, decrypted and
// their padding checked. The plain bytes, zero terminated, with their count
// in *outLength; null on failure (bad Base64, wrong key or padding).
UTILITY_API unsigned char* AES_CBC_BASE64_Decrypt(const char* in, int length, const unsigned char* key,
                                                  int keyLength, int* outLength, const unsigned char* iv);

// Keys and IVs as the settings give them: exactly 2 * `size` hexadecimal
// characters (either case) into `size` bytes. False, with `out` unspecified,
// for any other text.
UTILITY_API bool HexToBytes(const std::string& text, unsigned char* out, size_t size);

}  // namespace utility
