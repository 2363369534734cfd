/*
 * Stores the error code beside the text kept by std::runtime_error.
 */
#include "bit7z/BitException.h"

namespace bit7z {

BitException::BitException(const std::string& what, std::error_code code)
    : std::runtime_error(what), code_(code) {}

}  // namespace bit7z
