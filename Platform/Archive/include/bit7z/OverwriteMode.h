// What extraction does with a file that already exists in the target folder.
#pragma once

namespace bit7z {

enum class OverwriteMode {
    None,       // an existing file makes extraction fail (before it is touched)
    Overwrite,  // an existing file is deleted and written anew
    Skip        // existing files are kept
};

}  // namespace bit7z
