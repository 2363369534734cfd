#include "ZlibHelper.h"

#include <bit7z/bit7z.h>

#include <utility>

namespace {
// The kit's library name: the kit looks it up the way the platform looks up
// libraries (here the archive code is linked in).
constexpr const char* kArchiveLibrary = "7z.dll";
}  // namespace

ZlibHelper::ZlibHelper(std::string archive, std::string target, bool skip)
    : archivePath(std::move(archive)), targetPath(std::move(target)), skipSize(skip) {
    if (skipSize) return;
    bit7z::Bit7zLibrary library(kArchiveLibrary);
    bit7z::BitArchiveReader reader(library, archivePath, bit7z::BitFormat::Zip);
    totalSize = reader.size();
}

void ZlibHelper::SetProgress(std::function<bool(double)> callback) { progress = std::move(callback); }

void ZlibHelper::SetFileProgress(std::function<void(std::string)> callback) {
    fileProgress = std::move(callback);
}

void ZlibHelper::Extract() {
    bit7z::Bit7zLibrary library(kArchiveLibrary);
    bit7z::BitArchiveReader reader(library, archivePath, bit7z::BitFormat::Zip);
    reader.setOverwriteMode(bit7z::OverwriteMode::Overwrite);
    reader.setProgressCallback([this](uint64_t processed) {
        if (!progress) return true;
        // An archive of nothing is complete from the start.
        double ratio = totalSize == 0 ? 1.0 : static_cast<double>(processed) / static_cast<double>(totalSize);
        return progress(ratio);
    });
    reader.setFileCallback([this](std::string name) {
        if (fileProgress) fileProgress(std::move(name));
    });
    reader.extractTo(targetPath);
}
