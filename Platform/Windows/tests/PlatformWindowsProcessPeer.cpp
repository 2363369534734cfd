// A child program for the process, shell and registry tests. The first
// argument picks what it does:
//
//   exit N                      ends with exit code N
//   hold [SECONDS]              waits (60 s at most) until it is ended; it
//                               also ends when its parent dies
//   record PATH                 writes its working folder and its arguments
//                               (argv[0] first), each ended by a NUL, to PATH
//                               (a FIFO the test reads), then ends with 0
//   reg-write SUBKEY PREFIX N   sets the DWORD values PREFIX0..PREFIX<N-1>
//                               of HKEY_CURRENT_USER\SUBKEY, one call each
//   reg-expect SUBKEY NAME TEXT ends with 0 when the string value NAME of
//                               HKEY_CURRENT_USER\SUBKEY is TEXT, else 3
#include <windows.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::wstring Wide(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

int Hold(int seconds) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 4;   // the parent is already gone
    timespec left{seconds, 0};
    while (::nanosleep(&left, &left) != 0) {
    }
    return 0;
}

int Record(int argc, char** argv, const char* path) {
    std::string content;
    char cwd[PATH_MAX] = {};
    if (::getcwd(cwd, sizeof cwd)) content += cwd;
    content.push_back('\0');
    for (int i = 0; i < argc; ++i) {
        content += argv[i];
        content.push_back('\0');
    }
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 5;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok ? 0 : 6;
}

int RegWrite(const std::string& subKey, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(subKey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return 7;
        }
        DWORD value = static_cast<DWORD>(i);
        LSTATUS status = RegSetValueExW(key, Wide(prefix + std::to_string(i)).c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return 8;
    }
    return 0;
}

int RegExpect(const std::string& subKey, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(subKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 3;
    wchar_t buffer[512] = {};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ && Wide(text) == buffer ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "hold") return Hold(argc > 2 ? std::atoi(argv[2]) : 60);
    if (mode == "record" && argc > 2) return Record(argc, argv, argv[2]);
    if (mode == "reg-write" && argc > 4) return RegWrite(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "reg-expect" && argc > 4) return RegExpect(argv[2], argv[3], argv[4]);
    return 2;
}
