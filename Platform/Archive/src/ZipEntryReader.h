// Reads the data of one zip entry, stored or deflated, straight from the
// archive's descriptor (positioned reads only), so that several readers can
// unpack entries of the same zip at once. Checks what libarchive checks: the
// local header's signature and method, the data within the file, the
// unpacked size and the CRC-32.
#pragma once

#include "ZipDirectory.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bit7z::detail {

class ZipEntryReader {
public:
    // `fd` is the open archive of `fileSize` bytes, `archivePath` its name
    // for messages.
    ZipEntryReader(int fd, uint64_t fileSize, std::string archivePath);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Whether entries of this kind are read here (stored or deflated, not
    // encrypted, located).
    static bool Readable(const ZipPlace& place);

    // Starts reading `place` (a Readable one); `stored` names it in messages.
    // Throws BitException.
    void Start(const ZipPlace& place, const std::string& stored);
    // The next block of the entry's data at `offset`; false once it is all
    // read and checked. Throws BitException for damaged data (no code) or a
    // failed read of the archive (the system's error).
    bool Next(const void*& data, size_t& length, uint64_t& offset);

private:
    // Fills the input buffer from the entry's packed data; false at its end.
    bool Refill();
    [[noreturn]] void Damaged(const std::string& why) const;
    void ReadExactly(char* into, size_t length, uint64_t at) const;

    int fd_;
    uint64_t fileSize_;
    std::string archivePath_;
    std::vector<char> in_;
    std::vector<char> out_;
    z_stream z_{};
    bool zReady_ = false;

    const ZipPlace* place_ = nullptr;
    std::string stored_;
    uint64_t packedAt_ = 0;    // the next packed byte to read from the file
    uint64_t packedLeft_ = 0;  // packed bytes not yet read from the file
    size_t inUsed_ = 0;        // stored entries: bytes of in_ handed out
    size_t inLength_ = 0;      // valid bytes in in_
    uint64_t produced_ = 0;    // unpacked bytes handed out
    uint32_t crc_ = 0;
    bool streamEnded_ = false;  // deflated entries: the stream's end was read
    bool ended_ = false;
};

}  // namespace bit7z::detail
