// Every failure of the archive kit; what() names what failed and for which
// file or entry.
#pragma once

#include "bit7z/Bit7zExport.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace bit7z {

// Exported so that callers in other libraries can catch it by type.
//
// code() tells whose fault it was: the system's error (std::generic_category,
// an errno value such as ENOSPC or EACCES) when the machine failed the kit -
// the archive file could not be read from the disk, a file or folder of the
// output could not be made or written; empty when the archive itself is at
// fault (not of its format, damaged, unsafe, encrypted) or the caller
// stopped the extraction. A caller may retry the first kind once the machine
// is fixed; the second kind fails the same way every time.
class BIT7Z_API BitException : public std::runtime_error {
public:
    explicit BitException(const std::string& what, std::error_code code = {});

    const std::error_code& code() const noexcept { return code_; }

private:
    std::error_code code_;
};

}  // namespace bit7z
