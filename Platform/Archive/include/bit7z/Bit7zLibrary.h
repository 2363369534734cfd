// "Loading the library". libarchive is linked in, so nothing is loaded: the
// object checks that the zip and 7z readers are there and keeps the name the
// caller asked for ("7z.dll" is what callers pass).
#pragma once

#include "bit7z/Bit7zExport.h"

#include <string>

namespace bit7z {

class BIT7Z_API Bit7zLibrary {
public:
    // Throws BitException for an empty name or a libarchive without zip/7z.
    explicit Bit7zLibrary(const std::string& libraryName = "7z.dll");
    const std::string& name() const;

private:
    std::string libraryName_;
};

}  // namespace bit7z
