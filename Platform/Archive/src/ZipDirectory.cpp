/*
 * Reads a ZIP's central directory straight from the file, giving the place, sizes and Unix mode of
 * its entries. FindEnd locates the end record, ReadZipDirectory follows it, through the Zip64
 * record if needed, to the directory and walks the headers, and ReadZip64Extra fills in values too
 * large for 32 bits. Lengths and offsets from the file are checked against its size or the loaded
 * buffer before use. A malformed directory yields no list at all rather than a partial one.
 */
#include "ZipDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace bit7z::detail {

namespace {

// Sizes in bytes of the fixed part of each record; names, extra fields and comments come on top.
constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kZip64Locator = 20;
constexpr uint64_t kZip64End = 56;
constexpr size_t kDirectoryHeader = 46;
// A directory larger than this is not read (about a million entries): the
// caller falls back to libarchive's view.
constexpr uint64_t kMostDirectoryBytes = 64ull << 20;
constexpr unsigned kUnixSystem = 3;
constexpr uint16_t kZip64Extra = 0x0001;

// Reads a little-endian number, last byte first: the bytes 34 12 give 0x1234. There is no bounds
// check, so the caller makes sure that `at + width` lies within `bytes`.
uint64_t Little(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Succeeds only when all `length` bytes were read; reaching the end of the file early is a
// failure. The buffer is allocated up front, so callers bound `length` first.
bool ReadAt(int fd, uint64_t at, uint64_t length, std::string& out) {
    out.assign(static_cast<size_t>(length), '\0');
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct EndRecord {
    uint64_t at = 0;     // where the end record starts
    std::string bytes;   // the record, without its comment
    bool whole = false;  // the comment reaches exactly to the end of the file
};

// The last end-of-directory record of the file.
std::optional<EndRecord> FindEnd(int fd, uint64_t size) {
    if (size < kEndRecord) return std::nullopt;
    // The comment's length is a 16-bit field, so the record starts within the last 22 + 65535 =
    // 65557 bytes.
    const uint64_t tail = std::min<uint64_t>(size, kEndRecord + 0xFFFF);
    std::string bytes;
    if (!ReadAt(fd, size - tail, tail, bytes)) return std::nullopt;
    // Searches backwards from the last position where a full record fits. The decrement happens in
    // the condition, so a 22-byte file starts at 1 and tests position 0.
    for (size_t at = bytes.size() - kEndRecord + 1; at-- > 0;) {
        if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
        EndRecord end;
        end.at = size - tail + at;
        end.bytes = bytes.substr(at, kEndRecord);
        // The comment length is at offset 20 of the record.
        end.whole = at + kEndRecord + Little(bytes, at + 20, 2) == bytes.size();
        return end;
    }
    return std::nullopt;
}

// The fields a 32-bit header marks as "in the Zip64 extra field" (all ones),
// in the order that field lists them.
bool ReadZip64Extra(const std::string& directory, size_t extraAt, size_t extraLength, ZipPlace& place,
                    bool wideSize, bool widePacked, bool wideOffset) {
    for (size_t at = extraAt; at + 4 <= extraAt + extraLength;) {
        const uint16_t id = static_cast<uint16_t>(Little(directory, at, 2));
        const size_t length = Little(directory, at + 2, 2);
        if (at + 4 + length > extraAt + extraLength) return false;
        if (id == kZip64Extra) {
            size_t field = at + 4;
            // Values are packed without gaps, and only those that were all ones are present. If
            // just the offset is wide, it is the first 8 bytes of the block, so a value that isn't
            // wide must not be taken.
            auto take = [&](uint64_t& value) {
                if (field + 8 > at + 4 + length) return false;
                value = Little(directory, field, 8);
                field += 8;
                return true;
            };
            return (!wideSize || take(place.size)) && (!widePacked || take(place.packedSize)) &&
                   (!wideOffset || take(place.headerOffset));
        }
        at += 4 + length;
    }
    return false;
}

// Owns the descriptor and closes it once, which is why copying is disabled.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }
    // Gives 0 on failure, which FindEnd rejects as too short for an end record.
    uint64_t Size() const {
        struct stat st {};
        return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    int fd_;
};

}  // namespace

// Leaves the descriptor open and, thanks to pread, its file position unchanged.
std::optional<std::vector<ZipPlace>> ReadZipDirectory(int fd, uint64_t size) {
    const auto end = FindEnd(fd, size);
    if (!end) return std::nullopt;
    uint64_t count = Little(end->bytes, 10, 2);
    uint64_t length = Little(end->bytes, 12, 4);
    uint64_t offset = Little(end->bytes, 16, 4);
    // Zip64: the real figures are in a record the locator before the end
    // record points at.
    if ((count == 0xFFFF || length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end->at >= kZip64Locator) {
        std::string locator, record;
        if (!ReadAt(fd, end->at - kZip64Locator, kZip64Locator, locator) || locator.compare(0, 4, "PK\x06\x07") != 0)
            return std::nullopt;
        const uint64_t recordAt = Little(locator, 8, 8);
        // The size test comes first so that `size - kZip64End` cannot wrap below zero; subtracting
        // there also avoids an overflow from adding to a huge `recordAt`.
        if (size < kZip64End || recordAt > size - kZip64End || !ReadAt(fd, recordAt, kZip64End, record) ||
            record.compare(0, 4, "PK\x06\x06") != 0) {
            return std::nullopt;
        }
        count = Little(record, 32, 8);
        length = Little(record, 40, 8);
        offset = Little(record, 48, 8);
    }
    if (length > kMostDirectoryBytes || offset > size || length > size - offset) return std::nullopt;
    // Each entry takes at least its fixed header: a forged count cannot make
    // the list larger than the directory.
    if (count > length / kDirectoryHeader) return std::nullopt;
    std::string directory;
    if (!ReadAt(fd, offset, length, directory)) return std::nullopt;
    std::vector<ZipPlace> places;
    places.reserve(static_cast<size_t>(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + kDirectoryHeader > directory.size() || directory.compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
        const size_t nameLength = Little(directory, at + 28, 2);
        const size_t extraLength = Little(directory, at + 30, 2);
        // The variable parts follow the fixed header in the order name, extra field, comment.
        // Their sum is checked before any of them is read.
        const size_t next = at + kDirectoryHeader + nameLength + extraLength + Little(directory, at + 32, 2);
        if (next > directory.size()) return std::nullopt;
        ZipPlace place;
        place.name = directory.substr(at + kDirectoryHeader, nameLength);
        place.flags = static_cast<uint16_t>(Little(directory, at + 8, 2));
        place.method = static_cast<uint16_t>(Little(directory, at + 10, 2));
        place.crc = static_cast<uint32_t>(Little(directory, at + 16, 4));
        place.packedSize = Little(directory, at + 20, 4);
        place.size = Little(directory, at + 24, 4);
        place.headerOffset = Little(directory, at + 42, 4);
        const uint64_t external = Little(directory, at + 38, 4);
        const unsigned system = static_cast<unsigned char>(directory[at + 5]);
        // The upper 16 bits hold a mode only if the entry was made on Unix: 0xα is never needed
        // here, as 0x81A40000 simply gives 0100644. Zero there counts as no mode. `mode` is filled
        // in either way, so look at `unixMode` first.
        place.unixMode = system == kUnixSystem && (external >> 16) != 0;
        place.mode = static_cast<uint32_t>(external >> 16);
        // Noted before the call below, which overwrites these same fields.
        const bool wideSize = place.size == 0xFFFFFFFF;
        const bool widePacked = place.packedSize == 0xFFFFFFFF;
        const bool wideOffset = place.headerOffset == 0xFFFFFFFF;
        if (wideSize || widePacked || wideOffset) {
            // An entry whose wide values cannot be found stays in the list, with `located` false.
            place.located = ReadZip64Extra(directory, at + kDirectoryHeader + nameLength, extraLength, place, wideSize,
                                           widePacked, wideOffset);
        }
        places.push_back(std::move(place));
        at = next;
    }
    return places;
}

// Asks for `whole` so that a chance signature inside other data does not pass for an empty
// archive. Both counts, for this disk and in total, have to be zero.
bool IsEmptyZip(const std::string& path) {
    Descriptor file(path);
    if (file.fd() < 0) return false;
    const auto end = FindEnd(file.fd(), file.Size());
    return end && end->whole && Little(end->bytes, 8, 2) == 0 && Little(end->bytes, 10, 2) == 0;
}

// An empty set can mean that all entries carry modes, that there are none, or that the directory
// could not be read; a nonzero `entries` singles out the first case. If a name occurs twice, one
// entry without a mode is enough to list it, while `entries` counts both.
std::set<std::string> ZipEntriesWithoutUnixModes(const std::string& path, size_t* entries) {
    std::set<std::string> names;
    if (entries) *entries = 0;
    Descriptor file(path);
    if (file.fd() < 0) return names;
    const auto places = ReadZipDirectory(file.fd(), file.Size());
    if (!places) return names;
    if (entries) *entries = places->size();
    for (const ZipPlace& place : *places) {
        if (!place.unixMode) names.insert(place.name);
    }
    return names;
}

}  // namespace bit7z::detail
