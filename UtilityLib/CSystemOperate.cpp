#include "CSystemOperate.h"

#include "NoCase.h"
#include "winsock2.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const wchar_t* const kMachineRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kStartupValue = L"Q7GamesVYL";
const wchar_t* const kIeKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
const wchar_t* const kFlashKey = L"SOFTWARE\\Macromedia\\FlashPlayer";

// Image names compare without regard to case, and a ".exe" suffix on
// either side is ignored: programs here have none, callers may still write it.
std::wstring ImageKey(const wchar_t* name) {
    std::wstring key = jov::text::ToLowerAscii(name);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, L".exe") == 0) key.resize(key.size() - 4);
    return key;
}

// Reads a string value of HKEY_LOCAL_MACHINE\subKey into `out` (at most
// kVersionChars - 1 characters). false only when the key cannot be opened.
bool ReadVersion(const wchar_t* subKey, const wchar_t* valueName, wchar_t* out) {
    if (out == nullptr) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::wstring text;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        std::vector<BYTE> data(bytes + sizeof(wchar_t), 0);
        DWORD got = bytes;
        if (RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
            // The stored text need not end with a NUL; the extra zeroed room ends it.
            text.assign(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
            size_t nul = text.find(L'\0');
            if (nul != std::wstring::npos) text.resize(nul);
        }
    }
    RegCloseKey(key);
    if (text.size() > CSystemOperate::kVersionChars - 1) text.resize(CSystemOperate::kVersionChars - 1);
    text.copy(out, text.size());
    out[text.size()] = L'\0';
    return true;
}

}  // namespace

bool CSystemOperate::StartupRun() {
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A cut path would start the wrong program at logon.
    if (length == 0 || length >= MAX_PATH) return false;
    HKEY key = nullptr;
    // The Run key is created when missing: a fresh registry here has none.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LSTATUS status = RegSetValueExW(key, kStartupValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                    (length + 1) * sizeof(wchar_t));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    // The machine-wide value starts nothing in the user's desktop session:
    // the user's own value, as a command line, is what the session's
    // autostart follows.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMachineRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring command = JovQuoteCommandLineProgram(std::wstring(path, length));
    status = RegSetValueExW(key, kStartupValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

namespace {

bool DeleteRunValue(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kMachineRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    LSTATUS status = RegDeleteValueW(key, kStartupValue);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool HasRunValue(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kMachineRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    LSTATUS status = RegQueryValueExW(key, kStartupValue, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace

bool CSystemOperate::DeleteStartupRun() {
    const bool machine = DeleteRunValue(HKEY_LOCAL_MACHINE);
    const bool user = DeleteRunValue(HKEY_CURRENT_USER);
    return (machine || user) && !HasStartupRun();
}

bool CSystemOperate::HasStartupRun() { return HasRunValue(HKEY_LOCAL_MACHINE) || HasRunValue(HKEY_CURRENT_USER); }

bool CSystemOperate::GetIPAddress(wchar_t* out) {
    if (out == nullptr) return false;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (!ok) return false;
    size_t i = 0;
    for (; text[i]; ++i) out[i] = static_cast<wchar_t>(text[i]);
    out[i] = L'\0';
    return true;
}

bool CSystemOperate::KillProcessFromName(const wchar_t* name) {
    if (name == nullptr) return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const std::wstring wanted = ImageKey(name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (ImageKey(entry.szExeFile) != wanted) continue;
        // Processes we may not end (other users') are left alone.
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return true;
}

bool CSystemOperate::IsProcessProgramUnder(DWORD processId, const wchar_t* folder) {
    if (folder == nullptr || *folder == L'\0') return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return false;
    std::vector<wchar_t> path(4096);
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &size);
    CloseHandle(process);
    if (!read) return false;
    std::wstring base(folder);
    while (base.size() > 1 && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
    const std::wstring program(path.data(), size);
    // Below the folder at a separator: "/sandbox" does not hold "/sandbox2/x".
    return program.size() > base.size() + 1 && program.compare(0, base.size(), base) == 0 &&
           (program[base.size()] == L'/' || base == L"/");
}

bool CSystemOperate::KillProcessFromNameAndWait(const wchar_t* name, DWORD waitMs, const wchar_t* onlyUnder) {
    if (name == nullptr) return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const std::wstring wanted = ImageKey(name);
    const bool limited = onlyUnder != nullptr && *onlyUnder != L'\0';
    const DWORD self = GetCurrentProcessId();
    bool allEnded = true;
    std::vector<HANDLE> ending;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || ImageKey(entry.szExeFile) != wanted) continue;
        if (limited && !IsProcessProgramUnder(entry.th32ProcessID, onlyUnder)) continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            // Gone since the snapshot, or not ours to end.
            if (GetLastError() != ERROR_INVALID_PARAMETER) allEnded = false;
            continue;
        }
        if (!TerminateProcess(process, 0)) allEnded = false;
        ending.push_back(process);
    }
    CloseHandle(snapshot);
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (HANDLE process : ending) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        if (WaitForSingleObject(process, left) != WAIT_OBJECT_0) allEnded = false;
        CloseHandle(process);
    }
    return allEnded;
}

bool CSystemOperate::GetIeVersion(wchar_t* out) { return ReadVersion(kIeKey, L"Version", out); }

bool CSystemOperate::GetFlashVersion(wchar_t* out) { return ReadVersion(kFlashKey, L"CurrentVersion", out); }

bool CSystemOperate::RunExecute(HWND hwnd, const wchar_t* file, const wchar_t* parameters) {
    HINSTANCE result = ShellExecuteW(hwnd, L"open", file, parameters, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}
