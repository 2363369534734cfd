// Named kernel objects between processes: the runtime folder, name files and
// the guard that serialises creating, opening and closing names.
#include "NamedObjects.h"

#include "PlatformNoticeRaise.h"
#include "StateDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace jov::kernel {

namespace {

// Longest encoded name used as is; longer ones are hashed so that file names
// stay well inside NAME_MAX with their prefix and suffixes.
constexpr size_t kMaxEncodedName = 180;

template <class F>
int NoEintr(F call) {
    int result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Creates every missing folder of `path` (the last one with `mode`).
bool MakeFolders(const std::string& path, mode_t mode) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), pos == path.size() ? mode : 0755) == -1 && errno != EEXIST)
            return false;
    }
    return true;
}

// This process's objects by name, so that two handles of one name share one
// object. Entries are weak: the object's destruction releases the name.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<NameSpace, std::string>, std::weak_ptr<KernelObject>> objects;
    std::set<std::string> swept;  // runtime folders cleaned by this process
};

Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

// The exclusive lock on the guard file. Each instance opens its own file
// description, so it excludes other threads of this process as well.
class GuardLock {
public:
    explicit GuardLock(const std::string& dir) {
        std::string path = dir + "/objects.lock";
        fd_ = NoEintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
        if (fd_ != -1 && NoEintr([&] { return ::flock(fd_, LOCK_EX); }) == -1) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~GuardLock() {
        if (fd_ != -1) ::close(fd_);  // closing the description drops the lock
    }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;
    bool Locked() const { return fd_ != -1; }

private:
    int fd_ = -1;
};

const char* SpacePrefix(NameSpace space) { return space == NameSpace::Event ? "event." : "mutex."; }

void RemoveNameFiles(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + ".owner").c_str());
}

// Removes the files of names no live process holds: a process that ends
// without closing its handles (or is killed) leaves them behind. The guard
// is held, so nobody is between opening and locking a name file.
void SweepAbandonedNames(const std::string& dir) {
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    std::vector<std::string> owners;
    while (dirent* entry = ::readdir(folder)) {
        std::string file = entry->d_name;
        if (file.rfind("event.", 0) != 0 && file.rfind("mutex.", 0) != 0) continue;
        std::string path = dir + "/" + file;
        if (file.size() > 6 && file.compare(file.size() - 6, 6, ".owner") == 0) {
            owners.push_back(path);
            continue;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd == -1) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveNameFiles(path);
        ::close(fd);
    }
    ::closedir(folder);
    for (const std::string& owner : owners) {
        std::string name = owner.substr(0, owner.size() - 6);
        if (::access(name.c_str(), F_OK) == -1 && errno == ENOENT) ::unlink(owner.c_str());
    }
}

uint64_t Fnv1a(const std::string& text, uint64_t basis) {
    uint64_t hash = basis;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Named objects and cross-process windows fail without the folder: said
// once, so that the silent failures that follow can be explained.
void ReportUnusable(const std::string& dir, const char* why) {
    static std::once_flag reported;
    std::call_once(reported, [&] {
        jov::platform::RaiseNotice("The runtime folder \"" + (dir.empty() ? std::string("(none)") : dir) +
                                   "\" cannot be used (" + why +
                                   "): named mutexes and events and windows of other processes will not work.");
    });
}

}  // namespace

std::string KernelRuntimeDir() {
    std::string dir;
    if (const char* env = std::getenv("JOV_RUNTIME_DIR"); env && *env) {
        dir = env;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        dir = std::string(xdg) + "/jovgames";
    } else {
        // Never a shared, guessable name in /tmp: another user could take it
        // first. The user's own state folder is private to the user.
        const std::string state = jov::platform::StateDir();
        if (!state.empty()) {
            jov::platform::MakeDirs(state);   // its new folders private too
            dir = state + "/run";
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || !MakeFolders(dir, 0700)) {
        ReportUnusable(dir, "it cannot be created");
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    struct stat st {};
    // A folder another user owns or may write to (or a link to one) would
    // let that user see, fake or block our objects. An existing folder is
    // not re-moded: it may be a shared one named by mistake.
    if (::lstat(dir.c_str(), &st) == -1 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0) {
        ReportUnusable(dir, "it is not a private folder of this user");
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return dir;
}

std::string EncodeObjectName(LPCWSTR name) {
    std::wstring bare(name);
    for (const wchar_t* prefix : {L"Local\\", L"Global\\"}) {
        size_t length = std::wcslen(prefix);
        if (bare.compare(0, length, prefix) == 0) {
            bare.erase(0, length);
            break;
        }
    }
    if (bare.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    if (bare.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    // "%XX" for a character below 0x100, "%uXXXXXXXX" above: injective, and
    // never a '/' or a leading dot.
    std::string encoded;
    for (wchar_t wc : bare) {
        auto c = static_cast<uint32_t>(wc);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            char buffer[16];
            if (c < 0x100)
                std::snprintf(buffer, sizeof buffer, "%%%02x", c);
            else
                std::snprintf(buffer, sizeof buffer, "%%u%08x", c);
            encoded += buffer;
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "#%016llx%016llx",
                      static_cast<unsigned long long>(Fnv1a(encoded, 14695981039346656037ull)),
                      static_cast<unsigned long long>(Fnv1a(encoded, 0x6c62272e07bb0142ull)));
        encoded = buffer;
    }
    return encoded;
}

NamedHold::NamedHold(NameSpace space, std::string key, std::string path, int fd)
    : space_(space), key_(std::move(key)), path_(std::move(path)), fd_(fd) {}

NamedHold::~NamedHold() {
    std::string dir = path_.substr(0, path_.rfind('/'));
    std::optional<GuardLock> guard;
    if (!underCallersGuard_) guard.emplace(dir);
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.objects.find({space_, key_});
        // A newer object of the same name may have replaced ours already.
        if (it != registry.objects.end() && it->second.expired()) registry.objects.erase(it);
    }
    // If nobody else holds the name, it disappears with us. Without the
    // guard (folder gone) the files stay; the next creator re-initialises.
    bool guarded = underCallersGuard_ || guard->Locked();
    if (guarded && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) RemoveNameFiles(path_);
    ::close(fd_);
}

std::shared_ptr<KernelObject> OpenNamedObject(NameSpace space, LPCWSTR name, NamedMode mode,
                                              const NamedFactory& factory, bool& existed) {
    existed = false;
    std::string key = EncodeObjectName(name);
    if (key.empty()) return nullptr;
    std::string dir = KernelRuntimeDir();
    if (dir.empty()) return nullptr;
    std::string path = dir + "/" + SpacePrefix(space) + key;

    std::shared_ptr<KernelObject> object;  // outlives the guard (see header)
    GuardLock guard(dir);
    if (!guard.Locked()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    Registry& registry = TheRegistry();
    bool sweep = false;
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.objects.find({space, key});
        if (it != registry.objects.end()) object = it->second.lock();
        sweep = registry.swept.insert(dir).second;
    }
    if (sweep) SweepAbandonedNames(dir);
    if (object) {
        existed = true;
        return object;
    }

    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == NamedMode::CreateOrOpen ? O_CREAT : 0);
    int fd = NoEintr([&] { return ::open(path.c_str(), flags, 0600); });
    if (fd == -1) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Under the guard nobody else takes or drops a hold, so an exclusive
    // lock succeeds exactly when no live process holds the name.
    bool isNew = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (isNew && mode == NamedMode::OpenExisting) {
        RemoveNameFiles(path);  // left behind by a killed process
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!isNew && NoEintr([&] { return ::flock(fd, LOCK_SH); }) == -1) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto hold = std::make_unique<NamedHold>(space, key, path, fd);
    // If the factory fails, the hold is released while we still hold the
    // guard: it must not wait for the guard itself.
    hold->underCallersGuard_ = true;
    NamedHold* rawHold = hold.get();
    object = factory(std::move(hold), isNew);
    if (!object) return nullptr;
    rawHold->underCallersGuard_ = false;
    if (isNew) ::flock(rawHold->Fd(), LOCK_SH);  // exclusive -> shared
    {
        std::lock_guard lock(registry.mutex);
        registry.objects[{space, key}] = object;
    }
    existed = !isNew;
    return object;
}

}  // namespace jov::kernel
