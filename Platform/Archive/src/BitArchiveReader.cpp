#include "bit7z/BitArchiveReader.h"

#include "EntryPath.h"
#include "Utf8Locale.h"
#include "ZipDirectory.h"
#include "ZipEntryReader.h"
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
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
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
    bool mtimeSet = false;
    bool atimeSet = false;
    timespec mtime{};
    timespec atime{};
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
    en.mtimeSet = archive_entry_mtime_is_set(e) != 0;
    if (en.mtimeSet) en.mtime = timespec{archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
    en.atimeSet = archive_entry_atime_is_set(e) != 0;
    if (en.atimeSet) en.atime = timespec{archive_entry_atime(e), archive_entry_atime_nsec(e)};
    return en;
}

// Between the threads that unpack and the caller's thread: callbacks run on
// the caller's thread, in the archive's order (an entry's name, then the
// counts that include its bytes, then the next entry's name), however many
// threads unpack and in whatever order they finish: an entry's counts are
// held back until the entries before it are done. The unpacking never waits
// for a callback to be run: names are queued, and a count posted while the
// previous count still waits in the queue replaces it (the caller gets fewer,
// later counts when it falls behind, and always the last one). The caller is
// woken per batch, not per event. The unpacking waits only when the caller
// lags too far behind: kMaxQueued events, or kLagBytesPerUnpacker of data for
// each thread that unpacks beyond the last count the caller has run; that
// bounds both the queue's memory and how far a stop can trail. The entry
// whose counts are being reported is never held up by the entries after it.
class CallbackBridge {
public:
    static constexpr uint64_t kLagBytesPerUnpacker = 8u << 20;

    CallbackBridge(uint64_t total, bool reportFiles, bool reportProgress)
        : total_(total), reportFiles_(reportFiles), reportProgress_(reportProgress) {}

    // How many threads unpack; set before anything is posted.
    void SetUnpackers(unsigned count) {
        std::lock_guard<std::mutex> lock(mutex_);
        maxLagBytes_ = kLagBytesPerUnpacker * std::max(1u, count);
    }
    // The data the unpacking may run ahead of the last count the caller has run.
    uint64_t MaxLagBytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxLagBytes_;
    }

    // Unpacking side. The next entries of the archive (each once, in order)
    // are begun, with these names (they must stay until the extraction
    // ends); returns the first one's number for the calls below, the others
    // follow it.
    uint64_t Begin(const std::vector<const std::string*>& names) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForRoom(lock, false);
        const uint64_t first = firstPending_ + pending_.size();
        for (const std::string* name : names) pending_.push_back(Pending{name});
        Emit();
        return first;
    }
    uint64_t Begin(const std::string& name) { return Begin(std::vector<const std::string*>{&name}); }
    // `bytes` more of entry `number` are written.
    void Add(uint64_t number, uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        written_ += bytes;
        pending_[number - firstPending_].done += bytes;
        if (number == firstPending_) Emit();
        WaitForRoom(lock, number == firstPending_);
    }
    // Entry `number` is done, with `bytes` more written.
    void End(uint64_t number, uint64_t bytes = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        Ended(number, bytes);
        if (number == firstPending_) Emit();
    }
    // Each entry of `done` (number, bytes more written) is done.
    void End(const std::vector<std::pair<uint64_t, uint64_t>>& done) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool first = false;
        for (const auto& [number, bytes] : done) {
            Ended(number, bytes);
            first = first || number == firstPending_;
        }
        if (first) Emit();
    }
    // Waits until the caller has run a count of at least `bytes`; false when
    // the extraction stops first.
    bool WaitUntilHandled(uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] { return handledBytes_ >= bytes || abandoned_ || halted_ || Cancelled(); };
        if (!ready()) {
            ++waiting_;
            if (callerWaiting_ && !queue_.empty()) callerCv_.notify_one();
            workerCv_.wait(lock, ready);
            --waiting_;
        }
        return !abandoned_ && !halted_ && !Cancelled();
    }
    // The unpacking failed: none of its threads waits for the caller any more.
    void Halt() {
        std::lock_guard<std::mutex> lock(mutex_);
        halted_ = true;
        workerCv_.notify_all();
    }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Caller side, when it leaves without serving to the end: the unpacking
    // must never wait for it again, and stops at its next check.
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

    // Caller side: runs the callbacks until the unpacking finishes; returns its error.
    std::string Serve(const ProgressCallback& progress, const FileCallback& file) {
        std::vector<Event> batch;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Woken by a full batch, an unpacking thread waiting for the
            // caller, or the end; the clock brings the rest, so a slow
            // archive still reports.
            callerWaiting_ = true;
            while (!done_ && !(waiting_ > 0 && !queue_.empty()) && queue_.size() < kWakeBatch) {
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
                        if (progress) goOn = progress(std::min(event.bytes, total_));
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
            if (waiting_ > 0) workerCv_.notify_all();
        }
    }
    // Caller side, after Serve: why the caller stopped, empty for a plain "false".
    const std::string& Failure() const { return failure_; }
    // Caller side, after Serve: the unpacking's BitException::code().
    std::error_code Code() const { return code_; }

private:
    struct Event {
        enum Kind { File, Progress } kind;
        std::string name;
        uint64_t bytes;  // all entries' bytes up to this count (not cut at the total)
    };
    // An entry begun whose counts are not all reported yet.
    struct Pending {
        const std::string* name;
        bool named = false;   // its name is queued
        uint64_t done = 0;    // bytes written
        uint64_t shown = 0;   // of them, queued as counts
        bool ended = false;
    };
    static constexpr size_t kMaxQueued = 4096;
    static constexpr size_t kWakeBatch = 256;
    static constexpr std::chrono::milliseconds kCallerTick{10};

    void Ended(uint64_t number, uint64_t bytes) {
        written_ += bytes;
        Pending& entry = pending_[number - firstPending_];
        entry.done += bytes;
        entry.ended = true;
    }

    // Queues what the entries allow, in order: the first pending entry's
    // name and count, and when it is done, the next one's.
    void Emit() {
        const size_t before = queue_.size();
        while (!pending_.empty()) {
            Pending& first = pending_.front();
            if (!first.named) {
                first.named = true;
                if (reportFiles_) queue_.push_back(Event{Event::File, *first.name, 0});
            }
            if (first.done > first.shown) {
                first.shown = first.done;
                emitted_ = base_ + first.done;
                if (reportProgress_) {
                    if (!queue_.empty() && queue_.back().kind == Event::Progress) {
                        queue_.back().bytes = emitted_;  // not yet seen: the newer count replaces it
                    } else {
                        queue_.push_back(Event{Event::Progress, {}, emitted_});
                    }
                }
            }
            if (!first.ended) break;
            base_ += first.done;
            pending_.pop_front();
            ++firstPending_;
        }
        if (callerWaiting_ && queue_.size() != before && (queue_.size() >= kWakeBatch || waiting_ > 0)) {
            callerCv_.notify_one();
        }
    }

    // The entry being reported waits only while the caller has counts of it
    // still to run; the others also while the data written runs too far ahead.
    bool Lagging(bool reported) const {
        if (queue_.size() >= kMaxQueued) return true;
        if (!reportProgress_ || written_ - handledBytes_ <= maxLagBytes_) return false;
        return !reported || emitted_ > handledBytes_;
    }

    void WaitForRoom(std::unique_lock<std::mutex>& lock, bool reported) {
        if (!Lagging(reported) || abandoned_ || halted_) return;
        ++waiting_;
        if (callerWaiting_) callerCv_.notify_one();
        workerCv_.wait(lock, [&] { return !Lagging(reported) || abandoned_ || halted_ || Cancelled(); });
        --waiting_;
    }

    const uint64_t total_;
    const bool reportFiles_;
    const bool reportProgress_;
    mutable std::mutex mutex_;
    std::condition_variable callerCv_;
    std::condition_variable workerCv_;
    std::deque<Event> queue_;
    std::deque<Pending> pending_;
    uint64_t firstPending_ = 0;  // the number of pending_.front()
    uint64_t base_ = 0;          // the bytes of the entries before it
    uint64_t maxLagBytes_ = kLagBytesPerUnpacker;
    uint64_t written_ = 0;       // bytes written so far, by every thread
    uint64_t emitted_ = 0;       // the latest count queued
    uint64_t handledBytes_ = 0;  // the latest count the caller has run
    bool callerWaiting_ = false;
    int waiting_ = 0;            // unpacking threads waiting for the caller
    bool abandoned_ = false;
    bool halted_ = false;
    bool done_ = false;
    std::string error_;
    std::error_code code_;
    std::atomic<bool> cancelled_{false};
    std::string failure_;  // touched by the caller's thread only
};

// libarchive sets the umask to 0 for a moment in every header it writes.
// Threads of the kit that create files and folders meanwhile wait for it to
// be done, or their modes would escape the umask.
class UmaskGate {
public:
    std::shared_lock<std::shared_mutex> Creating() { return std::shared_lock<std::shared_mutex>(mutex_); }
    std::unique_lock<std::shared_mutex> WritingHeader() { return std::unique_lock<std::shared_mutex>(mutex_); }

private:
    std::shared_mutex mutex_;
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
    unsigned cores;            // cores the extraction may use
    UmaskGate* gate = nullptr;  // when other threads create files meanwhile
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
    // At most about `maxOpen` folders are kept open at once.
    FolderDescriptors(const std::string& root, size_t maxOpen, UmaskGate* gate)
        : root_(root), maxOpen_(maxOpen), gate_(gate) {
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
        if (open_.size() > maxOpen_) Forget();
        return Open(parts, count, fail);
    }

private:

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
            std::optional<std::shared_lock<std::shared_mutex>> creating;
            if (gate_) creating.emplace(gate_->Creating());
            if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
                throw fail("cannot create the folder " + Quote(root_ + "/" + key) + ": " + std::strerror(errno),
                           SystemError(errno));
            }
            creating.reset();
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
    size_t maxOpen_;
    UmaskGate* gate_;
    int rootFd_ = -1;
    std::map<std::string, int> open_;
};

// Collects a file's data into large writes; blocks at least as large as its
// buffer go out as they come (with no buffer, every block does).
class FileWriter {
public:
    explicit FileWriter(size_t bufferSize) : buffer_(bufferSize) {}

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

// Writes one plain file (not a hard link) with its data, which `next` hands
// over block by block (false at its end); false when the overwrite mode says
// to keep the file that is there (its data is then still to be skipped by
// the caller).
template <typename Source, typename Report>
bool WritePlainFile(const ExtractJob& job, const Entry& en, FolderDescriptors& folders, FileWriter& writer,
                    const Source& next, const Report& report) {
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
    auto create = [&] {
        std::optional<std::shared_lock<std::shared_mutex>> creating;
        if (job.gate) creating.emplace(job.gate->Creating());
        return ::openat(dir, name, kCreate, PackageFileMode::ModeFor(attributes, replaced, false));
    };
    int fd = create();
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
            fd = create();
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
    const void* buffer = nullptr;
    size_t length = 0;
    uint64_t offset = 0;
    while (!noData && next(buffer, length, offset)) {
        if (length == 0) continue;
        if (en.sizeKnown && (offset > en.size || length > en.size - offset)) {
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
    if (en.mtimeSet) {
        const timespec times[2] = {en.atimeSet ? en.atime : en.mtime, en.mtime};
        ::futimens(fd, times);
    }
    closer.fd = -1;
    if (::close(fd) != 0) throw fail(std::string("write failed: ") + std::strerror(errno), SystemError(errno));
    return true;
}

// Folders kept open by one unpacking thread of many: together they stay well
// within the process's descriptors.
constexpr size_t kFoldersPerUnpacker = 64;
// The most threads that unpack one archive.
constexpr unsigned kMaxUnpackers = 16;
// An unpacking thread tells the bridge of its progress in blocks this large
// (and at the end of each run).
constexpr uint64_t kReportBlock = 256 << 10;
// Small files go to the pool in runs of at most this many files and bytes.
constexpr size_t kRunFiles = 64;
constexpr uint64_t kRunBytes = 1 << 20;

BitException Cancelled() { return BitException("extraction cancelled"); }

// What libarchive writes to the disk: folders, links, hard links (and for
// archives it reads itself, their plain files' headers too).
void OpenDiskWriter(WriteHandle& writer, const ExtractJob& job, bool ownFolder) {
    writer.a = archive_write_disk_new();
    if (!writer.a) throw BitException("cannot extract " + Quote(job.archivePath) + ": out of memory");
    // No ARCHIVE_EXTRACT_PERM / OWNER: no setuid bits, no owner changes, the
    // umask applies.
    int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
    if (ownFolder) flags |= ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    if (job.mode == OverwriteMode::Overwrite) flags |= ARCHIVE_EXTRACT_UNLINK;
    if (job.mode == OverwriteMode::Skip) flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
    archive_write_disk_set_options(writer.a, flags);
}

void WriteEntryHeader(const ExtractJob& job, archive* writer, archive_entry* e, const Entry& en) {
    std::optional<std::unique_lock<std::shared_mutex>> flipping;
    if (job.gate) flipping.emplace(job.gate->WritingHeader());
    if (archive_write_header(writer, e) < ARCHIVE_WARN) {
        throw BitException("cannot write " + Quote(en.stored) + " to " + Quote(job.root) + ": " +
                               ErrorOf(writer, "write failed"),
                           SystemErrorOf(writer));
    }
}

void FinishEntry(const ExtractJob& job, archive* writer, const Entry& en) {
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        throw BitException("cannot finish " + Quote(en.stored) + " in " + Quote(job.root) + ": " +
                               ErrorOf(writer, "write failed"),
                           SystemErrorOf(writer));
    }
}

void CloseDiskWriter(const ExtractJob& job, archive* writer) {
    if (archive_write_close(writer) < ARCHIVE_WARN) {
        throw BitException("cannot finish extraction to " + Quote(job.root) + ": " + ErrorOf(writer, "write failed"),
                           SystemErrorOf(writer));
    }
}

// The archive as libarchive reads it, one entry after the other, on this thread.
void RunSequentially(const ExtractJob& job, archive* writer, const std::string& prefix) {
    ReadHandle reader;
    OpenArchive(reader, job.archivePath, job.format, job.password);
    const std::vector<Entry>& entries = *job.entries;
    FolderDescriptors folders(job.root, 256, nullptr);
    FileWriter fileWriter(1 << 20);
    uint64_t number = 0;  // the bridge's number of the entry being unpacked
    auto report = [&](uint64_t bytes) {
        if (job.bridge->Cancelled()) throw Cancelled();
        job.bridge->Add(number, bytes);
    };
    auto changed = [&] {
        return BitException("cannot extract " + Quote(job.archivePath) + ": the archive changed since it was opened");
    };
    auto damaged = [&](const Entry& en) {
        return BitException("cannot unpack " + Quote(en.stored) + " from " + Quote(job.archivePath) + ": " +
                                ErrorOf(reader.a, "damaged data"),
                            SystemErrorOf(reader.a));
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
        number = job.bridge->Begin(en.stored);
        if (job.bridge->Cancelled()) throw Cancelled();
        // The entry's data as libarchive hands it over.
        auto next = [&](const void*& buffer, size_t& length, uint64_t& offset) {
            la_int64_t at = 0;
            r = archive_read_data_block(reader.a, &buffer, &length, &at);
            if (r == ARCHIVE_EOF) return false;
            // A bad CRC comes as a mere warning at the entry's end: damaged data all the same.
            if (r != ARCHIVE_OK) throw damaged(en);
            if (at < 0) throw BitException("cannot unpack " + Quote(en.stored) + ": data before its start");
            offset = static_cast<uint64_t>(at);
            return true;
        };
        if (disposition == Disposition::Skip ||
            (plainFile && !WritePlainFile(job, en, folders, fileWriter, next, report))) {
            archive_read_data_skip(reader.a);
            if (en.size) report(en.size);
            job.bridge->End(number);
            continue;
        }
        if (plainFile) {
            job.bridge->End(number);
            continue;
        }

        archive_entry_copy_pathname(e, (prefix + en.path).c_str());
        if (en.hardlink) archive_entry_copy_hardlink(e, (prefix + en.linkTarget).c_str());
        if (en.type == AE_IFLNK) archive_entry_copy_symlink(e, en.linkTarget.c_str());
        if (en.type == AE_IFDIR) {
            archive_entry_set_perm(e, 0755);
        } else if (en.type == AE_IFREG) {
            // A hard link: its target's file, by the package rule.
            archive_entry_set_perm(e, PackageFileMode::ModeFor(en.Attributes(), std::nullopt, false));
        }
        WriteEntryHeader(job, writer, e, en);
        // An empty file has nothing to read: some decoders (LZMA in zip) fail
        // when asked for data that is not there.
        const bool noData = en.type != AE_IFREG || (en.sizeKnown && en.size == 0);
        const void* buffer = nullptr;
        size_t length = 0;
        uint64_t offset = 0;
        while (!noData && next(buffer, length, offset)) {
            if (length == 0) continue;
            // A warning here means more data than the header announced: the file was cut.
            if (archive_write_data_block(writer, buffer, length, static_cast<la_int64_t>(offset)) < ARCHIVE_OK) {
                throw BitException("cannot write " + Quote(en.stored) + " to " + Quote(job.root) + ": " +
                                       ErrorOf(writer, "write failed"),
                                   SystemErrorOf(writer));
            }
            report(length);
        }
        FinishEntry(job, writer, en);
        job.bridge->End(number);
        if (en.type == AE_IFLNK) writtenLinks.insert(en.path);
    }
    if (index != entries.size()) throw changed();
    CloseDiskWriter(job, writer);
}

// The entries as the zip's own directory places them, when every plain
// file's and link's data can be read there on its own: the directory lists
// what the checks at open saw (libarchive walks the entries in the order of
// their local headers), of the same kinds, each file and link stored or
// deflated and not encrypted, files of the size seen at open; no hard links.
// None otherwise: libarchive then reads the archive itself.
std::optional<std::vector<detail::ZipPlace>> PlacesOfEntries(int fd, uint64_t fileSize,
                                                             const std::vector<Entry>& entries) {
    auto places = detail::ReadZipDirectory(fd, fileSize);
    if (!places || places->size() != entries.size()) return std::nullopt;
    std::stable_sort(places->begin(), places->end(),
                     [](const detail::ZipPlace& a, const detail::ZipPlace& b) { return a.headerOffset < b.headerOffset; });
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& en = entries[i];
        const detail::ZipPlace& place = (*places)[i];
        if (place.name != en.stored || en.hardlink) return std::nullopt;
        const unsigned type = place.unixMode ? place.mode & AE_IFMT : 0;
        const bool folderName = !place.name.empty() && place.name.back() == '/';
        bool same = false;
        switch (en.type) {
        case AE_IFREG:
            same = detail::ZipEntryReader::Readable(place) && en.sizeKnown && place.size == en.size &&
                   (type == 0 || type == AE_IFREG) && !folderName;
            break;
        case AE_IFLNK:
            same = detail::ZipEntryReader::Readable(place) && type == AE_IFLNK && place.size == en.linkTarget.size();
            break;
        case AE_IFDIR:
            same = type == 0 || type == AE_IFDIR;
            break;
        }
        if (!same) return std::nullopt;
    }
    return places;
}

// Paths that entries handed to the pool are writing: an entry that would
// write where one of them does (the same name twice, a file where another
// one's folder goes, or the other way round) must wait until they are done.
class Claims {
public:
    bool Conflicts(const Entry& en) const {
        if (files_.count(en.path) || (en.type != AE_IFDIR && folders_.count(en.path))) return true;
        std::string at;
        for (size_t i = 0; i + 1 < en.parts.size(); ++i) {
            if (i) at += '/';
            at += en.parts[i];
            if (files_.count(at)) return true;
        }
        return false;
    }
    void Add(const Entry& en) {
        std::string at;
        for (size_t i = 0; i + 1 < en.parts.size(); ++i) {
            if (i) at += '/';
            at += en.parts[i];
            folders_.insert(at);
        }
        (en.type == AE_IFDIR ? folders_ : files_).insert(en.path);
    }
    void Clear() {
        files_.clear();
        folders_.clear();
    }

private:
    std::unordered_set<std::string> files_;
    std::unordered_set<std::string> folders_;
};

// The order of work for a zip read apart, made before anything is written:
// runs of plain files that the pool may unpack at once (many small files,
// or one larger one), folders and links for this thread, and the points
// where the pool must be done with everything before (a link, whose checks
// look at what is on disk; a path that an earlier entry still being written
// claims: the same name twice, a file where another one's folder goes).
struct Plan {
    struct Step {
        enum Kind { Release, Folder, Link, Wait } kind;
        size_t at;  // Release: the runs before this one may go; Folder, Link: the entry
    };
    std::vector<std::vector<size_t>> runs;  // entries of each run, in the archive's order
    std::vector<uint64_t> runStarts;        // the unpacked bytes of the entries before each run
    std::vector<Step> steps;
};

Plan MakePlan(const std::vector<Entry>& entries) {
    Plan plan;
    Claims claims;
    std::vector<size_t> run;
    uint64_t runBytes = 0;
    uint64_t runStart = 0;
    uint64_t start = 0;
    auto close = [&] {
        if (run.empty()) return;
        plan.runs.push_back(std::move(run));
        plan.runStarts.push_back(runStart);
        run.clear();
        runBytes = 0;
    };
    auto release = [&] {
        close();
        if (plan.steps.empty() || plan.steps.back().kind != Plan::Step::Release || plan.steps.back().at != plan.runs.size())
            plan.steps.push_back(Plan::Step{Plan::Step::Release, plan.runs.size()});
    };
    for (size_t index = 0; index < entries.size(); start += entries[index].size, ++index) {
        const Entry& en = entries[index];
        const bool plainFile = en.type == AE_IFREG;
        if ((plainFile || en.type == AE_IFDIR) && !claims.Conflicts(en)) {
            claims.Add(en);
        } else {
            release();
            plan.steps.push_back(Plan::Step{Plan::Step::Wait, 0});
            claims.Clear();
            if (plainFile || en.type == AE_IFDIR) claims.Add(en);
        }
        if (!plainFile) {
            release();
            plan.steps.push_back(Plan::Step{en.type == AE_IFDIR ? Plan::Step::Folder : Plan::Step::Link, index});
            continue;
        }
        // A larger file is a run of its own; small ones gather.
        const bool large = en.size > kRunBytes / 4;
        if (large || runBytes + en.size > kRunBytes || run.size() >= kRunFiles) close();
        if (run.empty()) runStart = start;
        run.push_back(index);
        runBytes += en.size;
        if (large) close();
    }
    release();
    return plan;
}

// Threads that unpack the runs of a plan, each with its own reader of the
// archive, folder descriptors and buffers. Each thread takes the next run
// that was let go, in the plan's order, without waiting for anyone; when
// entries fail, the earliest one's failure is the extraction's, and the
// others stop at their next block.
class UnpackPool {
public:
    UnpackPool(const ExtractJob& job, int fd, uint64_t fileSize, const std::vector<detail::ZipPlace>& places,
               const Plan& plan, unsigned threads)
        : job_(job), places_(places), plan_(plan), window_(job.bridge->MaxLagBytes()) {
        for (unsigned i = 0; i < threads; ++i) {
            unpackers_.push_back(std::make_unique<Unpacker>(job.root, job.gate, fd, fileSize, job.archivePath));
        }
        try {
            for (auto& unpacker : unpackers_) threads_.emplace_back([this, u = unpacker.get()] { Work(*u); });
        } catch (const std::system_error& ex) {
            Stop();
            throw BitException("cannot start extracting " + Quote(job.archivePath) + ": " + ex.what(), ex.code());
        }
    }
    ~UnpackPool() { Stop(); }
    UnpackPool(const UnpackPool&) = delete;
    UnpackPool& operator=(const UnpackPool&) = delete;

    // The runs before `count` may be unpacked.
    void Release(size_t count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = std::max(released_, count);
        }
        releasedCv_.notify_all();
    }
    // Waits until every run let go is done.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        doneCv_.wait(lock, [&] { return done_ >= released_; });
    }
    // Entry `index` failed.
    void Fail(size_t index, const std::string& what, std::error_code code) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_.load() || index < failedIndex_) {
                failedIndex_ = index;
                failure_ = what.empty() ? std::string("extraction failed") : what;
                code_ = code;
            }
            failed_.store(true);
        }
        job_.bridge->Halt();
    }
    bool Failed() const { return failed_.load(); }
    // After Drain: the earliest failure, if any.
    void ThrowIfFailed() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_.load()) throw BitException(failure_, code_);
    }

private:
    struct Unpacker {
        Unpacker(const std::string& root, UmaskGate* gate, int fd, uint64_t fileSize, const std::string& archivePath)
            : folders(root, kFoldersPerUnpacker, gate), writer(0), reader(fd, fileSize, archivePath) {}
        FolderDescriptors folders;
        FileWriter writer;
        detail::ZipEntryReader reader;
        std::vector<std::pair<uint64_t, uint64_t>> done;  // entries of the run done: number, bytes not yet told
    };
    // Thrown to leave an entry when another one failed: not a failure of its own.
    struct Stopped {};

    void Work(Unpacker& unpacker) {
        for (;;) {
            // Runs are taken in order: the one holding the entry whose counts
            // are being reported is always in a thread's hands.
            const size_t k = next_.fetch_add(1);
            if (k >= plan_.runs.size()) return;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                releasedCv_.wait(lock, [&] { return released_ > k || stopping_; });
                if (released_ <= k) return;
            }
            const std::vector<size_t>& run = plan_.runs[k];
            // Begun only within the callbacks' lag.
            const uint64_t start = plan_.runStarts[k];
            bool go = !failed_.load() && !job_.bridge->Cancelled();
            if (go && job_.reportProgress && start > window_) go = job_.bridge->WaitUntilHandled(start - window_);
            unpacker.done.clear();
            for (size_t i = 0; go && i < run.size() && !failed_.load() && !job_.bridge->Cancelled(); ++i) {
                try {
                    Unpack(unpacker, run[i]);
                } catch (const Stopped&) {
                } catch (const BitException& ex) {
                    Fail(run[i], ex.what(), ex.code());
                } catch (const std::exception& ex) {
                    Fail(run[i], ex.what(), {});
                }
            }
            if (!unpacker.done.empty()) job_.bridge->End(unpacker.done);
            std::lock_guard<std::mutex> lock(mutex_);
            if (++done_ >= released_) doneCv_.notify_all();
        }
    }

    void Unpack(Unpacker& unpacker, size_t index) {
        const Entry& en = (*job_.entries)[index];
        // Told to the bridge in blocks, and for a small file with the end of
        // its run: a run of small files costs the bridge one call.
        uint64_t unreported = 0;
        auto report = [&](uint64_t bytes) {
            if (failed_.load()) throw Stopped{};
            if (job_.bridge->Cancelled()) throw Cancelled();
            unreported += bytes;
            if (unreported >= kReportBlock) {
                job_.bridge->Add(index, unreported);
                unreported = 0;
            }
        };
        bool started = false;
        auto next = [&](const void*& buffer, size_t& length, uint64_t& offset) {
            if (!started) {
                unpacker.reader.Start(places_[index], en.stored);
                started = true;
            }
            return unpacker.reader.Next(buffer, length, offset);
        };
        if (!WritePlainFile(job_, en, unpacker.folders, unpacker.writer, next, report) && en.size) report(en.size);
        unpacker.done.emplace_back(index, unreported);
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        releasedCv_.notify_all();
        job_.bridge->Halt();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    const ExtractJob& job_;
    const std::vector<detail::ZipPlace>& places_;
    const Plan& plan_;
    const uint64_t window_;
    std::vector<std::unique_ptr<Unpacker>> unpackers_;
    std::vector<std::thread> threads_;
    std::atomic<size_t> next_{0};  // the next run a thread takes
    std::mutex mutex_;
    std::condition_variable releasedCv_;  // runs were let go, or the pool stops
    std::condition_variable doneCv_;      // every run let go is done
    size_t released_ = 0;
    size_t done_ = 0;
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    size_t failedIndex_ = SIZE_MAX;
    std::string failure_;
    std::error_code code_;
};

// A zip whose entries are read apart: the plan's runs of plain files on a
// pool of `threads`, folders and links on this thread through libarchive, as
// they come; what depends on earlier entries waits for them, so the result
// is the one of unpacking in order. Every entry is begun with the bridge at
// once (its number is its index): the bridge reports them in order, and a
// run is begun only within the callbacks' lag, so a stop takes effect within
// it as with one thread.
void RunInParallel(const ExtractJob& job, archive* writer, const std::string& prefix, int fd, uint64_t fileSize,
                   const std::vector<detail::ZipPlace>& places, unsigned threads) {
    const std::vector<Entry>& entries = *job.entries;
    const Plan plan = MakePlan(entries);
    job.bridge->SetUnpackers(threads);
    std::vector<const std::string*> names;
    names.reserve(entries.size());
    for (const Entry& en : entries) names.push_back(&en.stored);
    job.bridge->Begin(names);
    UnpackPool pool(job, fd, fileSize, places, plan, threads);
    std::unique_ptr<detail::ZipEntryReader> linkReader;  // made for the first link
    std::set<std::string> writtenLinks;
    size_t index = 0;
    try {
        for (const Plan::Step& step : plan.steps) {
            if (pool.Failed() || job.bridge->Cancelled()) break;
            if (step.kind == Plan::Step::Release) {
                pool.Release(step.at);
                continue;
            }
            if (step.kind == Plan::Step::Wait) {
                pool.Drain();
                continue;
            }
            index = step.at;
            const Entry& en = entries[index];
            if (en.type == AE_IFLNK) {
                // The target is written as it was checked at open; the
                // archive must still say the same.
                if (!linkReader) linkReader = std::make_unique<detail::ZipEntryReader>(fd, fileSize, job.archivePath);
                std::string target;
                linkReader->Start(places[index], en.stored);
                const void* data = nullptr;
                size_t length = 0;
                uint64_t offset = 0;
                while (linkReader->Next(data, length, offset) && target.size() <= en.linkTarget.size()) {
                    target.append(static_cast<const char*>(data), length);
                }
                std::replace(target.begin(), target.end(), '\\', '/');
                if (target != en.linkTarget) {
                    throw BitException("cannot extract " + Quote(job.archivePath) +
                                       ": the archive changed since it was opened");
                }
            }
            const Disposition disposition = CheckOnDisk(job, en, writtenLinks);
            if (job.bridge->Cancelled()) throw Cancelled();
            if (disposition == Disposition::Skip) {
                job.bridge->End(index);
                continue;
            }
            // Folders and links have no data: their entry is made from what
            // was read at open.
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
            if (!e) throw BitException("cannot extract " + Quote(job.archivePath) + ": out of memory");
            archive_entry_copy_pathname(e.get(), (prefix + en.path).c_str());
            archive_entry_set_filetype(e.get(), en.type);
            archive_entry_set_perm(e.get(), en.type == AE_IFDIR ? 0755 : 0777);
            if (en.type == AE_IFLNK) archive_entry_copy_symlink(e.get(), en.linkTarget.c_str());
            if (en.mtimeSet) archive_entry_set_mtime(e.get(), en.mtime.tv_sec, en.mtime.tv_nsec);
            if (en.atimeSet) archive_entry_set_atime(e.get(), en.atime.tv_sec, en.atime.tv_nsec);
            archive_entry_set_size(e.get(), 0);
            WriteEntryHeader(job, writer, e.get(), en);
            FinishEntry(job, writer, en);
            job.bridge->End(index);
            if (en.type == AE_IFLNK) writtenLinks.insert(en.path);
        }
    } catch (const BitException& ex) {
        pool.Fail(index, ex.what(), ex.code());
    } catch (const std::exception& ex) {
        pool.Fail(index, ex.what(), {});
    }
    pool.Drain();
    pool.ThrowIfFailed();
    if (job.bridge->Cancelled()) throw Cancelled();
    CloseDiskWriter(job, writer);
}

// How many threads may unpack: one per core this thread may run on.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return count > 0 ? static_cast<unsigned>(count) : std::max(1u, std::thread::hardware_concurrency());
}

void RunExtraction(const ExtractJob& job) {
    // libarchive writes relative to the working folder, and the secure flags
    // forbid absolute names; it also flips the umask while it starts. Both are
    // per process unless this thread gets its own file system context, which
    // keeps the caller's and every other thread's untouched (threads started
    // here share it, and start only after the flip).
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
    WriteHandle writer;
    OpenDiskWriter(writer, job, ownFolder);
    if (job.format == BitFormat::Zip && job.password.empty()) {
        const int fd = ::open(job.archivePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw BitException("cannot open archive " + Quote(job.archivePath) + ": " + std::strerror(errno),
                               SystemError(errno));
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            throw BitException("cannot open archive " + Quote(job.archivePath) + ": " + std::strerror(errno),
                               SystemError(errno));
        }
        const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        if (const auto places = PlacesOfEntries(fd, fileSize, *job.entries)) {
            size_t plainFiles = 0;
            for (const Entry& en : *job.entries) plainFiles += en.type == AE_IFREG ? 1 : 0;
            const unsigned threads = static_cast<unsigned>(
                std::max<size_t>(1, std::min<size_t>({job.cores, kMaxUnpackers, plainFiles})));
            UmaskGate gate;
            ExtractJob shared = job;
            shared.gate = &gate;
            RunInParallel(shared, writer.a, prefix, fd, fileSize, *places, threads);
            return;
        }
    }
    RunSequentially(job, writer.a, prefix);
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
    size_t listed = 0;
    const std::set<std::string> withoutUnixModes =
        format == BitFormat::Zip ? detail::ZipEntriesWithoutUnixModes(impl_->archivePath, &listed) : std::set<std::string>();
    // Room for the entries the directory lists (within reason: it may lie),
    // so that a large package's list is not moved again and again.
    impl_->entries.reserve(std::min<size_t>(listed, 1 << 18));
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

    CallbackBridge bridge(impl_->total, static_cast<bool>(impl_->file), static_cast<bool>(impl_->progress));
    ExtractJob job{impl_->archivePath, impl_->format, impl_->password, &impl_->entries, &impl_->symlinks, impl_->total,
                   root.string(), impl_->mode, static_cast<bool>(impl_->file),
                   static_cast<bool>(impl_->progress), &bridge, UsableCores()};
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
