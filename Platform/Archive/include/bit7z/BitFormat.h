// The archive formats the kit reads.
#pragma once

namespace bit7z {

enum class BitFormat { Zip, SevenZip };

}  // namespace bit7z
