// Temporary folders of a benchmark's run: made under /tmp, and removed
// however the scope that holds them ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// "/tmp/<name>-XXXXXX" made afresh; empty when it could not be made.
inline std::string MakeBenchFolder(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes `path` and what it holds at the end of the scope.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
