// One entry of an archive as the reader saw it when it opened the archive.
#pragma once

#include "bit7z/Bit7zExport.h"

#include <cstdint>
#include <string>

namespace bit7z {

class BIT7Z_API BitArchiveItemInfo {
public:
    static constexpr uint32_t kDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
    static constexpr uint32_t kArchive = 0x20;    // FILE_ATTRIBUTE_ARCHIVE

    BitArchiveItemInfo(std::string path, bool isDir, uint32_t attributes, std::string symlinkTarget = {})
        : path_(std::move(path)), isDir_(isDir), attributes_(attributes), symlinkTarget_(std::move(symlinkTarget)) {}

    // The path it is written to below the output folder ("/"-separated, UTF-8).
    const std::string& path() const { return path_; }
    bool isDir() const { return isDir_; }
    // Windows-style attributes: kDirectory or kArchive, and when the entry
    // carries Unix modes PackageFileMode::kUnixExtension with the mode in the
    // high 16 bits.
    uint32_t attributes() const { return attributes_; }
    // For a symbolic link, the target it is written with ("/"-separated,
    // UTF-8); empty for anything else.
    bool isSymlink() const { return !symlinkTarget_.empty(); }
    const std::string& symlinkTarget() const { return symlinkTarget_; }

private:
    std::string path_;
    bool isDir_;
    uint32_t attributes_;
    std::string symlinkTarget_;
};

}  // namespace bit7z
