/*
 * Registers both formats on a throwaway libarchive reader to prove they are supported, then keeps
 * only the caller's name.
 */
#include "bit7z/Bit7zLibrary.h"

#include "bit7z/BitException.h"

#include <archive.h>

namespace bit7z {

Bit7zLibrary::Bit7zLibrary(const std::string& libraryName) : libraryName_(libraryName) {
    if (libraryName_.empty()) throw BitException("cannot load the archive library: no library name given");
    archive* probe = archive_read_new();
    if (!probe) throw BitException("cannot load the archive library \"" + libraryName_ + "\": out of memory");
    // Anything but ARCHIVE_OK, even a warning, counts as missing support.
    const bool zip = archive_read_support_format_zip_seekable(probe) == ARCHIVE_OK;
    const bool sevenZip = archive_read_support_format_7zip(probe) == ARCHIVE_OK;
    // Freed before the throw below, which would otherwise leak the raw handle.
    archive_read_free(probe);
    if (!zip || !sevenZip) {
        // With both formats missing, the message names only zip.
        throw BitException("cannot load the archive library \"" + libraryName_ + "\": this libarchive cannot read " +
                           std::string(zip ? "7z" : "zip") + " archives");
    }
}

const std::string& Bit7zLibrary::name() const { return libraryName_; }

}  // namespace bit7z
