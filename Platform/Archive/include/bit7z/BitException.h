// Every failure of the archive kit; what() names what failed and for which
// file or entry.
#pragma once

#include "bit7z/Bit7zExport.h"

#include <stdexcept>
#include <string>

namespace bit7z {

// Exported so that callers in other libraries can catch it by type.
class BIT7Z_API BitException : public std::runtime_error {
public:
    explicit BitException(const std::string& what);
};

}  // namespace bit7z
