#include "bit7z/BitException.h"

namespace bit7z {

BitException::BitException(const std::string& what) : std::runtime_error(what) {}

}  // namespace bit7z
