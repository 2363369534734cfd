// Reads one zip or 7z archive and unpacks it into a folder.
//
// The constructor reads every entry header and refuses an archive that could
// write outside the target folder (absolute names, "..", links leading out),
// so nothing is written for a hostile package. extractTo streams each entry in
// blocks on a thread of its own; callbacks run on the thread that calls
// extractTo, in order (an item's name, then the counts that include its
// bytes), handed over in batches so the unpacking never waits for them: a
// name may come after its item is written, and when the caller falls behind
// it gets fewer counts (each larger, the last one always). The unpacking runs
// at most a bounded lag ahead of the callbacks (about 4,000 names or 8 MB of
// data), so a stop takes effect within that lag; nothing is reported after
// it. What depends on the folder's content (links already there) is checked
// while unpacking, and fails the extraction. Different readers may be used on
// different threads at once.
//
// Limit: libarchive sets the process umask to 0 for a moment when it starts
// writing. The extraction thread normally gets a file system context of its
// own (unshare), which keeps this from other threads; where a sandbox forbids
// that, a file another thread creates in that moment can get mode 0666.
#pragma once

#include "bit7z/Bit7zExport.h"
#include "bit7z/Bit7zLibrary.h"
#include "bit7z/BitArchiveItemInfo.h"
#include "bit7z/BitFormat.h"
#include "bit7z/OverwriteMode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bit7z {

// Bytes written so far; false stops extraction (extractTo then throws
// BitException "extraction cancelled").
using ProgressCallback = std::function<bool(uint64_t processedBytes)>;
// Name of the item whose unpacking starts (UTF-8, as stored).
using FileCallback = std::function<void(std::string entryName)>;
// The total unpacked size, once at the start of extraction.
using TotalCallback = std::function<void(uint64_t totalBytes)>;

class BIT7Z_API BitArchiveReader {
public:
    // Opens `archivePath` (UTF-8) as `format` and checks every entry. Throws
    // BitException when the file is missing, a folder, unreadable, not an
    // archive of that format, encrypted without the right password, or holds
    // an unsafe entry. An empty password means none.
    BitArchiveReader(const Bit7zLibrary& lib, const std::string& archivePath, BitFormat format,
                     const std::string& password = "");
    ~BitArchiveReader();
    BitArchiveReader(const BitArchiveReader&) = delete;
    BitArchiveReader& operator=(const BitArchiveReader&) = delete;

    uint64_t size() const;        // sum of the unpacked sizes of all items
    uint32_t itemsCount() const;  // files, folders and links
    std::vector<BitArchiveItemInfo> items() const;  // in the archive's order

    void setOverwriteMode(OverwriteMode mode);  // default None
    void setProgressCallback(ProgressCallback cb);
    void setFileCallback(FileCallback cb);
    void setTotalCallback(TotalCallback cb);

    // Unpacks every item below `outFolder` (UTF-8; created when missing) with
    // its stored relative path, files with the modes PackageFileMode.h gives
    // them. Throws BitException on any failure.
    void extractTo(const std::string& outFolder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bit7z
