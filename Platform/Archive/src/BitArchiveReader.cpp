#include "bit7z/BitArchiveReader.h"

#include "EntryPath.h"
#include "Utf8Locale.h"
#include "ZipDirectory.h"
#include "bit7z/BitException.h"
#include "bit7z/PackageFileMode.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace bit7z {

namespace {

namespace fs = std::filesystem;

// Read buffer for the archive file; entries are streamed in blocks of about
// this size, never held whole in memory.
constexpr size_t kReadBlock = 1 << 16;

struct Entry {
    std::string stored;              // the name as stored (what the file callback gets)
    std::vector<std::string> parts;  // its path parts below the output folder
    std::string path;                // parts joined with "/": what is written
    unsigned type = 0;               // AE_IFREG, AE_IFDIR or AE_IFLNK
    bool hardlink = false;
    std::string linkTarget;          // symlink target as stored, or the hard link's joined path
    std::vector<std::string> linkParts;  // the hard link target's parts
    uint64_t size = 0;
    bool sizeKnown = false;          // the header gives the unpacked size
    bool unixMode = true;            // the mode below came from a Unix system
    unsigned perm = 0;               // the permission bits libarchive gives
    uint32_t Attributes() const {
        uint32_t attributes = type == AE_IFDIR ? BitArchiveItemInfo::kDirectory : BitArchiveItemInfo::kArchive;
        if (unixMode) attributes |= PackageFileMode::kUnixExtension | ((static_cast<uint32_t>(perm) & 07777) << 16);
        return attributes;
    }
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string ErrorOf(archive* a, const char* fallback) {
    const char* e = archive_error_string(a);
    return e && *e ? std::string(e) : std::string(fallback);
}

const char* FormatName(BitFormat format) { return format == BitFormat::Zip ? "zip" : "7z"; }

// The system's error behind a failure, for BitException::code().
std::error_code SystemError(int error) { return std::error_code(error, std::generic_category()); }

// What libarchive says of its last failure: the system's error when one lies
// behind it (a read or write of the disk failed), none when the archive's
// content is at fault.
std::error_code SystemErrorOf(archive* a) {
    // libarchive's own codes for a damaged or unreadable format, and for a
    // misuse (its private ARCHIVE_ERRNO_FILE_FORMAT and _PROGRAMMER on this
    // platform); the other positive codes are the system's.
    constexpr int kFileFormat = EILSEQ, kProgrammer = EINVAL;
    const int error = archive_errno(a);
    if (error <= 0 || error == kFileFormat || error == kProgrammer) return {};
    return SystemError(error);
}

struct ReadHandle {
    archive* a = nullptr;
    ~ReadHandle() {
        if (a) archive_read_free(a);
    }
};

struct WriteHandle {
    archive* a = nullptr;
    ~WriteHandle() {
        if (a) archive_write_free(a);
    }
};

// Reading an entry header converts its time through mktime(), whose time-zone
// state glibc guards with a lock of its own that the thread sanitizer cannot
// see. Headers are small: reading them one reader at a time costs nothing and
// keeps sanitizer runs of concurrent readers meaningful.
int NextHeader(archive* a, archive_entry** e) {
    static std::mutex headerLock;
    std::lock_guard<std::mutex> lock(headerLock);
    return archive_read_next_header(a, e);
}

void OpenArchive(ReadHandle& h, const std::string& path, BitFormat format, const std::string& password) {
    h.a = archive_read_new();
    if (!h.a) throw BitException("cannot open archive " + Quote(path) + ": out of memory");
    // Only the asked-for format: a 7z handed over as zip must fail. The zip
    // reader is the seekable one, which trusts the central directory's sizes.
    if (format == BitFormat::Zip) {
        archive_read_support_format_zip_seekable(h.a);
    } else {
        archive_read_support_format_7zip(h.a);
    }
    if (!password.empty()) archive_read_add_passphrase(h.a, password.c_str());
    if (archive_read_open_filename(h.a, path.c_str(), kReadBlock) != ARCHIVE_OK) {
        throw BitException("cannot open archive " + Quote(path) + " as " + FormatName(format) + ": " +
                               ErrorOf(h.a, "not readable"),
                           SystemErrorOf(h.a));
    }
}

Entry Describe(archive_entry* e, const std::string& archivePath) {
    Entry en;
    const char* name = archive_entry_pathname(e);
    if (!name) throw BitException("entry with an unreadable name in " + Quote(archivePath));
    en.stored = name;
    auto unsafe = [&](const std::string& why) {
        return BitException("unsafe entry " + Quote(en.stored) + " in " + Quote(archivePath) + ": " + why);
    };
    std::string why = detail::SplitEntryName(en.stored, en.parts);
    if (!why.empty()) throw unsafe(why);
    en.path = detail::JoinParts(en.parts, en.parts.size());
    en.type = archive_entry_filetype(e);
    if (const char* hard = archive_entry_hardlink(e)) {
        en.hardlink = true;
        why = detail::SplitEntryName(hard, en.linkParts);
        if (!why.empty()) throw unsafe("hard link target: " + why);
        en.linkTarget = detail::JoinParts(en.linkParts, en.linkParts.size());
        en.type = AE_IFREG;
    } else if (en.type == AE_IFLNK) {
        const char* target = archive_entry_symlink(e);
        en.linkTarget = target ? target : "";
        // Checked with "\" as a separator, so written that way too: the link
        // then points where the check looked.
        std::replace(en.linkTarget.begin(), en.linkTarget.end(), '\\', '/');
    } else if (en.type != AE_IFREG && en.type != AE_IFDIR) {
        // Devices, FIFOs and sockets have no place in a game package.
        throw unsafe("unsupported entry type");
    }
    en.sizeKnown = archive_entry_size_is_set(e) != 0;
    if (en.type == AE_IFREG && en.sizeKnown && archive_entry_size(e) > 0) {
        en.size = static_cast<uint64_t>(archive_entry_size(e));
    }
    en.perm = archive_entry_perm(e) & 07777;
    return en;
}

// Between the extraction thread and the caller's thread: callbacks run on the
// caller's thread, in order (a file's name before the counts that include its
// bytes). The worker never waits for a callback to be run: names are queued,
// and a count posted while the previous count still waits in the queue
// replaces it (the caller gets fewer, later counts when it falls behind, and
// always the last one). The caller is woken per batch, not per event. The
// worker waits only when the caller lags too far behind: kMaxQueued events,
// or kMaxLagBytes of data beyond the last count the caller has run; that
// bounds both the queue's memory and how far a stop can trail.
class CallbackBridge {
public:
    // Worker side.
    void PostFile(std::string name) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForRoom(lock);
        queue_.push_back(Event{Event::File, std::move(name), 0});
        WakeCallerIfDue();
    }
    void PostProgress(uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_ = bytes;
        if (!queue_.empty() && queue_.back().kind == Event::Progress) {
            queue_.back().bytes = bytes;  // not yet seen: the newer count replaces it
        } else {
            queue_.push_back(Event{Event::Progress, {}, bytes});
        }
        WakeCallerIfDue();
        WaitForRoom(lock);
    }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Caller side, when it leaves without serving to the end: the worker must
    // never wait for it again, and stops at its next check.
    void Abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        cancelled_.store(true, std::memory_order_release);
        workerCv_.notify_all();
    }
    void Finish(std::string error, std::error_code code) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::move(error);
        code_ = code;
        done_ = true;
        if (callerWaiting_) callerCv_.notify_one();
    }

    // Caller side: runs the callbacks until the worker finishes; returns its error.
    std::string Serve(const ProgressCallback& progress, const FileCallback& file) {
        std::vector<Event> batch;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Woken by a full batch, a worker waiting for room, or the end;
            // the clock brings the rest, so a slow archive still reports.
            callerWaiting_ = true;
            while (!done_ && !workerWaiting_ && queue_.size() < kWakeBatch) {
                if (callerCv_.wait_for(lock, kCallerTick) == std::cv_status::timeout && !queue_.empty()) break;
            }
            callerWaiting_ = false;
            if (queue_.empty() && done_) return error_;
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
            queue_.clear();
            lock.unlock();
            uint64_t seen = 0;
            bool sawCount = false;
            for (Event& event : batch) {
                if (Cancelled()) break;  // nothing more is reported after a stop
                bool goOn = true;
                try {
                    if (event.kind == Event::File) {
                        if (file) file(std::move(event.name));
                    } else {
                        seen = event.bytes;
                        sawCount = true;
                        if (progress) goOn = progress(event.bytes);
                    }
                } catch (const std::exception& ex) {
                    goOn = false;
                    failure_ = ex.what();
                } catch (...) {
                    goOn = false;
                    failure_ = "unknown exception";
                }
                if (!goOn) cancelled_.store(true, std::memory_order_release);
            }
            batch.clear();
            lock.lock();
            if (sawCount) handledBytes_ = seen;
            if (workerWaiting_) workerCv_.notify_one();
        }
    }
    // Caller side, after Serve: why the caller stopped, empty for a plain "false".
    const std::string& Failure() const { return failure_; }
    // Caller side, after Serve: the worker's BitException::code().
    std::error_code Code() const { return code_; }

private:
    struct Event {
        enum Kind { File, Progress } kind;
        std::string name;
        uint64_t bytes;
    };
    static constexpr size_t kMaxQueued = 4096;
    static constexpr uint64_t kMaxLagBytes = 8u << 20;
    static constexpr size_t kWakeBatch = 256;
    static constexpr std::chrono::milliseconds kCallerTick{10};

    bool Lagging() const { return queue_.size() >= kMaxQueued || posted_ - handledBytes_ > kMaxLagBytes; }

    void WaitForRoom(std::unique_lock<std::mutex>& lock) {
        if (!Lagging() || abandoned_) return;
        workerWaiting_ = true;
        if (callerWaiting_) callerCv_.notify_one();
        workerCv_.wait(lock, [&] { return !Lagging() || abandoned_ || Cancelled(); });
        workerWaiting_ = false;
    }
    void WakeCallerIfDue() {
        if (callerWaiting_ && queue_.size() >= kWakeBatch) callerCv_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable callerCv_;
    std::condition_variable workerCv_;
    std::deque<Event> queue_;
    uint64_t posted_ = 0;        // the latest count the worker posted
    uint64_t handledBytes_ = 0;  // the latest count the caller has run
    bool callerWaiting_ = false;
    bool workerWaiting_ = false;
    bool abandoned_ = false;
    bool done_ = false;
    std::string error_;
    std::error_code code_;
    std::atomic<bool> cancelled_{false};
    std::string failure_;  // touched by the caller's thread only
};

struct ExtractJob {
    std::string archivePath;
    BitFormat format;
    std::string password;
    const std::vector<Entry>* entries;
    const std::map<std::string, std::string>* symlinks;  // links of the archive: path -> target
    uint64_t total;
    std::string root;
    OverwriteMode mode;
    bool reportFiles;
    bool reportProgress;
    CallbackBridge* bridge;
};

enum class Disposition { Write, Skip };

int LstatMode(const std::string& path, mode_t& mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    mode = st.st_mode;
    return 0;
}

// Our own look at the disk before each entry, on top of libarchive's secure
// flags: a link already inside the output folder (say "game/data -> /etc")
// must never be followed, and the overwrite mode decides about what exists.
// A new link is resolved by the kernel through whatever is on disk, not by
// name: a link an earlier package left ("a/b/here -> .") moves where a ".."
// lands, and one pointing elsewhere ("data -> /etc") carries the target away.
// So the target is walked part by part from the link's folder, and any link on
// disk on the way refuses it. Links of this archive were judged when it was
// opened: where one is (or will be) in place, its own target is followed.
template <typename Fail>
void CheckLinkTargetOnDisk(const ExtractJob& job, const Entry& en, const std::set<std::string>& written,
                           const Fail& fail) {
    constexpr int kMaxHops = 40;  // as the kernel's limit for links in a path
    std::vector<std::string> at(en.parts.begin(), en.parts.end() - 1);
    std::deque<std::string> todo;
    std::vector<std::string> split;
    auto queueFront = [&](const std::string& target) {
        split.clear();
        size_t from = 0;
        for (size_t slash; (slash = target.find('/', from)) != std::string::npos; from = slash + 1) {
            split.push_back(target.substr(from, slash - from));
        }
        split.push_back(target.substr(from));
        todo.insert(todo.begin(), split.begin(), split.end());
    };
    queueFront(en.linkTarget);
    int hops = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.empty()) throw fail("the link's target climbs above the folder (" + en.linkTarget + ")");
            at.pop_back();
            continue;
        }
        at.push_back(part);
        const std::string joined = detail::JoinParts(at, at.size());
        const std::string onDisk = job.root + "/" + joined;
        mode_t mode = 0;
        const int err = LstatMode(onDisk, mode);
        if (err && err != ENOENT && err != ENOTDIR) {
            throw fail("cannot inspect " + Quote(onDisk) + ": " + std::strerror(err));
        }
        const auto own = job.symlinks->find(joined);
        // The archive's link is what ends up there: written already, nothing
        // in its way, or whatever is there gets replaced by it (a real folder
        // is never replaced: then the folder on disk is what counts).
        const bool replaced = job.mode == OverwriteMode::Overwrite && !(err == 0 && S_ISDIR(mode));
        if (own != job.symlinks->end() && (written.count(joined) || err || replaced)) {
            if (++hops > kMaxHops) throw fail("too many links in the link's target (" + en.linkTarget + ")");
            at.pop_back();
            queueFront(own->second);
            continue;
        }
        if (!err && S_ISLNK(mode)) {
            throw fail("the link's target (" + en.linkTarget + ") passes through the symbolic link " + Quote(onDisk));
        }
    }
}

Disposition CheckOnDisk(const ExtractJob& job, const Entry& en, const std::set<std::string>& writtenLinks) {
    auto fail = [&](const std::string& why) {
        return BitException("cannot extract " + Quote(en.stored) + " to " + Quote(job.root) + ": " + why);
    };
    auto walkFolders = [&](const std::vector<std::string>& parts, size_t count) -> bool {
        std::string at = job.root;
        for (size_t i = 0; i < count; ++i) {
            at += "/" + parts[i];
            mode_t mode = 0;
            const int err = LstatMode(at, mode);
            if (err == ENOENT) return false;  // the rest gets created
            if (err) throw fail("cannot inspect " + Quote(at) + ": " + std::strerror(err));
            if (S_ISLNK(mode)) throw fail("the path passes through the symbolic link " + Quote(at));
            if (!S_ISDIR(mode)) throw fail(Quote(at) + " is not a folder");
        }
        return true;
    };
    if (en.hardlink) {
        // The link's target must be a plain file reached without links.
        if (!walkFolders(en.linkParts, en.linkParts.size() - 1)) throw fail("hard link target is missing");
        mode_t mode = 0;
        const std::string target = job.root + "/" + en.linkTarget;
        if (LstatMode(target, mode) != 0 || !S_ISREG(mode)) throw fail("hard link target is not a plain file");
    }
    if (en.type == AE_IFLNK) CheckLinkTargetOnDisk(job, en, writtenLinks, fail);
    if (!walkFolders(en.parts, en.parts.size() - 1)) return Disposition::Write;
    const std::string at = job.root + "/" + en.path;
    mode_t mode = 0;
    const int err = LstatMode(at, mode);
    if (err == ENOENT) return Disposition::Write;
    if (err) throw fail("cannot inspect " + Quote(at) + ": " + std::strerror(err));
    if (en.type == AE_IFDIR && S_ISDIR(mode)) return Disposition::Write;
    // One rule for a link already on the way, whether or not the package
    // stores its folders: what would go below it is refused, so is the folder.
    if (en.type == AE_IFDIR && S_ISLNK(mode)) throw fail("the folder is the symbolic link " + Quote(at));
    switch (job.mode) {
    case OverwriteMode::None:
        throw fail(Quote(at) + " already exists");
    case OverwriteMode::Skip:
        return Disposition::Skip;
    case OverwriteMode::Overwrite:
        if (S_ISDIR(mode)) throw fail(Quote(at) + " is a folder and cannot be replaced by a file");
        return Disposition::Write;  // libarchive unlinks it first (ARCHIVE_EXTRACT_UNLINK)
    }
    return Disposition::Write;
}

// Plain files are written by the extraction itself, through descriptors of
// their folders opened one part at a time without following links: a link on
// the way is refused by the kernel, whatever changes on disk meanwhile, and a
// file costs four system calls (create, write, times, close) where
// libarchive's path-by-path checks cost a dozen more. Folders, links and hard
// links still go through libarchive.
class FolderDescriptors {
public:
    explicit FolderDescriptors(const std::string& root) : root_(root) {
        rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd_ < 0) {
            throw BitException("cannot open the output folder " + Quote(root) + ": " + std::strerror(errno),
                               SystemError(errno));
        }
    }
    ~FolderDescriptors() {
        Forget();
        ::close(rootFd_);
    }
    FolderDescriptors(const FolderDescriptors&) = delete;
    FolderDescriptors& operator=(const FolderDescriptors&) = delete;

    // The folder made of the first `count` parts, created when missing.
    template <typename Fail>
    int Get(const std::vector<std::string>& parts, size_t count, const Fail& fail) {
        if (open_.size() > kMaxOpen) Forget();
        return Open(parts, count, fail);
    }

private:
    static constexpr size_t kMaxOpen = 256;

    template <typename Fail>
    int Open(const std::vector<std::string>& parts, size_t count, const Fail& fail) {
        if (count == 0) return rootFd_;
        const std::string key = detail::JoinParts(parts, count);
        const auto found = open_.find(key);
        if (found != open_.end()) return found->second;
        const int parent = Open(parts, count - 1, fail);
        const char* name = parts[count - 1].c_str();
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parent, name, kFlags);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
                throw fail("cannot create the folder " + Quote(root_ + "/" + key) + ": " + std::strerror(errno),
                           SystemError(errno));
            }
            fd = ::openat(parent, name, kFlags);
        }
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                throw fail("the path passes through the symbolic link " + Quote(root_ + "/" + key));
            }
            if (err == ENOTDIR || err == ELOOP) throw fail(Quote(root_ + "/" + key) + " is not a folder");
            throw fail("cannot open the folder " + Quote(root_ + "/" + key) + ": " + std::strerror(err),
                       SystemError(err));
        }
        open_.emplace(key, fd);
        return fd;
    }
    void Forget() {
        for (auto& [path, fd] : open_) ::close(fd);
        open_.clear();
    }

    std::string root_;
    int rootFd_ = -1;
    std::map<std::string, int> open_;
};

// Collects a file's data into large writes.
class FileWriter {
public:
    static constexpr size_t kBufferSize = 1 << 20;
    FileWriter() : buffer_(kBufferSize) {}

    // Starts a file; `fd` is the open file, owned by the caller.
    void Start(int fd) {
        fd_ = fd;
        used_ = 0;
        start_ = 0;
        end_ = 0;
    }
    // Data that belongs at `offset` of the file; false with errno on failure.
    bool Add(const void* data, size_t length, uint64_t offset) {
        if (offset != start_ + used_) {
            if (!Flush()) return false;
            start_ = offset;
        }
        if (used_ + length > buffer_.size()) {
            if (!Flush()) return false;
            if (length >= buffer_.size()) {  // large blocks go out as they are
                if (!WriteAll(static_cast<const char*>(data), length, offset)) return false;
                start_ = offset + length;
                end_ = std::max(end_, start_);
                return true;
            }
        }
        std::memcpy(buffer_.data() + used_, data, length);
        used_ += length;
        end_ = std::max(end_, start_ + used_);
        return true;
    }
    // Everything written; the file is `size` long (holes at the end included).
    bool Finish(uint64_t size) {
        if (!Flush()) return false;
        if (size > end_ && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
        return true;
    }

private:
    bool Flush() {
        if (used_ == 0) return true;
        if (!WriteAll(buffer_.data(), used_, start_)) return false;
        start_ += used_;
        used_ = 0;
        return true;
    }
    bool WriteAll(const char* data, size_t length, uint64_t offset) {
        while (length > 0) {
            const ssize_t n = ::pwrite(fd_, data, length, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    }

    std::vector<char> buffer_;
    int fd_ = -1;
    size_t used_ = 0;     // bytes in the buffer
    uint64_t start_ = 0;  // the file offset of the buffer's first byte
    uint64_t end_ = 0;    // the end of what was handed over so far
};

// Writes one plain file (not a hard link) with its data; false when the
// overwrite mode says to keep the file that is there (its data is then still
// to be skipped by the caller).
template <typename Report>
bool WritePlainFile(const ExtractJob& job, const Entry& en, archive_entry* e, archive* reader,
                    FolderDescriptors& folders, FileWriter& writer, const Report& report) {
    auto fail = [&](const std::string& why, std::error_code code = {}) {
        return BitException("cannot extract " + Quote(en.stored) + " to " + Quote(job.root) + ": " + why, code);
    };
    const int dir = folders.Get(en.parts, en.parts.size() - 1, fail);
    const char* name = en.parts.back().c_str();
    const std::string at = job.root + "/" + en.path;
    // The mode by the package rule (PackageFileMode.h); whether a new file
    // without a Unix mode is a program shows once its first bytes are in.
    // The umask cuts a new file's mode as usual.
    const uint32_t attributes = en.Attributes();
    std::optional<unsigned> replaced;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir, name, kCreate, PackageFileMode::ModeFor(attributes, replaced, false));
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            throw fail("cannot inspect " + Quote(at) + ": " + std::strerror(errno), SystemError(errno));
        }
        switch (job.mode) {
        case OverwriteMode::None:
            throw fail(Quote(at) + " already exists");
        case OverwriteMode::Skip:
            return false;
        case OverwriteMode::Overwrite:
            // A file or a link is replaced (the link itself, never its target).
            if (S_ISDIR(st.st_mode)) throw fail(Quote(at) + " is a folder and cannot be replaced by a file");
            if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) {
                throw fail("cannot replace " + Quote(at) + ": " + std::strerror(errno), SystemError(errno));
            }
            if (S_ISREG(st.st_mode)) replaced = st.st_mode & 07777;
            fd = ::openat(dir, name, kCreate, PackageFileMode::ModeFor(attributes, replaced, false));
            break;
        }
    }
    if (fd < 0) throw fail("cannot create " + Quote(at) + ": " + std::strerror(errno), SystemError(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    writer.Start(fd);
    char head[4] = {};
    size_t headLength = 0;
    // An empty file has nothing to read: some decoders (LZMA in zip) fail
    // when asked for data that is not there.
    const bool noData = en.sizeKnown && en.size == 0;
    while (!noData) {
        const void* buffer = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader, &buffer, &length, &offset);
        if (r == ARCHIVE_EOF) break;
        // A bad CRC comes as a mere warning at the entry's end: damaged data all the same.
        if (r != ARCHIVE_OK) {
            throw BitException("cannot unpack " + Quote(en.stored) + " from " + Quote(job.archivePath) + ": " +
                                   ErrorOf(reader, "damaged data"),
                               SystemErrorOf(reader));
        }
        if (length == 0) continue;
        if (offset < 0 || (en.sizeKnown && static_cast<uint64_t>(offset) + length > en.size)) {
            throw fail("more data than its header announced");
        }
        if (!writer.Add(buffer, length, static_cast<uint64_t>(offset))) {
            throw fail(std::string("write failed: ") + std::strerror(errno), SystemError(errno));
        }
        if (static_cast<uint64_t>(offset) < sizeof head) {
            const size_t start = static_cast<size_t>(offset);
            const size_t take = std::min(sizeof head - start, length);
            std::memcpy(head + start, buffer, take);
            headLength = std::max(headLength, start + take);
        }
        report(length);
    }
    if (!writer.Finish(en.sizeKnown ? en.size : 0)) {
        throw fail(std::string("write failed: ") + std::strerror(errno), SystemError(errno));
    }
    if (PackageFileMode::ModeFor(attributes, replaced, PackageFileMode::IsProgram(std::string_view(head, headLength))) !=
        PackageFileMode::ModeFor(attributes, replaced, false)) {
        // A program without a Unix mode: runnable where it may be read.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || ::fchmod(fd, PackageFileMode::Runnable(st.st_mode & 0777)) != 0) {
            throw fail(std::string("cannot make the program runnable: ") + std::strerror(errno), SystemError(errno));
        }
    }
    if (archive_entry_mtime_is_set(e)) {
        timespec times[2];
        times[1].tv_sec = archive_entry_mtime(e);
        times[1].tv_nsec = archive_entry_mtime_nsec(e);
        if (archive_entry_atime_is_set(e)) {
            times[0].tv_sec = archive_entry_atime(e);
            times[0].tv_nsec = archive_entry_atime_nsec(e);
        } else {
            times[0] = times[1];
        }
        ::futimens(fd, times);
    }
    closer.fd = -1;
    if (::close(fd) != 0) throw fail(std::string("write failed: ") + std::strerror(errno), SystemError(errno));
    return true;
}

void RunExtraction(const ExtractJob& job) {
    // libarchive writes relative to the working folder, and the secure flags
    // forbid absolute names; it also flips the umask while it starts. Both are
    // per process unless this thread gets its own file system context, which
    // keeps the caller's and every other thread's untouched.
    // Where a sandbox forbids that, names are written with the (canonical)
    // root in front instead: every name was already checked to stay below it,
    // and libarchive still refuses ".." and links on the way. The umask flip
    // then is visible to other threads for a moment (stated in the header).
    const bool ownFolder = ::unshare(CLONE_FS) == 0;
    detail::ScopedUtf8Locale utf8;
    if (ownFolder && ::chdir(job.root.c_str()) != 0) {
        throw BitException("cannot enter the output folder " + Quote(job.root) + ": " + std::strerror(errno),
                           SystemError(errno));
    }
    const std::string prefix = ownFolder ? std::string() : job.root + "/";
    ReadHandle reader;
    OpenArchive(reader, job.archivePath, job.format, job.password);
    WriteHandle writer;
    writer.a = archive_write_disk_new();
    if (!writer.a) throw BitException("cannot extract " + Quote(job.archivePath) + ": out of memory");
    // No ARCHIVE_EXTRACT_PERM / OWNER: no setuid bits, no owner changes, the
    // umask applies.
    int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
    if (ownFolder) flags |= ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    if (job.mode == OverwriteMode::Overwrite) flags |= ARCHIVE_EXTRACT_UNLINK;
    if (job.mode == OverwriteMode::Skip) flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
    archive_write_disk_set_options(writer.a, flags);

    const std::vector<Entry>& entries = *job.entries;
    FolderDescriptors folders(job.root);
    FileWriter fileWriter;
    uint64_t processed = 0;
    auto cancelled = [] { return BitException("extraction cancelled"); };
    auto report = [&](uint64_t bytes) {
        processed += bytes;
        if (job.bridge->Cancelled()) throw cancelled();
        if (job.reportProgress) job.bridge->PostProgress(std::min(processed, job.total));
    };
    auto changed = [&] {
        return BitException("cannot extract " + Quote(job.archivePath) + ": the archive changed since it was opened");
    };

    std::set<std::string> writtenLinks;  // links of the archive now in place
    size_t index = 0;
    archive_entry* e = nullptr;
    for (;;) {
        int r = NextHeader(reader.a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            throw BitException("cannot read " + Quote(job.archivePath) + ": " + ErrorOf(reader.a, "damaged archive"),
                               SystemErrorOf(reader.a));
        }
        if (index >= entries.size()) throw changed();
        const Entry& en = entries[index++];
        // Everything the checks at open relied on must be what is read now:
        // the file may have been replaced in between.
        const Entry now = Describe(e, job.archivePath);
        if (now.stored != en.stored || now.type != en.type || now.hardlink != en.hardlink ||
            now.linkTarget != en.linkTarget || now.size != en.size) {
            throw changed();
        }

        const bool plainFile = en.type == AE_IFREG && !en.hardlink;
        const Disposition disposition = plainFile ? Disposition::Write : CheckOnDisk(job, en, writtenLinks);
        if (job.reportFiles) job.bridge->PostFile(en.stored);
        if (job.bridge->Cancelled()) throw cancelled();
        if (disposition == Disposition::Skip || (plainFile && !WritePlainFile(job, en, e, reader.a, folders, fileWriter, report))) {
            archive_read_data_skip(reader.a);
            if (en.size) report(en.size);
            continue;
        }
        if (plainFile) continue;

        archive_entry_copy_pathname(e, (prefix + en.path).c_str());
        if (en.hardlink) archive_entry_copy_hardlink(e, (prefix + en.linkTarget).c_str());
        if (en.type == AE_IFLNK) archive_entry_copy_symlink(e, en.linkTarget.c_str());
        if (en.type == AE_IFDIR) {
            archive_entry_set_perm(e, 0755);
        } else if (en.type == AE_IFREG) {
            // A hard link: its target's file, by the package rule.
            archive_entry_set_perm(e, PackageFileMode::ModeFor(en.Attributes(), std::nullopt, false));
        }
        r = archive_write_header(writer.a, e);
        if (r < ARCHIVE_WARN) {
            throw BitException("cannot write " + Quote(en.stored) + " to " + Quote(job.root) + ": " +
                                   ErrorOf(writer.a, "write failed"),
                               SystemErrorOf(writer.a));
        }
        // An empty file has nothing to read: some decoders (LZMA in zip) fail
        // when asked for data that is not there.
        const bool noData = en.type != AE_IFREG || (en.sizeKnown && en.size == 0);
        for (;;) {
            if (noData) break;
            const void* buffer = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            r = archive_read_data_block(reader.a, &buffer, &length, &offset);
            if (r == ARCHIVE_EOF) break;
            // A bad CRC comes as a mere warning at the entry's end: damaged data all the same.
            if (r != ARCHIVE_OK) {
                throw BitException("cannot unpack " + Quote(en.stored) + " from " + Quote(job.archivePath) + ": " +
                                       ErrorOf(reader.a, "damaged data"),
                                   SystemErrorOf(reader.a));
            }
            if (length == 0) continue;
            // A warning here means more data than the header announced: the file was cut.
            if (archive_write_data_block(writer.a, buffer, length, offset) < ARCHIVE_OK) {
                throw BitException("cannot write " + Quote(en.stored) + " to " + Quote(job.root) + ": " +
                                       ErrorOf(writer.a, "write failed"),
                                   SystemErrorOf(writer.a));
            }
            report(length);
        }
        if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN) {
            throw BitException("cannot finish " + Quote(en.stored) + " in " + Quote(job.root) + ": " +
                                   ErrorOf(writer.a, "write failed"),
                               SystemErrorOf(writer.a));
        }
        if (en.type == AE_IFLNK) writtenLinks.insert(en.path);
    }
    if (index != entries.size()) throw changed();
    if (archive_write_close(writer.a) < ARCHIVE_WARN) {
        throw BitException("cannot finish extraction to " + Quote(job.root) + ": " + ErrorOf(writer.a, "write failed"),
                           SystemErrorOf(writer.a));
    }
}

}  // namespace

struct BitArchiveReader::Impl {
    std::string archivePath;  // absolute, so the extraction thread's own working folder does not matter
    BitFormat format = BitFormat::Zip;
    std::string password;
    std::vector<Entry> entries;
    std::map<std::string, std::string> symlinks;  // the archive's links: path -> target
    uint64_t total = 0;
    OverwriteMode mode = OverwriteMode::None;
    ProgressCallback progress;
    FileCallback file;
    TotalCallback totalCallback;
    bool emptyZip = false;  // nothing to read: libarchive would not even open it
};

BitArchiveReader::BitArchiveReader(const Bit7zLibrary& lib, const std::string& archivePath, BitFormat format,
                                   const std::string& password)
    : impl_(std::make_unique<Impl>()) {
    (void)lib;
    detail::ScopedUtf8Locale utf8;
    if (archivePath.empty()) throw BitException("cannot open archive: no path given");
    std::error_code ec;
    const fs::path path = fs::absolute(fs::path(archivePath), ec);
    if (ec) throw BitException("cannot open archive " + Quote(archivePath) + ": " + ec.message(), ec);
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        throw BitException("cannot open archive " + Quote(archivePath) + ": no such file",
                           ec ? ec : SystemError(ENOENT));
    }
    if (fs::is_directory(status)) {
        throw BitException("cannot open archive " + Quote(archivePath) + ": it is a folder", SystemError(EISDIR));
    }
    impl_->archivePath = path.string();
    impl_->format = format;
    impl_->password = password;

    if (format == BitFormat::Zip && detail::IsEmptyZip(impl_->archivePath)) {
        impl_->emptyZip = true;
        return;
    }
    ReadHandle reader;
    OpenArchive(reader, impl_->archivePath, format, password);
    // libarchive makes up a mode for entries made on Windows: which those are,
    // the zip's own directory tells.
    const std::set<std::string> withoutUnixModes =
        format == BitFormat::Zip ? detail::ZipEntriesWithoutUnixModes(impl_->archivePath) : std::set<std::string>();
    archive_entry* e = nullptr;
    int r = ARCHIVE_OK;
    while ((r = NextHeader(reader.a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        Entry en = Describe(e, archivePath);
        en.unixMode = !withoutUnixModes.count(en.stored);
        if (archive_entry_is_encrypted(e)) {
            if (password.empty()) {
                throw BitException(Quote(en.stored) + " in " + Quote(archivePath) + " is encrypted and no password was given");
            }
            // Only reading data proves the password.
            if (en.size) {
                const void* buffer = nullptr;
                size_t length = 0;
                la_int64_t offset = 0;
                if (archive_read_data_block(reader.a, &buffer, &length, &offset) < ARCHIVE_WARN) {
                    throw BitException("cannot decrypt " + Quote(en.stored) + " in " + Quote(archivePath) + ": " +
                                       ErrorOf(reader.a, "wrong password"));
                }
            }
        }
        if (impl_->entries.size() >= std::numeric_limits<uint32_t>::max()) {
            throw BitException("cannot open archive " + Quote(archivePath) + ": too many entries");
        }
        // A forged directory can claim sizes whose sum wraps around.
        if (en.size > std::numeric_limits<uint64_t>::max() - impl_->total) {
            throw BitException("cannot open archive " + Quote(archivePath) + ": the unpacked sizes add up to more than " +
                               "can be counted");
        }
        impl_->total += en.size;
        impl_->entries.push_back(std::move(en));
    }
    if (r != ARCHIVE_EOF) {
        throw BitException("cannot read archive " + Quote(archivePath) + ": " + ErrorOf(reader.a, "damaged archive"),
                           SystemErrorOf(reader.a));
    }

    // Links are judged once every entry is known: a name climbing back out of
    // another link only shows against the whole list.
    std::set<std::string> symlinks;
    for (const Entry& en : impl_->entries) {
        if (en.type == AE_IFLNK) {
            symlinks.insert(en.path);
            impl_->symlinks[en.path] = en.linkTarget;
        }
    }
    for (const Entry& en : impl_->entries) {
        auto unsafe = [&](const std::string& why) {
            return BitException("unsafe entry " + Quote(en.stored) + " in " + Quote(archivePath) + ": " + why);
        };
        if (detail::PassesThroughLink(en.parts, en.parts.size() - 1, symlinks)) {
            throw unsafe("it would be written through a link of the archive");
        }
        if (en.type == AE_IFLNK) {
            const std::string why = detail::CheckSymlinkTarget(en.parts, en.linkTarget, symlinks);
            if (!why.empty()) throw unsafe(why + " (" + en.linkTarget + ")");
        }
        if (en.hardlink && detail::PassesThroughLink(en.linkParts, en.linkParts.size(), symlinks)) {
            throw unsafe("hard link to or through a link of the archive");
        }
    }
}

BitArchiveReader::~BitArchiveReader() = default;

uint64_t BitArchiveReader::size() const { return impl_->total; }

uint32_t BitArchiveReader::itemsCount() const { return static_cast<uint32_t>(impl_->entries.size()); }

std::vector<BitArchiveItemInfo> BitArchiveReader::items() const {
    std::vector<BitArchiveItemInfo> out;
    out.reserve(impl_->entries.size());
    for (const Entry& en : impl_->entries) {
        out.emplace_back(en.path, en.type == AE_IFDIR, en.Attributes(), en.type == AE_IFLNK ? en.linkTarget : std::string());
    }
    return out;
}

void BitArchiveReader::setOverwriteMode(OverwriteMode mode) { impl_->mode = mode; }

void BitArchiveReader::setProgressCallback(ProgressCallback cb) { impl_->progress = std::move(cb); }

void BitArchiveReader::setFileCallback(FileCallback cb) { impl_->file = std::move(cb); }

void BitArchiveReader::setTotalCallback(TotalCallback cb) { impl_->totalCallback = std::move(cb); }

void BitArchiveReader::extractTo(const std::string& outFolder) {
    if (outFolder.empty()) throw BitException("cannot extract " + Quote(impl_->archivePath) + ": no output folder given");
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(outFolder), ec);
    if (!ec) fs::create_directories(root, ec);
    // Canonical, so libarchive's check for links on the way never trips over
    // links above the folder the caller chose.
    if (!ec) root = fs::canonical(root, ec);
    if (ec || !fs::is_directory(root)) {
        throw BitException("cannot create the output folder " + Quote(outFolder) +
                               (ec ? ": " + ec.message() : std::string(": not a folder")),
                           ec ? ec : SystemError(ENOTDIR));
    }
    if (impl_->totalCallback) {
        // A failing callback is reported like the other two.
        try {
            impl_->totalCallback(impl_->total);
        } catch (const std::exception& ex) {
            throw BitException(std::string("extraction cancelled: a callback failed: ") + ex.what());
        } catch (...) {
            throw BitException("extraction cancelled: a callback failed: unknown exception");
        }
    }
    if (impl_->emptyZip) return;

    CallbackBridge bridge;
    ExtractJob job{impl_->archivePath, impl_->format, impl_->password, &impl_->entries, &impl_->symlinks, impl_->total,
                   root.string(), impl_->mode, static_cast<bool>(impl_->file),
                   static_cast<bool>(impl_->progress), &bridge};
    while (job.root.size() > 1 && job.root.back() == '/') job.root.pop_back();
    std::thread worker;
    // Whatever leaves this scope, the worker is released and joined first
    // (a joinable std::thread would end the process).
    struct JoinGuard {
        std::thread& worker;
        CallbackBridge& bridge;
        ~JoinGuard() {
            if (!worker.joinable()) return;
            bridge.Abandon();
            worker.join();
        }
    } guard{worker, bridge};
    try {
        worker = std::thread([&job, &bridge] {
            std::string error;
            std::error_code code;
            try {
                RunExtraction(job);
            } catch (const BitException& ex) {
                error = ex.what();
                code = ex.code();
                if (error.empty()) error = "extraction failed";
            } catch (const std::exception& ex) {
                error = ex.what();
                if (error.empty()) error = "extraction failed";
            } catch (...) {
                error = "extraction failed";
            }
            bridge.Finish(std::move(error), code);
        });
    } catch (const std::system_error& ex) {
        throw BitException("cannot start extracting " + Quote(impl_->archivePath) + ": " + ex.what(), ex.code());
    }
    const std::string error = bridge.Serve(impl_->progress, impl_->file);
    worker.join();  // done: Serve returns only after the worker's Finish
    if (bridge.Cancelled()) {
        throw BitException(bridge.Failure().empty() ? std::string("extraction cancelled")
                                                    : "extraction cancelled: a callback failed: " + bridge.Failure());
    }
    if (!error.empty()) throw BitException(error, bridge.Code());
}

}  // namespace bit7z
