/*
 * Makes and removes the shell links of the client and its uninstaller, and writes the registry
 * entries for a URL scheme and for start at logon. The methods that create links check the link
 * name and program files first, then pass each link to CreateFileShortcut, which drives the COM
 * shell link object. The matching delete methods rebuild the paths from the same constants, so a
 * change of subfolder, extension or uninstaller link name leaves links made earlier out of their
 * reach. The object holds no state of its own.
 */
#include "CShellFolder.h"

#include "FileOps.h"
#include "ProgramFiles.h"

#include <cwchar>
#include <vector>

namespace {

const wchar_t* const kUserRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// An empty folder gives the bare name, since a separator in front would turn it into a path from
// the root. "C:/App" and "C:/App/" both give "C:/App/x" for the name "x".
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + L"/" + name;
}

// A link or folder name from configuration must stay a single file name.
bool IsPlainName(const wchar_t* name) {
    if (name == nullptr || *name == L'\0') return false;
    std::wstring text(name);
    // These two hold no separator, so the loop below would let them through.
    if (text == L"." || text == L"..") return false;
    for (wchar_t c : text) {
        if (IsSeparator(c)) return false;
    }
    return true;
}

// The capacity counts characters, terminator included. With a suffix of 8 characters and a
// capacity of 260, a text of 251 just fits (251 + 8 + 1) and one of 252 is refused, with the
// buffer left as it was.
bool AppendInPlace(wchar_t* buffer, size_t capacity, const wchar_t* suffix) {
    if (buffer == nullptr) return false;
    size_t used = std::wcslen(buffer);
    size_t add = std::wcslen(suffix);
    if (used + add + 1 > capacity) return false;
    std::wmemcpy(buffer + used, suffix, add + 1);
    return true;
}

// A missing link is no error, and the outcome of the removal is not passed on, so the callers
// answer 1 either way.
void RemoveIfFile(const std::wstring& path) {
    if (FileOps::FileExist(path.c_str())) FileOps::RemoveFile(path.c_str());
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    // The shell allocates the path, so it is released here after the copy. This also runs after a
    // failed call, where freeing null does nothing.
    CoTaskMemFree(path);
    return out;
}

// A null name sets the key's default value. The size is in bytes and includes the terminator, so
// even an empty text writes one character.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

int CShellFolder::GetDesktopPath(wchar_t* out) {
    if (out == nullptr) return 0;
    // FALSE asks for the path only: a missing folder is not created.
    return SHGetSpecialFolderPathW(nullptr, out, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE) ? 1 : 0;
}

int CShellFolder::GetProgramsPath(wchar_t* out) {
    if (out == nullptr) return 0;
    return SHGetSpecialFolderPathW(nullptr, out, CSIDL_PROGRAMS, FALSE) ? 1 : 0;
}

int CShellFolder::GetIEQuickLaunchPath(wchar_t* out) {
    if (out == nullptr) return 0;
    wchar_t appData[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE)) {
        out[0] = L'\0';
        return 0;
    }
    // The path is put together in a string so that its length is known before anything reaches the
    // caller's buffer. On failure the buffer gets an empty text.
    std::wstring path = std::wstring(appData) + L"/Microsoft/Internet Explorer/Quick Launch";
    // The terminator needs a place too, so 259 characters is the longest path that fits.
    if (path.size() >= MAX_PATH) {
        out[0] = L'\0';
        return 0;
    }
    std::wmemcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

std::wstring CShellFolder::GetDesktopPath2() { return KnownFolder(FOLDERID_PublicDesktop); }

std::wstring CShellFolder::GetProgramsPath2() { return KnownFolder(FOLDERID_Programs); }

int CShellFolder::CreateFileShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* linkName,
                                     const wchar_t* workingDir, WORD hotkey, const wchar_t* description,
                                     int showCmd, const wchar_t* icon, const wchar_t* arguments) {
    if (folder == nullptr) return 0;
    std::wstring targetPath;
    if (target) {
        targetPath = target;
    } else {
        wchar_t self[MAX_PATH] = {};
        DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        // A full buffer means the path was cut short, and a link to a truncated path would lead
        // nowhere.
        if (length == 0 || length >= MAX_PATH) return 0;
        targetPath = self;
    }
    if (targetPath.empty()) return 0;

    std::wstring fileName;
    if (linkName && *linkName) {
        fileName = linkName;
    } else {
        // "C:/App/tool.exe" gives the base "tool.exe" and a link named "tool" plus the link
        // extension. In ".tool" the dot at position 0 belongs to the name, which is therefore kept
        // whole.
        size_t cut = targetPath.find_last_of(L"/\\");
        std::wstring base = cut == std::wstring::npos ? targetPath : targetPath.substr(cut + 1);
        size_t dot = base.rfind(L'.');
        // Replace the extension; a name without one gets the link's.
        fileName = (dot == std::wstring::npos || dot == 0 ? base : base.substr(0, dot)) + kLinkExtension;
    }
    std::wstring linkPath = Join(folder, fileName);

    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        link == nullptr) {
        return 0;
    }
    int result = 0;
    IPersistFile* file = nullptr;
    // Target and icon must be accepted, or no link is written. The settings after them are
    // optional extras: their results are ignored and a link without them is still saved.
    if (SUCCEEDED(link->SetPath(targetPath.c_str())) &&
        SUCCEEDED(link->SetIconLocation(icon ? icon : targetPath.c_str(), 0))) {
        if (workingDir) link->SetWorkingDirectory(workingDir);
        if (hotkey) link->SetHotkey(hotkey);
        if (description) link->SetDescription(description);
        link->SetShowCmd(showCmd);
        if (arguments) link->SetArguments(arguments);
        // Saving goes through a second interface of the same object. It has its own reference, so
        // both it and the link are released, and result stays 0 unless Save succeeds.
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
            result = SUCCEEDED(file->Save(linkPath.c_str(), TRUE)) ? 1 : 0;
            file->Release();
        }
    }
    link->Release();
    return result;
}

int CShellFolder::CreateShortcut2(const wchar_t* name) {
    if (!IsPlainName(name)) return 0;
    std::wstring programDir = FileOps::GetCurrentDir();
    if (programDir.empty()) return 0;
    std::wstring client = Join(programDir, kClientProgramFile);
    std::wstring uninstaller = Join(programDir, kUninstallProgramFile);
    // The last check that can refuse. From here on the links are made as far as possible, and the
    // answer is 1 even when a folder is not found or a link is not saved.
    if (!FileOps::FileExist(client.c_str())) return 0;
    std::wstring linkName = std::wstring(name) + kLinkExtension;

    std::wstring desktop = GetDesktopPath2();
    if (!desktop.empty()) {
        CreateFileShortcut(client.c_str(), desktop.c_str(), linkName.c_str(), programDir.c_str(), 0, name,
                           SW_SHOWNORMAL, nullptr, nullptr);
    }
    std::wstring programs = GetProgramsPath2();
    if (!programs.empty()) {
        std::wstring menu = Join(programs, kProgramsSubfolder) + L"/";
        if (FileOps::MakeSureDirExist(menu.c_str())) {
            CreateFileShortcut(client.c_str(), menu.c_str(), linkName.c_str(), programDir.c_str(), 0, name,
                               SW_SHOWNORMAL, nullptr, nullptr);
            if (FileOps::FileExist(uninstaller.c_str())) {
                CreateFileShortcut(uninstaller.c_str(), menu.c_str(), kUninstallLinkName, programDir.c_str(), 0,
                                   L"Uninstall.exe", SW_SHOWNORMAL, nullptr, nullptr);
            }
        }
    }
    return 1;
}

// Sends no notice to the shell and leaves the Start-menu folder in place, even if it is now empty.
// The name is not altered, unlike in DeleteShortcut.
int CShellFolder::DeleteShortcut2(const wchar_t* name) {
    if (!IsPlainName(name)) return 0;
    std::wstring linkName = std::wstring(name) + kLinkExtension;
    std::wstring desktop = GetDesktopPath2();
    if (!desktop.empty()) RemoveIfFile(Join(desktop, linkName));
    std::wstring programs = GetProgramsPath2();
    if (!programs.empty()) {
        std::wstring menu = Join(programs, kProgramsSubfolder);
        RemoveIfFile(Join(menu, linkName));
        RemoveIfFile(Join(menu, kUninstallLinkName));
    }
    return 1;
}

// Works like CreateShortcut2, but takes the folder from the caller and looks up the shell folders
// through fixed buffers. Here too, a link that could not be saved does not change the result.
int CShellFolder::CreateShortcut(const wchar_t* installDir, const wchar_t* name) {
    if (installDir == nullptr || *installDir == L'\0' || !IsPlainName(name)) return 0;
    std::wstring client = Join(installDir, kClientProgramFile);
    std::wstring uninstaller = Join(installDir, kUninstallProgramFile);
    if (!FileOps::FileExist(client.c_str())) return 0;
    std::wstring linkName = std::wstring(name) + kLinkExtension;

    wchar_t desktop[MAX_PATH] = {};
    if (GetDesktopPath(desktop)) {
        CreateFileShortcut(client.c_str(), desktop, linkName.c_str(), installDir, 0, name, SW_SHOWNORMAL, nullptr,
                           nullptr);
    }
    wchar_t programs[MAX_PATH] = {};
    if (GetProgramsPath(programs)) {
        std::wstring menu = Join(programs, kProgramsSubfolder) + L"/";
        if (FileOps::MakeSureDirExist(menu.c_str())) {
            CreateFileShortcut(client.c_str(), menu.c_str(), linkName.c_str(), installDir, 0, name, SW_SHOWNORMAL,
                               nullptr, nullptr);
            if (FileOps::FileExist(uninstaller.c_str())) {
                CreateFileShortcut(uninstaller.c_str(), menu.c_str(), kUninstallLinkName, installDir, 0,
                                   L"Uninstall", SW_SHOWNORMAL, nullptr, nullptr);
            }
            // NotifyShell cuts its argument in place, so it gets a writable copy. The trailing
            // separator is left off: with it, the cut would only remove that separator, and the
            // update would be reported for the new folder instead of its parent.
            std::vector<wchar_t> notice(menu.begin(), menu.end() - 1);
            notice.push_back(L'\0');
            NotifyShell(SHCNE_MKDIR | SHCNE_INTERRUPT, notice.data());
        }
    }
    return 1;
}

int CShellFolder::CreateVYLQuickWay(const wchar_t* installDir, wchar_t* name, size_t nameCapacity) {
    if (installDir == nullptr || *installDir == L'\0' || !IsPlainName(name)) return 0;
    std::wstring client = Join(installDir, kClientProgramFile);
    std::wstring uninstaller = Join(installDir, kUninstallProgramFile);
    if (!FileOps::FileExist(client.c_str()) || !FileOps::FileExist(uninstaller.c_str())) return 0;
    // Copied before the extension is appended below, so that the link's description stays the
    // plain name.
    std::wstring description(name);
    // Comes after the checks, so a call refused by them leaves the name untouched. Once past this
    // line the name keeps its extension; passing the same buffer again would append a second one.
    if (!AppendInPlace(name, nameCapacity, kLinkExtension)) return 0;

    wchar_t desktop[MAX_PATH] = {};
    if (GetDesktopPath(desktop)) {
        CreateFileShortcut(client.c_str(), desktop, name, nullptr, 0, description.c_str(), SW_SHOWNORMAL, nullptr,
                           nullptr);
    }
    wchar_t programs[MAX_PATH] = {};
    if (GetProgramsPath(programs)) {
        std::wstring menu = Join(programs, kProgramsSubfolder) + L"/";
        if (FileOps::MakeSureDirExist(menu.c_str())) {
            CreateFileShortcut(client.c_str(), menu.c_str(), name, installDir, 0, description.c_str(),
                               SW_SHOWNORMAL, nullptr, nullptr);
            // No test for the uninstaller is needed here, as its absence has already ended the
            // call.
            CreateFileShortcut(uninstaller.c_str(), menu.c_str(), kUninstallLinkName, installDir, 0, L"Uninstall",
                               SW_SHOWNORMAL, nullptr, nullptr);
            std::vector<wchar_t> notice(menu.begin(), menu.end() - 1);
            notice.push_back(L'\0');
            NotifyShell(SHCNE_MKDIR | SHCNE_INTERRUPT, notice.data());
        }
    }
    return 1;
}

int CShellFolder::DeleteShortcut(wchar_t* name, size_t nameCapacity) {
    // The name is checked before it is changed. Callers pass the plain name without the extension,
    // and find it extended afterwards.
    if (!IsPlainName(name) || !AppendInPlace(name, nameCapacity, kLinkExtension)) return 0;
    wchar_t desktop[MAX_PATH] = {};
    if (GetDesktopPath(desktop)) {
        std::wstring link = Join(desktop, name);
        RemoveIfFile(link);
        // A copy again, because NotifyShell shortens what it gets. The notice goes out whether or
        // not a link was there to delete.
        std::vector<wchar_t> notice(link.begin(), link.end());
        notice.push_back(L'\0');
        NotifyShell(SHCNE_DELETE, notice.data());
    }
    wchar_t programs[MAX_PATH] = {};
    if (GetProgramsPath(programs)) {
        std::wstring link = Join(Join(programs, kProgramsSubfolder), name);
        RemoveIfFile(link);
        std::vector<wchar_t> notice(link.begin(), link.end());
        notice.push_back(L'\0');
        NotifyShell(SHCNE_DELETE, notice.data());
    }
    return 1;
}

int CShellFolder::DeleteVYLQuickWay(wchar_t* name, size_t nameCapacity) {
    // Must run first: it checks the name and appends the extension, and a refused name ends the
    // call before the folder is touched.
    if (!DeleteShortcut(name, nameCapacity)) return 0;
    wchar_t programs[MAX_PATH] = {};
    if (GetProgramsPath(programs)) {
        std::wstring menu = Join(programs, kProgramsSubfolder);
        RemoveIfFile(Join(menu, kUninstallLinkName));
        // Removes the folder with whatever else lies in it, including links made under other
        // names.
        if (FileOps::DirExist(menu.c_str())) DeleteFolder(menu.c_str());
    }
    return 1;
}

int CShellFolder::DeleteLink(const wchar_t* paths) {
    if (paths == nullptr || *paths == L'\0') return 0;
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    // The list is handed on without a copy, so its double terminator must come from the caller:
    // "a", NUL, "b", NUL, NUL names two paths. DeleteFolder adds it for a single path.
    operation.pFrom = paths;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0 ? 1 : 0;
}

int CShellFolder::DeleteFolder(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return 0;
    size_t length = std::wcslen(path);
    if (length >= MAX_PATH) return 0;
    std::vector<wchar_t> list(path, path + length);
    // The first NUL ends the path and the second ends the list. Without the second, the shell
    // would read on past the buffer for further paths.
    list.push_back(L'\0');
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.data();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0 ? 1 : 0;
}

void CShellFolder::NotifyShell(LONG event, wchar_t* path) {
    if (path == nullptr) return;
    // The flush makes the call wait until the notice is delivered, before the same buffer is cut
    // below.
    SHChangeNotify(event, SHCNF_PATHW | SHCNF_FLUSH, path, nullptr);
    wchar_t* cut = nullptr;
    for (wchar_t* p = path; *p; ++p) {
        if (IsSeparator(*p)) cut = p;
    }
    // "C:/Menu/Game" becomes "C:/Menu". A path without a separator stays whole and is reported
    // twice.
    if (cut) *cut = L'\0';
    SHChangeNotify(SHCNE_UPDATEDIR | SHCNE_INTERRUPT, SHCNF_PATHW, path, nullptr);
}

int CShellFolder::RegisterURLProtocol(const wchar_t* scheme, const wchar_t* program, const wchar_t* description,
                                      const wchar_t* arguments) {
    // A backslash in the scheme would be read as a key path and create nested keys instead of one
    // scheme key.
    if (scheme == nullptr || *scheme == L'\0' || std::wcschr(scheme, L'\\') || program == nullptr) return 0;
    HKEY keys[4] = {};
    const wchar_t* const names[4] = {scheme, L"shell", L"open", L"command"};
    bool ok = true;
    HKEY parent = HKEY_CLASSES_ROOT;
    // Each key is created below the one before it, which gives scheme\shell\open\command. The
    // first failure ends the loop; keys and values written up to then stay in the registry.
    for (int i = 0; i < 4 && ok; ++i) {
        ok = RegCreateKeyExW(parent, names[i], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &keys[i], nullptr) == ERROR_SUCCESS;
        parent = keys[i];
        if (ok && i == 0) {
            if (description && *description) ok = SetString(keys[0], nullptr, description) == ERROR_SUCCESS;
            if (ok) ok = SetString(keys[0], L"URL Protocol", L"") == ERROR_SUCCESS;
        }
    }
    // The command is written last, once the key chain stands. The arguments follow the closing
    // quote directly, so they must bring their own leading blank, as in " %1".
    if (ok) {
        // A quote in the program's name is doubled: it cannot end the quotes.
        std::wstring command = JovQuoteCommandLineProgram(program) + (arguments ? arguments : L"");
        ok = SetString(keys[3], nullptr, command) == ERROR_SUCCESS;
    }
    // The array starts out as null, so after an early failure only the keys that were opened are
    // closed.
    for (HKEY key : keys) {
        if (key) RegCloseKey(key);
    }
    return ok ? 1 : 0;
}

int CShellFolder::RegisterStartUp(const wchar_t* valueName, const wchar_t* command) {
    if (valueName == nullptr || command == nullptr) return 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return 0;
    }
    // The command is stored as given, replacing an earlier value of that name. Quotes around a
    // program path with blanks are up to the caller.
    LSTATUS status = SetString(key, valueName, command);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 1 : 0;
}

int CShellFolder::IsRegistryValueExist(HKEY root, const wchar_t* subKey, const wchar_t* valueName) {
    HKEY key = nullptr;
    // A key that exists but may not be read also counts as absent.
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    int result = 1;
    if (valueName) {
        // With no type, data or size asked for, the query only tests that the value is there. An
        // empty name, unlike null, asks for the key's default value.
        result = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? 1 : 0;
    }
    RegCloseKey(key);
    return result;
}
