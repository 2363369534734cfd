/*
 * Decides which permission bits an unpacked file gets and sets them. Apply takes the mode from the
 * archive's attributes, else from the replaced file, else from the first bytes of the content, and
 * adds execute bits on request. Since the content may decide, the file has to be written before
 * Apply is called.
 */
#include "bit7z/PackageFileMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bit7z {

// Only the owner's execute bit of a stored mode counts: 0700 becomes 0755 and 0600 becomes 0644. A
// replaced file's mode is kept, minus its setuid, setgid and sticky bits.
unsigned PackageFileMode::ModeFor(uint32_t attributes, std::optional<unsigned> replaced, bool program) {
    if (attributes & kUnixExtension) return ((attributes >> 16) & S_IXUSR) ? 0755 : 0644;
    if (replaced) return *replaced & 0777;
    return program ? 0755 : 0644;
}

// Adds execute only where read is granted, besides the owner: 0640 becomes 0750, 0644 becomes
// 0755.
unsigned PackageFileMode::Runnable(unsigned mode) {
    mode |= S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    return mode;
}

bool PackageFileMode::IsRunnable(unsigned mode) { return (mode & S_IXUSR) != 0; }

std::optional<unsigned> PackageFileMode::FileMode(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_mode & 07777;
}

bool PackageFileMode::IsProgram(std::string_view head) {
    // The literal is split because "E" would otherwise be read as another hex digit of the escape.
    return head.substr(0, 4) == std::string_view("\x7f" "ELF", 4) || head.substr(0, 2) == "#!";
}

bool PackageFileMode::IsProgramFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t got = 0;
    while ((got = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return got > 0 && IsProgram(std::string_view(head, static_cast<size_t>(got)));
}

namespace {

// Sets the mode of a plain file, never through a link.
bool SetMode(const std::string& path, unsigned mode, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = path + " cannot be inspected: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + " is not a plain file";
        return false;
    }
    // Compares the special bits too, so 04755 is still changed when 0755 is wanted.
    if ((st.st_mode & 07777) == mode) return true;
    if (::chmod(path.c_str(), mode) != 0) {
        why = path + " cannot change its mode: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool PackageFileMode::Apply(const std::string& path, uint32_t attributes, std::optional<unsigned> replaced,
                            bool mustRun, std::string& why) {
    unsigned mode = ModeFor(attributes, replaced, IsProgramFile(path));
    if (mustRun) mode = Runnable(mode);
    return SetMode(path, mode, why);
}

bool PackageFileMode::MakeRunnable(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = path + " cannot be inspected: " + std::strerror(errno);
        return false;
    }
    return SetMode(path, Runnable(st.st_mode & 07777), why);
}

}  // namespace bit7z
