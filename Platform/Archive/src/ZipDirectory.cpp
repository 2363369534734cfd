#include "ZipDirectory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>

namespace bit7z::detail {

namespace {

constexpr std::streamoff kEndRecord = 22;
constexpr std::streamoff kZip64Locator = 20;
constexpr std::streamoff kZip64End = 56;
constexpr size_t kDirectoryHeader = 46;
// A directory larger than this is not read (about a million entries): the
// caller falls back to libarchive's modes.
constexpr uint64_t kMostDirectoryBytes = 64ull << 20;
constexpr unsigned kUnixSystem = 3;

uint64_t Little(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool ReadAt(std::ifstream& in, std::streamoff at, std::streamoff length, std::string& out) {
    out.assign(static_cast<size_t>(length), '\0');
    in.clear();
    in.seekg(at);
    return static_cast<bool>(in.read(out.data(), length));
}

struct EndRecord {
    std::streamoff at = 0;  // where the end record starts
    std::string bytes;      // the record, without its comment
    bool whole = false;     // the comment reaches exactly to the end of the file
};

// The last end-of-directory record of the file.
std::optional<EndRecord> FindEnd(std::ifstream& in, std::streamoff size) {
    if (size < kEndRecord) return std::nullopt;
    const std::streamoff tail = std::min<std::streamoff>(size, kEndRecord + 0xFFFF);
    std::string bytes;
    if (!ReadAt(in, size - tail, tail, bytes)) return std::nullopt;
    for (size_t at = bytes.size() - kEndRecord + 1; at-- > 0;) {
        if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
        EndRecord end;
        end.at = size - tail + static_cast<std::streamoff>(at);
        end.bytes = bytes.substr(at, kEndRecord);
        end.whole = at + kEndRecord + Little(bytes, at + 20, 2) == bytes.size();
        return end;
    }
    return std::nullopt;
}

}  // namespace

bool IsEmptyZip(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const auto end = FindEnd(in, in.tellg());
    return end && end->whole && Little(end->bytes, 8, 2) == 0 && Little(end->bytes, 10, 2) == 0;
}

std::set<std::string> ZipEntriesWithoutUnixModes(const std::string& path) {
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return names;
    const std::streamoff size = in.tellg();
    const auto end = FindEnd(in, size);
    if (!end) return names;
    uint64_t count = Little(end->bytes, 10, 2);
    uint64_t length = Little(end->bytes, 12, 4);
    uint64_t offset = Little(end->bytes, 16, 4);
    // Zip64: the real figures are in a record the locator before the end
    // record points at.
    if ((count == 0xFFFF || length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end->at >= kZip64Locator) {
        std::string locator, record;
        if (!ReadAt(in, end->at - kZip64Locator, kZip64Locator, locator) || locator.compare(0, 4, "PK\x06\x07") != 0)
            return names;
        const uint64_t recordAt = Little(locator, 8, 8);
        if (recordAt > static_cast<uint64_t>(size) - kZip64End ||
            !ReadAt(in, static_cast<std::streamoff>(recordAt), kZip64End, record) ||
            record.compare(0, 4, "PK\x06\x06") != 0) {
            return names;
        }
        count = Little(record, 32, 8);
        length = Little(record, 40, 8);
        offset = Little(record, 48, 8);
    }
    if (length > kMostDirectoryBytes || offset > static_cast<uint64_t>(size) || length > static_cast<uint64_t>(size) - offset)
        return names;
    std::string directory;
    if (!ReadAt(in, static_cast<std::streamoff>(offset), static_cast<std::streamoff>(length), directory)) return names;
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + kDirectoryHeader > directory.size() || directory.compare(at, 4, "PK\x01\x02") != 0) return {};
        const unsigned system = static_cast<unsigned char>(directory[at + 5]);
        const uint64_t external = Little(directory, at + 38, 4);
        const size_t nameLength = Little(directory, at + 28, 2);
        const size_t next = at + kDirectoryHeader + nameLength + Little(directory, at + 30, 2) + Little(directory, at + 32, 2);
        if (next > directory.size()) return {};
        if (system != kUnixSystem || (external >> 16) == 0) {
            names.insert(directory.substr(at + kDirectoryHeader, nameLength));
        }
        at = next;
    }
    return names;
}

}  // namespace bit7z::detail
