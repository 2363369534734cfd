// Writes zip and 7z archives at test time with libarchive's own writer, with
// exactly the entries a test asks for: hostile names included.
#pragma once

#include "Utf8Locale.h"
#include "bit7z/BitFormat.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace archive_test {

// MakeArchive reads `data` as content for a File and as the target for both kinds of link; for a
// Dir it is ignored.
struct Item {
    enum Kind { File, Dir, Symlink, Hardlink } kind = File;
    std::string name;
    std::string data;  // file content, or the link target
    unsigned perm = 0644;
};

inline Item F(std::string name, std::string data, unsigned perm = 0644) {
    return {Item::File, std::move(name), std::move(data), perm};
}
inline Item D(std::string name) { return {Item::Dir, std::move(name), {}, 0755}; }
inline Item L(std::string name, std::string target) { return {Item::Symlink, std::move(name), std::move(target), 0777}; }

// Returns an empty string on success, else libarchive's complaint. `options`
// go to libarchive's writer ("zip:compression=store").
inline std::string MakeArchive(const std::string& path, bit7z::BitFormat format, const std::vector<Item>& items,
                               const std::string& password = "", const std::string& options = "") {
    // libarchive interprets char names by the current locale, so this has to stay in place for the
    // whole write.
    bit7z::detail::ScopedUtf8Locale utf8;
    archive* a = archive_write_new();
    if (format == bit7z::BitFormat::Zip) {
        archive_write_set_format_zip(a);
        // The password takes effect for zip alone; the 7z branch ignores it.
        if (!password.empty()) {
            archive_write_set_options(a, "zip:encryption=traditional");
            archive_write_set_passphrase(a, password.c_str());
        }
    } else {
        archive_write_set_format_7zip(a);
    }
    std::string error;
    // Options need the format chosen before them and the file not yet opened. From here on the
    // first error is the one kept.
    if (!options.empty() && archive_write_set_options(a, options.c_str()) != ARCHIVE_OK) error = archive_error_string(a);
    if (error.empty() && archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) error = archive_error_string(a);
    for (const Item& item : items) {
        // Leaves the loop instead of returning, so that the close and free below still run.
        if (!error.empty()) break;
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        // A fixed time, so archives do not differ by when a test runs.
        archive_entry_set_mtime(e, 1700000000, 0);
        switch (item.kind) {
        case Item::File: archive_entry_set_filetype(e, AE_IFREG); break;
        case Item::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
        case Item::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.data.c_str());
            break;
        case Item::Hardlink:
            // libarchive knows a hard link by its link target, not by a file type of its own.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, item.data.c_str());
            break;
        }
        archive_entry_set_perm(e, item.perm);
        const bool hasData = item.kind == Item::File;
        // The size goes into the header, so it must be known before archive_write_header. Folders
        // and links carry no data and get 0.
        archive_entry_set_size(e, hasData ? static_cast<la_int64_t>(item.data.size()) : 0);
        // libarchive's codes are negative and fall with severity: a plain warning passes, a failed
        // or fatal result is an error.
        if (archive_write_header(a, e) < ARCHIVE_WARN) {
            error = archive_error_string(a);
        } else if (hasData && !item.data.empty() &&
                   archive_write_data(a, item.data.data(), item.data.size()) != static_cast<la_ssize_t>(item.data.size())) {
            error = archive_error_string(a);
        }
        archive_entry_free(e);
    }
    // Closing writes the directory at the archive's end, so a failure here means an unusable file
    // even when each entry went well.
    if (archive_write_close(a) != ARCHIVE_OK && error.empty()) error = archive_error_string(a);
    archive_write_free(a);
    return error;
}

// The same zip as a Windows tool writes it: every entry's attributes are
// DOS ones ("made by" MS-DOS, archive or folder flag), no Unix mode. The
// central directory is patched; it carries no checksum.
inline std::string MakeWindowsZip(const std::string& path, const std::vector<Item>& items) {
    std::string error = MakeArchive(path, bit7z::BitFormat::Zip, items);
    if (!error.empty()) return error;
    // Opened for update, not truncated: the patches below replace bytes one for one, so the length
    // stays the same.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return "cannot reopen " + path;
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Searched from the back, so the same four bytes inside an entry's data do not win over the
    // real record.
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) error = "no end record";
    // The directory's offset, low byte first, from bytes 16 to 19 of the end record. The top byte
    // is made unsigned before its shift, as 24 places could reach the sign bit of an int.
    size_t at = end == std::string::npos ? bytes.size() : static_cast<size_t>(
        static_cast<unsigned char>(bytes[end + 16]) | static_cast<unsigned char>(bytes[end + 17]) << 8 |
        static_cast<unsigned char>(bytes[end + 18]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(bytes[end + 19])) << 24);
    // 46 is the fixed part of a directory record. The walk stops at the end record, whose
    // signature differs.
    while (error.empty() && at + 46 <= bytes.size() && bytes.compare(at, 4, std::string("PK\x01\x02", 4)) == 0) {
        const size_t nameLength = u16(at + 28);
        // Zip marks a folder by a slash at the end of its name.
        const bool folder = nameLength > 0 && bytes[at + 46 + nameLength - 1] == '/';
        bytes[at + 5] = 0;  // made by MS-DOS
        // 0x10 is the DOS folder flag and 0x20 the archive flag. The zero upper half wipes the
        // Unix mode kept there.
        const char attributes[4] = {static_cast<char>(folder ? 0x10 : 0x20), 0, 0, 0};
        bytes.replace(at + 38, 4, attributes, 4);
        // On to the next record, past name, extra field and comment: 46 + 9 + 24 + 0 = 79 bytes
        // for a name of 9 and an extra field of 24.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    // C streams need a seek between reading and writing; this one also goes back to the start.
    if (error.empty() && (std::fseek(file, 0, SEEK_SET) != 0 ||
                          std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())) {
        error = "cannot rewrite " + path;
    }
    std::fclose(file);
    return error;
}

}  // namespace archive_test

namespace archive_test {

// Rewrites a zip's central directory the way a writer of archives over 4 GB
// does: each entry's sizes and local header offset read 0xFFFFFFFF and the
// real values follow in a Zip64 extra field. Expects no archive comment.
inline std::string MoveSizesToZip64(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open " + path;
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    auto get = [&](size_t at, int width) {
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    auto put = [](std::string& out, uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // 22 bytes is an end record without a comment, so it must sit exactly at the file's end.
    if (bytes.size() < 22 || bytes.compare(bytes.size() - 22, 4, std::string("PK\x05\x06", 4)) != 0) return "no end record";
    const size_t end = bytes.size() - 22;
    const size_t count = get(end + 10, 2);
    const size_t at0 = get(end + 16, 4);
    std::string directory;
    size_t at = at0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return "bad directory";
        const size_t nameLength = get(at + 28, 2), extraLength = get(at + 30, 2), commentLength = get(at + 32, 2);
        const uint64_t packed = get(at + 20, 4), size = get(at + 24, 4), offset = get(at + 42, 4);
        std::string record = bytes.substr(at, 46);
        // Bytes 20 to 27 hold both sizes side by side, and bytes 42 to 45 the offset.
        record.replace(20, 8, std::string(8, '\xFF'));
        record.replace(42, 4, std::string(4, '\xFF'));
        std::string extra = bytes.substr(at + 46 + nameLength, extraLength);
        // Field id 1 with 24 bytes of content, three values of 8. Their order is fixed: unpacked
        // size first, then packed, the reverse of the order in the record itself.
        put(extra, 0x0001, 2);
        put(extra, 24, 2);
        put(extra, size, 8);
        put(extra, packed, 8);
        put(extra, offset, 8);
        // The extra field grew by 28 bytes (4 of heading, 24 of values), so its length is
        // rewritten: 24 becomes 52, stored as 34 00.
        record.replace(30, 2, std::string{static_cast<char>(extra.size() & 0xFF), static_cast<char>(extra.size() >> 8)});
        directory += record + bytes.substr(at + 46, nameLength) + extra + bytes.substr(at + 46 + nameLength + extraLength, commentLength);
        at += 46 + nameLength + extraLength + commentLength;
    }
    // Everything before the directory stays in place, so the entries' offsets and the directory's
    // own start still hold.
    std::string rebuilt = bytes.substr(0, at0) + directory;
    std::string record = bytes.substr(end, 22);
    std::string length;
    put(length, directory.size(), 4);
    // Of the end record just the directory's size changes; count and offset stay true.
    record.replace(12, 4, length);
    rebuilt += record;
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot rewrite " + path;
    const bool ok = std::fwrite(rebuilt.data(), 1, rebuilt.size(), file) == rebuilt.size();
    std::fclose(file);
    return ok ? std::string() : "cannot rewrite " + path;
}

}  // namespace archive_test
