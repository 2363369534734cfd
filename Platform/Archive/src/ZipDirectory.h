// What the zip's own central directory tells beyond libarchive's view:
// whether an entry's attributes come from a Unix system (zips made on Windows
// carry DOS attributes only, for which libarchive makes up a mode, 0664 or
// 0775, that says nothing about the file), and where each entry's data lies,
// so that entries can be read apart from each other.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bit7z::detail {

// One entry of the central directory.
struct ZipPlace {
    std::string name;           // bytes as stored
    uint64_t headerOffset = 0;  // where its local header starts
    uint64_t packedSize = 0;
    uint64_t size = 0;          // unpacked
    uint32_t crc = 0;
    uint16_t method = 0;        // 0 stored, 8 deflated, others
    uint16_t flags = 0;         // bit 0: encrypted
    bool unixMode = false;      // made on a Unix system that gave a mode
    uint32_t mode = 0;          // that mode (type and permission bits)
    bool located = true;        // false: its Zip64 sizes or offset are missing
};

// Every entry of the directory of the zip open at `fd` (`fileSize` bytes
// long), in the directory's order; none when the directory cannot be read
// whole.
std::optional<std::vector<ZipPlace>> ReadZipDirectory(int fd, uint64_t fileSize);

// Whether the file is a zip that holds nothing but its end record (libarchive
// refuses to open one; it is still a valid, empty archive).
bool IsEmptyZip(const std::string& path);

// The stored names (bytes as in the archive) of the entries whose attributes
// are not Unix modes: made on another system, or a Unix system that gave no
// mode. Nothing when the directory cannot be read; the caller then takes the
// modes libarchive gives. `entries`, when given, gets the number of entries
// the directory lists (0 when it cannot be read).
std::set<std::string> ZipEntriesWithoutUnixModes(const std::string& path, size_t* entries = nullptr);

}  // namespace bit7z::detail
