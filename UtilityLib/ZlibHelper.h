// Drives the archive kit for one package: reads its total unpacked size, then
// unpacks it into the game's folder (existing files of the same names are
// replaced, other files stay). Internal to JOVCUtility; despite its name it
// has nothing to do with zlib. Every failure is a std::exception.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ZlibHelper {
public:
    // With `skipSize` false the archive is opened once to read its total
    // size (and to refuse it early when it is not a safe ZIP archive).
    ZlibHelper(std::string archivePath, std::string targetPath, bool skipSize = false);

    void SetProgress(std::function<bool(double)> progress);
    void SetFileProgress(std::function<void(std::string)> fileProgress);

    // Unpacks everything below the target folder.
    void Extract();

    uint64_t TotalSize() const { return totalSize; }

private:
    std::string archivePath;   // UTF-8
    std::string targetPath;    // UTF-8
    uint64_t totalSize = 0;
    bool skipSize = false;
    std::function<bool(double)> progress;
    std::function<void(std::string)> fileProgress;
};
