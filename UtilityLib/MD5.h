// The MD5 message digest (RFC 1321) over a buffer, a string or a file
// stream, with a lower-case hexadecimal text form, computed by OpenSSL. Used for the file checks
// of downloaded packages and for the bridge's action ids.
//
// Construct over the data, then call toString or digest. Taking the digest
// does not end the hash: more data may be added and a new digest taken.
// An object belongs to one thread.
//
// Do not include <openssl/md5.h> next to this header: its function MD5
// would hide the class.
#pragma once

#include "UtilityExport.h"

#include <cstdint>
#include <fstream>
#include <string>

class UTILITY_API MD5 {
public:
    typedef unsigned char byte;
    typedef std::uint32_t uint32;

    MD5();
    MD5(const void* input, size_t length);
    explicit MD5(const std::string& text);
    // Hashes the stream to its end and closes it.
    explicit MD5(std::ifstream& in);

    void update(const void* input, size_t length);
    void update(const std::string& text);
    // Nothing happens for a stream in a failed state; otherwise every byte up
    // to the end is hashed, then the stream is closed.
    void update(std::ifstream& in);

    // The 16 digest bytes of everything hashed so far (valid until the next
    // update or reset).
    const byte* digest();
    // The digest as 32 lower-case hexadecimal characters.
    std::string toString();
    void reset();

    static const byte PADDING[64];
    static const char HEX[16];
    static constexpr size_t BUFFER_SIZE = 1024;

    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

private:
    void finish();

    // OpenSSL's digest context (its assembly transform is far faster than
    // a portable one: package checks hash gigabytes).
    void* ctx;
    byte result[16];
    bool finished;
};
