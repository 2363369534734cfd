// Writes small ZIP archives for tests, with libarchive's writer.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_zip {

// One archive member, used by both writers below. Content is ignored for folders.
struct Entry {
    std::string name;
    std::string content;        // a file's bytes, or a link's target
    enum Kind { File, Folder, Symlink } kind = File;
};

inline void Write(const std::string& path, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        // The message belongs to the archive object, so it is copied before that object is freed.
        // libarchive may have no message, hence the "?".
        std::string why = archive_error_string(a) ? archive_error_string(a) : "?";
        archive_write_free(a);
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        switch (e.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                // The size goes into the entry before its header is written, since libarchive uses
                // it to bound the data that follows.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                // The target travels with the entry's metadata, so links skip the data call below.
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == Entry::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// A zip as Windows tools write it: stored entries, "made by" MS-DOS, no Unix
// modes at all (only the DOS attributes: archive for files, folder for
// folders). Names ending in "/" are folders.
inline void WriteWindowsMade(const std::string& path, const std::vector<Entry>& entries) {
    // Bitwise CRC-32 with the reflected polynomial. The subtraction makes a mask of all ones when
    // the low bit is 1 and zero otherwise, so the polynomial is applied without a branch. Empty
    // data gives 0.
    auto crc32 = [](const std::string& data) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // One pass fills both strings: local headers with their data, and the central directory that
    // must follow them all.
    std::string out, central;
    // ZIP numbers are little-endian: 0x5A21 is written as the bytes 21 5A.
    auto u16 = [](std::string& s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const Entry& e : entries) {
        const bool folder = e.kind == Entry::Folder;
        const std::string data = folder ? std::string() : e.content;
        const uint32_t crc = crc32(data);
        // Taken before the local header is appended, because the directory entry must point at
        // that header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);      // version needed
        u16(out, 0);       // flags
        u16(out, 0);       // stored
        u16(out, 0);       // time
        // The top seven bits count years from 1980: 45 gives 2025. The next four give month 1 and
        // the last five day 1.
        u16(out, 0x5A21);  // date (2025-01-01)
        u32(out, crc);
        // Compressed and plain size are equal because the data is stored as it is.
        u32(out, static_cast<uint32_t>(data.size()));
        u32(out, static_cast<uint32_t>(data.size()));
        u16(out, static_cast<uint32_t>(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 0x0014);  // made by: MS-DOS, 2.0
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x5A21);
        u32(central, crc);
        u32(central, static_cast<uint32_t>(data.size()));
        u32(central, static_cast<uint32_t>(data.size()));
        u16(central, static_cast<uint32_t>(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, folder ? 0x10 : 0x20);  // DOS attributes only
        u32(central, offset);
        central += e.name;
    }
    // Must be read before the directory is appended; afterwards it would give the directory's end.
    const uint32_t centralAt = static_cast<uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // Entries on this disk, then in total. Both fields have 16 bits, so the count must not exceed
    // 65535.
    u16(out, static_cast<uint32_t>(entries.size()));
    u16(out, static_cast<uint32_t>(entries.size()));
    u32(out, static_cast<uint32_t>(central.size()));
    u32(out, centralAt);
    u16(out, 0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    // A failed open leaves the stream in a failed state too, so this one check covers it.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace test_zip
