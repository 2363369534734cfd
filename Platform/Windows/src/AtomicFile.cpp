#include "AtomicFile.h"

#include "WinBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jov::platform {

bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, int& error) {
    std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(GetCurrentThreadId());
    // The temporary name is predictable: whatever lies there (a leftover, or
    // a link planted to make this write land elsewhere) goes first, and the
    // file is only ever made new.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    errno = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    error = done == content.size() ? 0 : (errno ? errno : EIO);
    // The mode asked for, not what the umask left of it.
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error == 0;
}

}  // namespace jov::platform
