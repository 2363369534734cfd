/*
 * Unpacks one zip entry at a time. Start reads the local header, with as much packed data as fits,
 * into in_ and resets the counters; Next then hands out blocks, calling Refill when in_ runs dry,
 * and checks size and CRC once the data ends. Start has to come before the first Next, and the
 * ZipPlace given to it must outlive the reading, since just its address is kept. A block points
 * into in_ (stored) or out_ (deflated), so the next call of Next or Start may overwrite it.
 */
#include "ZipEntryReader.h"

#include "bit7z/BitException.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bit7z::detail {

namespace {

// The fixed part of a local header. The name and the extra field follow it, with their lengths at
// offsets 26 and 28.
constexpr size_t kLocalHeader = 30;
// Reads of packed data and blocks of unpacked data: large enough that a big
// entry costs few calls, small enough that a reader per core stays cheap.
constexpr size_t kInBlock = 256 << 10;
constexpr size_t kOutBlock = 256 << 10;
// The local header's name and extra field are read with it in one go when
// they are about as long as the directory's.
constexpr size_t kExtraGuess = 64;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kEncrypted = 1;

uint64_t Little(const char* bytes, size_t width) {
    uint64_t value = 0;
    // Goes from the last byte to the first, as zip stores the low byte first: 34 12 gives 0x12,
    // then 0x1234.
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

ZipEntryReader::ZipEntryReader(int fd, uint64_t fileSize, std::string archivePath)
    : fd_(fd), fileSize_(fileSize), archivePath_(std::move(archivePath)), in_(kInBlock), out_(kOutBlock) {
    // Raw deflate, as zip stores it.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
        throw BitException("cannot extract " + Quote(archivePath_) + ": out of memory", std::make_error_code(std::errc::not_enough_memory));
    }
    zReady_ = true;
}

ZipEntryReader::~ZipEntryReader() {
    if (zReady_) inflateEnd(&z_);
}

bool ZipEntryReader::Readable(const ZipPlace& place) {
    // A stored entry with differing sizes is turned down because Next hands packed bytes out
    // unchanged.
    return place.located && !(place.flags & kEncrypted) &&
           (place.method == kDeflated || (place.method == kStored && place.packedSize == place.size));
}

void ZipEntryReader::Damaged(const std::string& why) const {
    throw BitException("cannot unpack " + Quote(stored_) + " from " + Quote(archivePath_) + ": " + why);
}

// pread leaves the descriptor's own position alone, so readers sharing fd_ do not disturb each
// other. It may return fewer bytes than asked, hence the loop.
void ZipEntryReader::ReadExactly(char* into, size_t length, uint64_t at) const {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, into + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before the message is built, which could change errno.
            const int error = errno;
            throw BitException("cannot read " + Quote(archivePath_) + ": " + std::strerror(error),
                               std::error_code(error, std::generic_category()));
        }
        if (n == 0) Damaged("the archive ends inside its data");
        done += static_cast<size_t>(n);
    }
}

void ZipEntryReader::Start(const ZipPlace& place, const std::string& stored) {
    place_ = &place;
    stored_ = stored;
    produced_ = 0;
    crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    ended_ = false;
    streamEnded_ = false;
    inUsed_ = inLength_ = 0;
    // The first test keeps the subtraction from wrapping below zero. In a file of 100 bytes,
    // offset 80 leaves 20, less than a header.
    if (place.headerOffset >= fileSize_ || fileSize_ - place.headerOffset < kLocalHeader) {
        Damaged("its local header lies beyond the end of the archive");
    }
    // The header, and as much of the data as the buffer takes: a small entry
    // is read in one call.
    const uint64_t guess = kLocalHeader + place.name.size() + kExtraGuess + place.packedSize;
    // With a name of 5 bytes and 100 packed bytes the guess is 30 + 5 + 64 + 100 = 199.
    const size_t first = static_cast<size_t>(std::min<uint64_t>({guess, in_.size(), fileSize_ - place.headerOffset}));
    ReadExactly(in_.data(), first, place.headerOffset);
    if (std::memcmp(in_.data(), "PK\x03\x04", 4) != 0) Damaged("its local header is missing");
    if (Little(in_.data() + 8, 2) != place.method) Damaged("its local header names another method than the directory");
    // The local header's own lengths count here; its extra field may differ from the directory's.
    const uint64_t header = kLocalHeader + Little(in_.data() + 26, 2) + Little(in_.data() + 28, 2);
    const uint64_t dataAt = place.headerOffset + header;
    if (dataAt > fileSize_ || place.packedSize > fileSize_ - dataAt) Damaged("its data runs past the end of the archive");
    // A header longer than the first read leaves in_ empty, and Refill then starts at dataAt.
    if (header <= first) {
        inUsed_ = static_cast<size_t>(header);
        // The read may reach past the entry. In the example above, without an extra field, the
        // header takes 35 bytes and the data ends at 135; the other 64 are cut off.
        inLength_ = static_cast<size_t>(std::min<uint64_t>(first, header + place.packedSize));
    }
    const uint64_t inHand = inLength_ - inUsed_;
    packedAt_ = dataAt + inHand;
    packedLeft_ = place.packedSize - inHand;
    if (place.method == kDeflated) {
        // Keeps zlib's allocated memory, so one reader serves many entries.
        inflateReset(&z_);
        z_.next_in = reinterpret_cast<Bytef*>(in_.data() + inUsed_);
        z_.avail_in = static_cast<uInt>(inHand);
    }
}

// Overwrites in_ from its start, so the bytes there must be used up first. Sets both the stored
// and the zlib view of the buffer.
bool ZipEntryReader::Refill() {
    if (packedLeft_ == 0) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(packedLeft_, in_.size()));
    ReadExactly(in_.data(), n, packedAt_);
    packedAt_ += n;
    packedLeft_ -= n;
    inUsed_ = 0;
    inLength_ = n;
    z_.next_in = reinterpret_cast<Bytef*>(in_.data());
    z_.avail_in = static_cast<uInt>(n);
    return true;
}

bool ZipEntryReader::Next(const void*& data, size_t& length, uint64_t& offset) {
    if (ended_) return false;
    const ZipPlace& place = *place_;
    size_t n = 0;
    if (place.method == kStored) {
        if (inUsed_ == inLength_) Refill();
        n = inLength_ - inUsed_;
        data = in_.data() + inUsed_;
        inUsed_ = inLength_;
    } else if (!streamEnded_) {
        z_.next_out = reinterpret_cast<Bytef*>(out_.data());
        z_.avail_out = static_cast<uInt>(out_.size());
        // Input can be consumed without giving output, and a block of length 0 would look like the
        // end, so this goes on until there is a byte or the stream ends.
        while (z_.avail_out == out_.size() && !streamEnded_) {
            // With the input all read, inflate may still hold output it had
            // no room for in the last block: asked once more before the
            // data counts as cut short.
            const bool more = z_.avail_in > 0 || Refill();
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (!more && r != Z_STREAM_END && z_.avail_out == out_.size()) {
                Damaged("its data ends before its deflate stream does");
            }
            if (r == Z_STREAM_END) {
                streamEnded_ = true;
            } else if (r == Z_MEM_ERROR) {
                throw BitException("cannot unpack " + Quote(stored_) + " from " + Quote(archivePath_) + ": out of memory",
                                   std::make_error_code(std::errc::not_enough_memory));
            } else if (r != Z_OK && !(r == Z_BUF_ERROR && z_.avail_in == 0)) {
                Damaged(std::string("damaged data (") + (z_.msg ? z_.msg : "invalid deflate data") + ")");
            }
        }
        n = out_.size() - z_.avail_out;
        data = out_.data();
        // Packed bytes after the end of the stream are ignored, as libarchive does.
    }
    if (n > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
        offset = produced_;
        produced_ += n;
        length = n;
        return true;
    }
    // Set before the checks, so a call after a failed check returns false. Blocks handed out
    // earlier are unverified until this point is passed.
    ended_ = true;
    if (produced_ != place.size) Damaged("its data is shorter than the directory says");
    if (crc_ != place.crc) Damaged("damaged data (CRC mismatch)");
    return false;
}

}  // namespace bit7z::detail
