// Helpers of the registry, process and shell tests: temporary folders,
// environment overrides, the child program and reading what it reports.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace shelltest {

// A fresh folder under TMPDIR, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or, with null, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// The child program next to the test program (PlatformWindowsProcessPeer).
std::string PeerPath();
// A copy of the child program under `name` in `dir` (mode 0755).
std::string CopyPeer(const std::string& dir, const std::string& name);
// A name no other test process uses at the same time.
std::string UniqueName(const std::string& tag);

// A FIFO at `path`; reads everything one writer puts into it, waiting at
// most `timeoutMs` for the writer to come and finish. Nothing on time-out.
void MakeFifo(const std::string& path);
std::optional<std::string> ReadFifo(const std::string& path, int timeoutMs);
// Splits NUL-ended items.
std::vector<std::string> SplitNul(const std::string& text);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content, int mode = 0644);
bool Exists(const std::string& path);

// Waits (polling, at most `timeoutMs`) until the id is gone from /proc.
bool WaitGone(DWORD pid, int timeoutMs);

// Starts a command line through CreateProcessW; the handle or null.
HANDLE Start(const std::wstring& commandLine, const wchar_t* workingDir = nullptr, DWORD* pid = nullptr);

}  // namespace shelltest
