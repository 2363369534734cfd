// Windows of other processes: the per-process window server, lookups by
// class and title, and messages sent or posted across processes.
//
// Wire format (one request per connection, native byte order: both ends run
// on this machine with this very library): a header {magic, op, body length}
// and a body; the reply is a body only. Strings travel as counts of wchar_t
// followed by the elements.
#include "CrossProcess.h"

#include "NamedObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

namespace platform_user::xproc {

namespace {

constexpr uint32_t kMagic = 0x574F564A;  // "JOVW"
constexpr uint32_t kOpFind = 1, kOpSend = 2, kOpPost = 3, kOpQuery = 4;
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
// Largest request body accepted: a WM_COPYDATA block and a little more.
constexpr uint64_t kMaxBody = 64ull << 20;
constexpr uint32_t kMaxCopyData = static_cast<uint32_t>(kMaxBody - 4096);
// How long a lookup or query waits for one other process.
constexpr int kQueryTimeoutMs = 1000;
constexpr int kMaxWorkers = 64;
// How long a sender that timed out waits for the receiver to withdraw.
constexpr int kWithdrawGraceMs = 500;

enum Status : uint32_t { kOk = 0, kNoWindow = 1, kTimedOut = 2, kRefused = 3 };

template <class F>
auto NoEintr(F call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// ---- byte buffers ----

class Writer {
public:
    template <class T>
    void Put(T value) {
        const auto* p = reinterpret_cast<const char*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
    }
    void PutBytes(const void* data, size_t size) {
        const auto* p = static_cast<const char*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    // A null string is sent as count -1.
    void PutString(LPCWSTR text) {
        if (text == nullptr) {
            Put<int32_t>(-1);
            return;
        }
        size_t n = std::wcslen(text);
        Put<int32_t>(static_cast<int32_t>(n));
        PutBytes(text, n * sizeof(wchar_t));
    }
    const std::vector<char>& Bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};

class Reader {
public:
    explicit Reader(const std::vector<char>& bytes) : bytes_(bytes) {}
    template <class T>
    bool Get(T& value) {
        if (bytes_.size() - pos_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + pos_, sizeof value);
        pos_ += sizeof value;
        return true;
    }
    bool GetBytes(std::vector<char>& out, size_t size) {
        if (bytes_.size() - pos_ < size) return false;
        out.assign(bytes_.begin() + static_cast<ptrdiff_t>(pos_),
                   bytes_.begin() + static_cast<ptrdiff_t>(pos_ + size));
        pos_ += size;
        return true;
    }
    bool GetString(std::optional<std::wstring>& out) {
        int32_t n = 0;
        if (!Get(n)) return false;
        if (n < 0) {
            out.reset();
            return true;
        }
        size_t bytes = static_cast<size_t>(n) * sizeof(wchar_t);
        if (bytes_.size() - pos_ < bytes) return false;
        std::wstring text(static_cast<size_t>(n), L'\0');
        std::memcpy(text.data(), bytes_.data() + pos_, bytes);
        pos_ += bytes;
        out = std::move(text);
        return true;
    }

private:
    const std::vector<char>& bytes_;
    size_t pos_ = 0;
};

// ---- socket helpers ----

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = NoEintr([&] { return ::send(fd, p, size, MSG_NOSIGNAL); });
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; a negative timeout waits as long as it takes.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
    char* p = static_cast<char*>(data);
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left < 0) left = 0;
            pollfd pfd{fd, POLLIN, 0};
            int rc = NoEintr([&] { return ::poll(&pfd, 1, static_cast<int>(left)); });
            if (rc <= 0) return false;
        }
        ssize_t n = NoEintr([&] { return ::recv(fd, p, size, 0); });
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct Header {
    uint32_t magic;
    uint32_t op;
    uint64_t length;
};

bool SendFrame(int fd, uint32_t op, const Writer& body) {
    Header header{kMagic, op, body.Bytes().size()};
    std::vector<char> frame(sizeof header + body.Bytes().size());
    std::memcpy(frame.data(), &header, sizeof header);
    if (!body.Bytes().empty())
        std::memcpy(frame.data() + sizeof header, body.Bytes().data(), body.Bytes().size());
    return WriteAll(fd, frame.data(), frame.size());  // one write: no delayed small segments
}

bool ReadReply(int fd, std::vector<char>& reply, int timeoutMs) {
    uint64_t length = 0;
    if (!ReadAll(fd, &length, sizeof length, timeoutMs) || length > kMaxBody) return false;
    reply.resize(static_cast<size_t>(length));
    return length == 0 || ReadAll(fd, reply.data(), reply.size(), timeoutMs);
}

bool SendReply(int fd, const Writer& body) {
    uint64_t length = body.Bytes().size();
    std::vector<char> frame(sizeof length + body.Bytes().size());
    std::memcpy(frame.data(), &length, sizeof length);
    if (length) std::memcpy(frame.data() + sizeof length, body.Bytes().data(), body.Bytes().size());
    return WriteAll(fd, frame.data(), frame.size());
}

bool PeerIsUs(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == ::geteuid();
}

// The runtime folder, if it is a private folder of ours (the window sockets
// carry the users' data, so group or other access is refused too).
std::string PrivateRuntimeDir() {
    std::string dir = jov::kernel::KernelRuntimeDir();
    if (dir.empty()) return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return dir;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    if (path.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class ConnectResult { Ok, Stale, Failed };

ConnectResult Connect(const std::string& path, pid_t expectedPid, int& fd) {
    sockaddr_un address{};
    if (!FillAddress(path, address)) return ConnectResult::Failed;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) return ConnectResult::Failed;
    // A process that is stopped (a debugger, Ctrl+Z) never accepts: once its
    // backlog is full a plain connect would wait for ever. The time-out only
    // covers the connect; it is lifted again after.
    timeval wait{kQueryTimeoutMs / 1000, (kQueryTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (NoEintr([&] { return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address); }) != 0) {
        int err = errno;
        ::close(fd);
        fd = -1;
        // A busy or stopped peer is not gone: its name stays.
        return (err == ECONNREFUSED || err == ENOENT) ? ConnectResult::Stale : ConnectResult::Failed;
    }
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    // Only ever talk to a process of our own user, and to the one the name says.
    pid_t pid = 0;
    if (!PeerIsUs(fd, &pid) || (expectedPid > 0 && pid != expectedPid)) {
        ::close(fd);
        fd = -1;
        return ConnectResult::Failed;
    }
    return ConnectResult::Ok;
}

bool MessageCrosses(UINT message) {
    switch (message) {
        case WM_NULL:
        case WM_CLOSE:
        case WM_COPYDATA:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            return true;
        default:
            return message >= WM_USER;
    }
}

// ---- proxies ----

struct Remote {
    pid_t pid = 0;
    uint64_t hwnd = 0;
    std::string path;  // the owner's socket
};

struct Proxies {
    std::mutex mutex;
    std::map<uintptr_t, Remote> byHandle;
    std::map<std::pair<pid_t, uint64_t>, uintptr_t> byRemote;
};

Proxies& TheProxies() {
    static auto* proxies = new Proxies;  // never destroyed: used by threads ending at exit
    return *proxies;
}

HWND ProxyFor(pid_t pid, uint64_t remote, const std::string& path) {
    Proxies& p = TheProxies();
    std::lock_guard lock(p.mutex);
    auto it = p.byRemote.find({pid, remote});
    if (it != p.byRemote.end()) {
        p.byHandle[it->second].path = path;
        return reinterpret_cast<HWND>(it->second);
    }
    uintptr_t key;
    {
        State& s = GetState();
        std::lock_guard stateLock(s.mutex);
        key = s.nextHandle;
        s.nextHandle += 4;  // from the window sequence: never a local window's value
    }
    p.byHandle[key] = Remote{pid, remote, path};
    p.byRemote[{pid, remote}] = key;
    return reinterpret_cast<HWND>(key);
}

std::optional<Remote> LookupProxy(HWND hwnd) {
    Proxies& p = TheProxies();
    std::lock_guard lock(p.mutex);
    auto it = p.byHandle.find(Key(hwnd));
    if (it == p.byHandle.end()) return std::nullopt;
    return it->second;
}

// ---- the server ----

struct Server {
    std::mutex mutex;
    bool started = false;
    int listenFd = -1;
    int wakeFd[2] = {-1, -1};
    std::string path;
    std::string name;  // file name part, told to receivers of our WM_COPYDATA
    pid_t owner = 0;   // a forked child inherits the descriptors, not the server
    std::thread listener;
    std::atomic<int> workers{0};
};

Server& TheServer() {
    static auto* server = new Server;  // never destroyed: workers may outlive main
    return *server;
}

std::string RandomToken() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        auto now = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
        std::memcpy(bytes, &now, sizeof bytes);
    }
    char text[17];
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

void AnswerFind(int fd, Reader& in) {
    std::optional<std::wstring> className, title;
    uint32_t firstOnly = 0;
    if (!in.GetString(className) || !in.GetString(title) || !in.Get(firstOnly)) return;
    std::vector<HWND> found = LookupTopLevelWindows(className ? className->c_str() : nullptr,
                                                    title ? title->c_str() : nullptr, firstOnly != 0);
    Writer out;
    out.Put<uint32_t>(static_cast<uint32_t>(found.size()));
    for (HWND hwnd : found) out.Put<uint64_t>(Key(hwnd));
    SendReply(fd, out);
}

void AnswerQuery(int fd, Reader& in) {
    uint64_t hwnd = 0;
    if (!in.Get(hwnd)) return;
    Writer out;
    State& s = GetState();
    TableReadLock lock(s.mutex);
    auto w = FindWindowLocked(s, reinterpret_cast<HWND>(hwnd));
    if (!w) {
        lock.unlock();
        out.Put<uint32_t>(0);
    } else {
        out.Put<uint32_t>(1);
        out.Put<uint32_t>(w->threadId);
        std::wstring title = w->title;
        lock.unlock();
        out.PutString(title.c_str());
    }
    SendReply(fd, out);
}

// Reads the message part of a send or post and turns it into local values;
// for WM_COPYDATA `storage` and `cds` hold the block for the call.
bool ReadMessage(Reader& in, pid_t sender, UINT& message, WPARAM& wParam, LPARAM& lParam,
                 std::vector<char>& storage, COPYDATASTRUCT& cds) {
    uint32_t msg = 0;
    uint64_t w = 0, l = 0;
    if (!in.Get(msg) || !in.Get(w) || !in.Get(l)) return false;
    message = msg;
    wParam = static_cast<WPARAM>(w);
    lParam = static_cast<LPARAM>(l);
    if (!MessageCrosses(message)) return false;
    if (message != WM_COPYDATA) return true;
    std::optional<std::wstring> senderServer;
    uint64_t dwData = 0;
    uint32_t cbData = 0;
    if (!in.GetString(senderServer) || !in.Get(dwData) || !in.Get(cbData) || cbData > kMaxCopyData ||
        !in.GetBytes(storage, cbData))
        return false;
    // wParam names the sender's window: a handle of its process, so it is
    // handed on as a proxy when the sender can be reached, else as 0.
    wParam = 0;
    if (w != 0 && senderServer && !senderServer->empty()) {
        std::string dir = TheServer().path.substr(0, TheServer().path.rfind('/') + 1);
        std::string file(senderServer->begin(), senderServer->end());
        if (file.find('/') == std::string::npos && file.rfind("window.", 0) == 0)
            wParam = reinterpret_cast<WPARAM>(ProxyFor(sender, w, dir + file));
    }
    cds.dwData = static_cast<ULONG_PTR>(dwData);
    cds.cbData = cbData;
    cds.lpData = cbData ? storage.data() : nullptr;
    lParam = reinterpret_cast<LPARAM>(&cds);
    return true;
}

void AnswerSend(int fd, Reader& in, pid_t sender) {
    uint64_t hwnd = 0;
    uint32_t flags = 0, timeout = 0;
    Writer out;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::vector<char> storage;
    COPYDATASTRUCT cds{};
    if (!in.Get(hwnd) || !in.Get(flags) || !in.Get(timeout) ||
        !ReadMessage(in, sender, message, wParam, lParam, storage, cds)) {
        out.Put<uint32_t>(kRefused);
        out.Put<uint32_t>(ERROR_INVALID_PARAMETER);
        out.Put<int64_t>(0);
        SendReply(fd, out);
        return;
    }
    std::optional<UINT> timeoutMs;
    if (timeout != kNoTimeout) timeoutMs = timeout;
    LRESULT result = 0;
    SetLastError(ERROR_SUCCESS);
    // A sender that gives up (time-out, end) closes its end: the message is
    // then withdrawn if the window has not taken it yet, so it never arrives
    // after its sender was told it failed.
    std::atomic<bool> abandoned{false};
    std::shared_ptr<MessageQueue> self = CurrentQueue();
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) stop[0] = stop[1] = -1;
    std::thread watcher;
    if (stop[0] != -1) {
        watcher = std::thread([&] {
            pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop[0], POLLIN, 0}};
            if (NoEintr([&] { return ::poll(fds, 2, -1); }) > 0 && !fds[1].revents) {
                abandoned = true;
                WakeQueue(self);
            }
        });
    }
    // The window's own thread runs the procedure; this thread only waits.
    bool handled = SendLocal(reinterpret_cast<HWND>(hwnd), message, wParam, lParam, flags, timeoutMs, &result,
                             &abandoned, static_cast<DWORD>(sender));
    DWORD error = GetLastError();
    if (watcher.joinable()) {
        char byte = 1;
        (void)!::write(stop[1], &byte, 1);
        watcher.join();
    }
    if (stop[0] != -1) {
        ::close(stop[0]);
        ::close(stop[1]);
    }
    out.Put<uint32_t>(handled ? kOk : (error == ERROR_TIMEOUT ? kTimedOut : kNoWindow));
    out.Put<uint32_t>(handled ? 0 : error);
    out.Put<int64_t>(static_cast<int64_t>(result));
    SendReply(fd, out);
}

void AnswerPost(int fd, Reader& in, pid_t sender) {
    uint64_t hwnd = 0;
    Writer out;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::vector<char> storage;
    COPYDATASTRUCT cds{};
    if (!in.Get(hwnd) || !ReadMessage(in, sender, message, wParam, lParam, storage, cds) ||
        message == WM_COPYDATA) {  // its block would not outlive the call
        out.Put<uint32_t>(kRefused);
        out.Put<uint32_t>(ERROR_INVALID_PARAMETER);
        SendReply(fd, out);
        return;
    }
    bool posted = false;
    {
        State& s = GetState();
        TableReadLock lock(s.mutex);
        posted = FindWindowLocked(s, reinterpret_cast<HWND>(hwnd)) != nullptr;
    }
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    if (posted) {
        posted = PostMessageW(reinterpret_cast<HWND>(hwnd), message, wParam, lParam);
        if (!posted) error = GetLastError();  // a full queue says so to the poster
    }
    out.Put<uint32_t>(posted ? kOk : kNoWindow);
    out.Put<uint32_t>(posted ? 0 : error);
    SendReply(fd, out);
}

void Serve(int fd) {
    pid_t sender = 0;
    Header header{};
    std::vector<char> body;
    if (PeerIsUs(fd, &sender) && ReadAll(fd, &header, sizeof header, kQueryTimeoutMs) &&
        header.magic == kMagic && header.length <= kMaxBody) {
        body.resize(static_cast<size_t>(header.length));
        if (body.empty() || ReadAll(fd, body.data(), body.size(), 10 * kQueryTimeoutMs)) {
            Reader in(body);
            switch (header.op) {
                case kOpFind: AnswerFind(fd, in); break;
                case kOpQuery: AnswerQuery(fd, in); break;
                case kOpSend: AnswerSend(fd, in, sender); break;
                case kOpPost: AnswerPost(fd, in, sender); break;
                default: break;
            }
        }
    }
    ::close(fd);
}

void Listen(Server* server) {
    for (;;) {
        pollfd fds[2] = {{server->listenFd, POLLIN, 0}, {server->wakeFd[0], POLLIN, 0}};
        if (NoEintr([&] { return ::poll(fds, 2, -1); }) < 0) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = NoEintr([&] { return ::accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC); });
        if (fd == -1) {
            // Out of descriptors, say: the connection stays pending, so
            // do not spin on it.
            if (errno != EAGAIN && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (server->workers.fetch_add(1) >= kMaxWorkers) {
            server->workers.fetch_sub(1);
            ::close(fd);
            continue;
        }
        // One thread per request: a send waits for the window's thread, and
        // lookups must not queue behind it.
        std::thread([server, fd] {
            Serve(fd);
            server->workers.fetch_sub(1);
        }).detach();
    }
}

void StopServer() {
    Server& server = TheServer();
    std::lock_guard lock(server.mutex);
    if (server.listenFd == -1 || server.owner != ::getpid()) return;
    ::unlink(server.path.c_str());  // nobody finds us from now on
    char byte = 1;
    (void)!::write(server.wakeFd[1], &byte, 1);
    if (server.listener.joinable()) server.listener.join();
    ::close(server.listenFd);
    server.listenFd = -1;
}

// Sockets of processes that are gone (killed, or crashed before their exit
// removed them), and the names a server was being set up under: the pid is
// the part after the prefix. A live process keeps its own, whatever it is.
void RemoveSocketsOfEndedProcesses(const std::string& dir) {
    std::vector<std::string> stale;
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            const std::string file = entry->d_name;
            size_t digits = 0;
            if (file.rfind("window.", 0) == 0) digits = 7;
            else if (file.rfind(".window-new.", 0) == 0) digits = 12;
            else continue;
            const pid_t pid = static_cast<pid_t>(std::atol(file.c_str() + digits));
            if (pid <= 0 || pid == ::getpid()) continue;
            if (::kill(pid, 0) == -1 && errno == ESRCH) stale.push_back(dir + "/" + file);
        }
        ::closedir(folder);
    }
    for (const std::string& path : stale) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    }
}

}  // namespace

void EnsureWindowServer() {
    Server& server = TheServer();
    std::lock_guard lock(server.mutex);
    if (server.started) return;
    server.started = true;  // one attempt: a process without a usable folder stays local
    DWORD savedError = GetLastError();
    std::string dir = PrivateRuntimeDir();
    SetLastError(savedError);
    if (dir.empty()) return;
    std::string token = std::to_string(::getpid()) + "." + RandomToken();
    std::string name = "window." + token;
    std::string temporary = dir + "/.window-new." + token;
    std::string path = dir + "/" + name;
    sockaddr_un address{};
    if (!FillAddress(path, address) || !FillAddress(temporary, address)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) return;
    ::unlink(temporary.c_str());
    // Bound and listening under a temporary name, then renamed: whoever sees
    // the final name can connect, so a refused connection means a dead owner.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(temporary.c_str(), 0600) != 0 || ::listen(fd, 64) != 0 ||
        ::pipe2(server.wakeFd, O_CLOEXEC) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return;
    }
    server.listenFd = fd;
    server.path = path;
    server.name = name;
    server.owner = ::getpid();
    server.listener = std::thread(Listen, &server);
    std::atexit(StopServer);
    RemoveSocketsOfEndedProcesses(dir);
}

bool IsProxy(HWND hwnd) { return LookupProxy(hwnd).has_value(); }

std::vector<HWND> FindRemoteWindows(LPCWSTR className, LPCWSTR windowName, bool firstOnly) {
    std::vector<HWND> found;
    if (className && reinterpret_cast<uintptr_t>(className) < 0x10000) return found;  // atoms are per process
    DWORD savedError = GetLastError();
    std::string dir = PrivateRuntimeDir();
    SetLastError(savedError);
    if (dir.empty()) return found;
    std::vector<std::pair<pid_t, std::string>> owners;
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            std::string file = entry->d_name;
            if (file.rfind("window.", 0) != 0) continue;
            pid_t pid = static_cast<pid_t>(std::atol(file.c_str() + 7));
            if (pid <= 0 || pid == ::getpid()) continue;
            owners.emplace_back(pid, dir + "/" + file);
        }
        ::closedir(folder);
    }
    std::sort(owners.begin(), owners.end());
    Writer request;
    request.PutString(className);
    request.PutString(windowName);
    request.Put<uint32_t>(firstOnly ? 1 : 0);
    for (const auto& [pid, path] : owners) {
        if (::kill(pid, 0) == -1 && errno == ESRCH) {
            ::unlink(path.c_str());  // its process is gone
            continue;
        }
        int fd = -1;
        ConnectResult connected = Connect(path, pid, fd);
        if (connected == ConnectResult::Stale) {
            ::unlink(path.c_str());  // nobody listens there any more
            continue;
        }
        if (connected != ConnectResult::Ok) continue;
        std::vector<char> reply;
        bool ok = SendFrame(fd, kOpFind, request) && ReadReply(fd, reply, kQueryTimeoutMs);
        ::close(fd);
        if (!ok) continue;  // a process that does not answer has no windows for us
        Reader in(reply);
        uint32_t count = 0;
        if (!in.Get(count)) continue;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t hwnd = 0;
            if (!in.Get(hwnd)) break;
            found.push_back(ProxyFor(pid, hwnd, path));
            if (firstOnly) return found;
        }
    }
    return found;
}

std::optional<RemoteInfo> QueryRemote(HWND proxy) {
    auto remote = LookupProxy(proxy);
    if (!remote) return std::nullopt;
    int fd = -1;
    if (Connect(remote->path, remote->pid, fd) != ConnectResult::Ok) return std::nullopt;
    Writer request;
    request.Put<uint64_t>(remote->hwnd);
    std::vector<char> reply;
    bool ok = SendFrame(fd, kOpQuery, request) && ReadReply(fd, reply, kQueryTimeoutMs);
    ::close(fd);
    if (!ok) return std::nullopt;
    Reader in(reply);
    uint32_t exists = 0, threadId = 0;
    std::optional<std::wstring> title;
    if (!in.Get(exists) || !exists || !in.Get(threadId) || !in.GetString(title)) return std::nullopt;
    return RemoteInfo{static_cast<DWORD>(remote->pid), threadId, title.value_or(L"")};
}

namespace {

// The message part shared by sends and posts. False for a message that
// cannot cross (error set).
bool PutMessage(Writer& request, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!MessageCrosses(message)) {
        SetLastError(ERROR_ACCESS_DENIED);  // would carry a pointer of ours
        return false;
    }
    request.Put<uint32_t>(message);
    request.Put<uint64_t>(static_cast<uint64_t>(wParam));
    request.Put<uint64_t>(static_cast<uint64_t>(lParam));
    if (message != WM_COPYDATA) return true;
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr || (cds->cbData > 0 && cds->lpData == nullptr) || cds->cbData > kMaxCopyData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string name;
    {
        Server& server = TheServer();
        std::lock_guard lock(server.mutex);
        if (server.listenFd != -1) name = server.name;
    }
    std::wstring wideName(name.begin(), name.end());
    request.PutString(wideName.c_str());
    request.Put<uint64_t>(static_cast<uint64_t>(cds->dwData));
    request.Put<uint32_t>(cds->cbData);
    if (cds->cbData) request.PutBytes(cds->lpData, cds->cbData);
    return true;
}

}  // namespace

bool SendRemote(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                std::optional<UINT> timeoutMs, LRESULT* result) {
    *result = 0;
    auto remote = LookupProxy(proxy);
    if (!remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    UINT timeout = timeoutMs.value_or(kDefaultSendTimeoutMs);
    Writer request;
    request.Put<uint64_t>(remote->hwnd);
    request.Put<uint32_t>(flags);
    request.Put<uint32_t>(timeout);
    if (!PutMessage(request, message, wParam, lParam)) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout);

    int fd = -1;
    if (Connect(remote->path, remote->pid, fd) != ConnectResult::Ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // its process is gone
        return false;
    }
    if (!SendFrame(fd, kOpSend, request)) {
        ::close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The reply is read by a helper thread while this thread keeps handling
    // what is sent to it, so a receiver that sends back to us does not
    // deadlock (as with a send to another thread).
    auto record = std::make_shared<SentMessage>();
    record->hwnd = proxy;
    record->message = message;
    record->sender = CurrentQueue();
    auto error = std::make_shared<std::atomic<DWORD>>(ERROR_INVALID_WINDOW_HANDLE);
    struct ReaderEnd {
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
    };
    auto readerEnd = std::make_shared<ReaderEnd>();
    std::thread reader([fd, record, error, readerEnd] {
        std::vector<char> reply;
        uint32_t status = kNoWindow, code = ERROR_INVALID_WINDOW_HANDLE;
        int64_t value = 0;
        if (ReadReply(fd, reply, -1)) {
            Reader in(reply);
            if (!in.Get(status) || !in.Get(code) || !in.Get(value)) status = kNoWindow;
        }
        if (status != kOk) error->store(code ? code : ERROR_INVALID_WINDOW_HANDLE);
        CompleteRecord(record, static_cast<LRESULT>(value), status == kOk);
        std::lock_guard lock(readerEnd->mutex);
        readerEnd->ended = true;
        readerEnd->cv.notify_all();
    });
    bool done = AwaitRecord(record, deadline, !(flags & SMTO_BLOCK));
    if (!done) {
        // Tell the receiver we gave up and give it a moment to withdraw the
        // message, so that it does not arrive after we reported a failure.
        ::shutdown(fd, SHUT_WR);
        std::unique_lock lock(readerEnd->mutex);
        readerEnd->cv.wait_for(lock, std::chrono::milliseconds(kWithdrawGraceMs), [&] { return readerEnd->ended; });
    }
    ::shutdown(fd, SHUT_RDWR);  // ends the reader if the answer is still out
    reader.join();
    ::close(fd);
    if (!done) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    if (!record->handled) {
        SetLastError(error->load());
        return false;
    }
    *result = record->result;
    return true;
}

bool PostRemote(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam) {
    auto remote = LookupProxy(proxy);
    if (!remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (message == WM_COPYDATA) {  // only ever sent: its block lives for the call
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Writer request;
    request.Put<uint64_t>(remote->hwnd);
    if (!PutMessage(request, message, wParam, lParam)) return false;
    int fd = -1;
    if (Connect(remote->path, remote->pid, fd) != ConnectResult::Ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::vector<char> reply;
    bool ok = SendFrame(fd, kOpPost, request) && ReadReply(fd, reply, kQueryTimeoutMs);
    ::close(fd);
    uint32_t status = kNoWindow, code = ERROR_INVALID_WINDOW_HANDLE;
    if (ok) {
        Reader in(reply);
        if (!in.Get(status) || !in.Get(code)) status = kNoWindow;
    }
    if (status != kOk) {
        SetLastError(code ? code : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

}  // namespace platform_user::xproc
