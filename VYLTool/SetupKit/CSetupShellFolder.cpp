/*
 * Creates and removes the program's shortcuts and registry entries, and finds or ends running
 * processes by name. CreateVYLQuickWay and DeleteVYLQuickWay derive their locations from the same
 * GetDesktopPath2 and ProgramsFolder calls, so a link moved in one must move in the other. The
 * install folder passes through one registry value that the setter encodes as UTF-8 and the getter
 * decodes. Both process methods ask SandboxRoot again on each call, so no scope is stored in the
 * object.
 */
#include "CSetupShellFolder.h"

#include "CCharacterConversion.h"
#include "CSystemOperate.h"
#include "FileOps.h"
#include "NoCase.h"
#include "ProgramFiles.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Counts the terminating zero, and serves as both the writer's limit and the reader's buffer size.
// Raising it for the writer alone would store values that the reader's query then rejects as too
// long.
constexpr size_t kInstallDirBytes = 260;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// "C:/Apps" and "C:/Apps/" both give "C:/Apps/x" for the name "x". An empty folder gives the bare
// name, which is a relative path, so callers test for empty first where that matters.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + L"/" + name;
}

// Only the ending is compared without case; the rest keeps its letters, so "Hub.EXE" gives "Hub".
// The length test leaves a name that is just ".exe" whole instead of making it empty.
std::wstring WithoutExe(const std::wstring& name) {
    if (name.size() > 4 && jov::text::ToLowerAscii(name.substr(name.size() - 4)) == L".exe") {
        return name.substr(0, name.size() - 4);
    }
    return name;
}

std::wstring ProgramsFolder(CShellFolder& shell) {
    // An empty result must stay empty: joined, it would become the relative path "JOVGames", and
    // the callers would create or delete links below the current directory.
    const std::wstring programs = shell.GetProgramsPath2();
    return programs.empty() ? programs : Join(programs, CSetupShellFolder::kProgramsFolderName);
}

// A link our shell wrote: one that loads as a shell link. A file the user
// put there under any name, ours included, is not one.
bool IsOwnLink(const std::wstring& path) {
    // CoInitialize also succeeds when this thread already has COM, and each success needs its own
    // CoUninitialize. A failure, such as another threading mode being set, must not be balanced,
    // hence the flag; the link object is still tried then.
    const bool com = SUCCEEDED(CoInitialize(nullptr));
    bool ours = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        link != nullptr) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr) {
            // Loading is the whole test: the link's target is not looked at, so a link to another
            // program counts as well.
            ours = SUCCEEDED(file->Load(path.c_str(), 0));
            file->Release();
        }
        link->Release();
    }
    // Comes last because both interface pointers have to be released while COM is still up.
    if (com) CoUninitialize();
    return ours;
}

void RemoveOwnLink(const std::wstring& path) {
    if (FileOps::FileExist(path.c_str()) && IsOwnLink(path)) FileOps::RemoveFile(path.c_str());
}

}  // namespace

std::wstring CSetupShellFolder::SandboxRoot() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"JOV_SANDBOX_ROOT", buffer, MAX_PATH);
    // On success the length excludes the terminator; for a buffer that is too small it is the size
    // needed, which is at least MAX_PATH. Unset and too long both end as an empty string.
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

int CSetupShellFolder::CreateVYLQuickWay(const wchar_t* programFolder) {
    if (programFolder == nullptr || *programFolder == L'\0') return 0;
    const std::wstring folder(programFolder);
    const std::wstring client = Join(folder, kClientProgramFile);
    const std::wstring uninstaller = Join(folder, kUninstallProgramFile);
    if (!FileOps::FileExist(client.c_str()) || !FileOps::FileExist(uninstaller.c_str())) return 0;

    const std::wstring desktop = GetDesktopPath2();
    if (!desktop.empty()) {
        CreateFileShortcut(client.c_str(), desktop.c_str(), kClientLinkName, nullptr, 0, L"JOV Games Hub",
                           SW_SHOWNORMAL, nullptr, nullptr);
    }
    const std::wstring menu = ProgramsFolder(*this);
    if (!menu.empty() && FileOps::MakeSureDirExist((menu + L"/").c_str())) {
        CreateFileShortcut(client.c_str(), menu.c_str(), kClientLinkName, folder.c_str(), 0, L"JOV Games Hub",
                           SW_SHOWNORMAL, nullptr, nullptr);
        CreateFileShortcut(uninstaller.c_str(), menu.c_str(), kUninstallLinkName, folder.c_str(), 0, L"Uninstall",
                           SW_SHOWNORMAL, nullptr, nullptr);
        // The vector gives NotifyShell a writable copy of the path; it adds no terminator of its
        // own, so one is pushed.
        std::vector<wchar_t> path(menu.begin(), menu.end());
        path.push_back(L'\0');
        NotifyShell(SHCNE_MKDIR | SHCNE_INTERRUPT, path.data());
    }
    return 1;
}

int CSetupShellFolder::DeleteVYLQuickWay() {
    const std::wstring desktop = GetDesktopPath2();
    if (!desktop.empty()) RemoveOwnLink(Join(desktop, kClientLinkName));
    const std::wstring menu = ProgramsFolder(*this);
    if (!menu.empty()) {
        // Our links go, whatever their names; what the user keeps in the
        // folder stays, and so does the folder then.
        std::vector<std::wstring> names;
        // Names are collected first and deleted after FindClose, so the folder does not change
        // while it is being listed. Skipping directories also drops "." and "..".
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(Join(menu, L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        for (const std::wstring& name : names) RemoveOwnLink(Join(menu, name));
        // Relies on RemoveDirectoryW refusing a folder that is not empty; this is what keeps the
        // user's files, so it must not become a recursive delete.
        RemoveDirectoryW(menu.c_str());
        std::vector<wchar_t> path(menu.begin(), menu.end());
        path.push_back(L'\0');
        NotifyShell(SHCNE_DELETE | SHCNE_INTERRUPT, path.data());
    }
    return 1;
}

int CSetupShellFolder::SetVYLInstallDir(const wchar_t* installFolder) {
    if (installFolder == nullptr) return 0;
    std::string bytes;
    // An empty folder is let through whatever the converter returns, so the stored folder can be
    // cleared; other text has to convert.
    if (!CCharacterConversion::UnicodeToUtf8(installFolder, bytes) && *installFolder != L'\0') return 0;
    // The limit is in bytes, not characters: 259 bytes of text fit with the terminator, while 130
    // characters of two bytes each make 260 and are refused.
    if (bytes.size() + 1 > kInstallDirBytes) return 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallDirKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return 0;
    }
    // The wide function is given UTF-8 bytes, so the value has to be read back as bytes, as
    // GetOldVYLInstallDir does, and not as wide text.
    const LSTATUS status = RegSetValueExW(key, kInstallDirValue, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(bytes.c_str()),
                                          static_cast<DWORD>(bytes.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 1 : 0;
}

int CSetupShellFolder::GetOldVYLInstallDir(wchar_t* out) {
    if (out == nullptr) return 0;
    // Set before anything can fail, so the caller finds an empty string after each later return of
    // 0.
    out[0] = L'\0';
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallDirKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    BYTE data[kInstallDirBytes] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes stored, which bounds
    // the scan below.
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, kInstallDirValue, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return 0;
    // The text is the bytes the registry gave, up to the first zero: a value
    // written without its terminator is not read beyond its end.
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    std::wstring text;
    // Empty text skips the converter and still succeeds, so a result of 1 can come with an empty
    // `out`.
    if (length > 0 && !CCharacterConversion::Utf8ToUnicode(std::string(reinterpret_cast<char*>(data), length), text)) {
        return 0;
    }
    // At most 259 characters pass, which leaves room for the terminator in the caller's MAX_PATH
    // buffer.
    if (text.size() >= MAX_PATH) return 0;
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

int CSetupShellFolder::FindRunProcess(const wchar_t* exeName) {
    if (exeName == nullptr || *exeName == L'\0') return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const std::wstring wanted = WithoutExe(exeName);
    const std::wstring sandbox = SandboxRoot();
    int found = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        // The name is compared first, so the program's location is looked up only for processes
        // that match. "Hub.exe" matches a process "Hub" but not "hub".
        if (WithoutExe(entry.szExeFile) != wanted) continue;
        if (!sandbox.empty() && !CSystemOperate::IsProcessProgramUnder(entry.th32ProcessID, sandbox.c_str())) continue;
        found = 1;
    }
    CloseHandle(snapshot);
    return found;
}

int CSetupShellFolder::KillProcessFromName(const wchar_t* exeName) {
    const std::wstring sandbox = SandboxRoot();
    return CSystemOperate::KillProcessFromNameAndWait(exeName, kKillWaitMs,
                                                      sandbox.empty() ? nullptr : sandbox.c_str())
               ? 1
               : 0;
}

int CSetupShellFolder::ModifyRegistry(const wchar_t* programFolder) {
    if (programFolder == nullptr || *programFolder == L'\0') return 0;
    const std::wstring service = Join(programFolder, kServiceProgramFile);
    const int scheme = RegisterURLProtocol(kServiceScheme, service.c_str(), L"JOVGames", L" --UrlParam %1");
    std::wstring command = JovQuoteCommandLineProgram(service) + L" --AutoStart";
    // Turns each pair of backslashes into one. Stepping past the one that is kept makes a run of
    // four end as two; without the step it would shrink to one.
    for (size_t at = command.find(L"\\\\"); at != std::wstring::npos; at = command.find(L"\\\\", at)) {
        command.erase(at, 1);
        ++at;
    }
    const int run = RegisterStartUp(kServiceRunValue, command.c_str());
    return scheme && run ? 1 : 0;
}

int CSetupShellFolder::DeleteRegistry(std::wstring* failed) {
    const int run = DeleteRegistryValueFromStartup(HKEY_CURRENT_USER, kUserRunKey, kServiceRunValue);
    const int scheme = DeleteRegistryKey(HKEY_CLASSES_ROOT, kServiceScheme);
    // Clearing first keeps names from an earlier call out of a reused string. The comma appears
    // only when both failed: "run value, url scheme".
    if (failed) {
        failed->clear();
        if (!run) failed->append(L"run value");
        if (!scheme) failed->append(failed->empty() ? L"url scheme" : L", url scheme");
    }
    return run && scheme ? 1 : 0;
}

int CSetupShellFolder::DeleteRegistryValueFromStartup(HKEY root, const wchar_t* subKey, const wchar_t* valueName) {
    HKEY key = nullptr;
    // Asks only for the right that deleting a value needs. A missing key gives 0, just as a
    // missing value does.
    if (RegOpenKeyExW(root, subKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 0;
    const LSTATUS status = RegDeleteValueW(key, valueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 1 : 0;
}

int CSetupShellFolder::DeleteRegistryKey(HKEY root, const wchar_t* subKey) {
    // With a null name RegDeleteTreeW would empty `root` itself, which is HKEY_CLASSES_ROOT when
    // DeleteRegistry calls, so this test must stay ahead of it.
    if (subKey == nullptr || *subKey == L'\0') return 0;
    return RegDeleteTreeW(root, subKey) == ERROR_SUCCESS ? 1 : 0;
}
