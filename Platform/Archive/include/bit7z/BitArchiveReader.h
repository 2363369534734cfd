// Reads one zip or 7z archive and unpacks it into a folder.
//
// The constructor reads every entry header and refuses an archive that could
// write outside the target folder (absolute names, "..", links leading out),
// so nothing is written for a hostile package. extractTo unpacks on threads
// of its own: a zip whose entries are stored or deflated (what packages hold)
// on one thread per core the caller may run on, each reading its own entries
// of the archive; a 7z, or a zip with entries of other kinds, on one thread
// in blocks. The result is the one of unpacking in the archive's order: an
// entry that depends on earlier ones (a name stored twice, a file where a
// folder goes, a link) waits for them. Callbacks run on the thread that
// calls extractTo, in the archive's order (an item's name, then the counts
// that include its bytes, then the next item's name), handed over in
// batches so the unpacking never waits for them: a name may come after its
// item is written, and when the caller falls behind it gets fewer counts
// (each larger, the last one always). The unpacking runs at most a bounded
// lag ahead of the callbacks (about 4,000 names, or 8 MB of data for each
// thread that unpacks), and no item is begun further than that beyond the
// last count the caller has run, so a stop takes effect within that lag;
// nothing is reported after it. What depends on the folder's content (links
// already there) is checked while unpacking, and fails the extraction. A
// failure or a kill leaves the items written so far, and those being written
// cut short; a later extraction that overwrites replaces them. Different
// readers may be used on different threads at once.
//
// Limit: libarchive sets the process umask to 0 for a moment whenever it
// writes a folder or a link. The extraction threads normally get a file
// system context of their own (unshare), which keeps this from other
// threads; where a sandbox forbids that, a file another thread creates in
// that moment can get mode 0666 (the kit's own threads wait for it).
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
