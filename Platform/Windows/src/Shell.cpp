// Shell part of the subset: COM initialisation, known folders, shell links
// written as desktop entries, ShellExecute, file deletion and change notices.
#include "AtomicFile.h"
#include "DesktopEntries.h"
#include "Mmdeviceapi.h"
#include "Processes.h"
#include "ShellAPI.h"
#include "ShlObj.h"
#include "StateDir.h"
#include "Utf8Text.h"
#include "WinBase.h"
#include "WinUser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

using jov::platform::WriteFileAtomically;
using jov::text::FromUtf8;
using jov::text::ToUtf8;

// Identifiers of this subset's classes, interfaces and folders.
const IID IID_IUnknown = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x00, 0x01}};
const CLSID CLSID_ShellLink = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x01, 0x01}};
const IID IID_IShellLinkW = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x01, 0x02}};
const IID IID_IPersistFile = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x01, 0x03}};
const KNOWNFOLDERID FOLDERID_Desktop = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x01}};
const KNOWNFOLDERID FOLDERID_PublicDesktop = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x02}};
const KNOWNFOLDERID FOLDERID_Programs = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x03}};
const KNOWNFOLDERID FOLDERID_CommonPrograms = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x04}};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x05}};
const KNOWNFOLDERID FOLDERID_LocalAppData = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x06}};
const KNOWNFOLDERID FOLDERID_ProgramData = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x07}};
const KNOWNFOLDERID FOLDERID_Documents = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x02, 0x08}};

// ---- COM initialisation -------------------------------------------------------------

namespace {

// COM state of one thread: how many initialisations are still open and which model the first of
// them chose. The model only counts while count is above zero, so a thread that has closed them
// all may pick another one.
struct ComThread {
    int count = 0;
    DWORD model = 0;
};
// Per thread, so each thread must initialise for itself before CoCreateInstance works there,
// whatever other threads did.
thread_local ComThread t_com;

}  // namespace

// Only the apartment bit is compared, and other flags are ignored. A nested call with the same
// model returns S_FALSE, which is still a success and needs its own CoUninitialize.
// RPC_E_CHANGED_MODE leaves the count alone, so that call must not be balanced.
HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0 && t_com.model != model) return RPC_E_CHANGED_MODE;
    t_com.model = model;
    return t_com.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Only the count goes down and nothing is torn down, so objects already created stay usable.
// Surplus calls stop at zero instead of making the count negative, which would upset the next
// initialisation.
void CoUninitialize() {
    if (t_com.count > 0) --t_com.count;
}

HRESULT OleInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void OleUninitialize() { CoUninitialize(); }

// A request for zero bytes still gets a block of one, so a null result means out of memory and
// nothing else.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(LPVOID memory) { std::free(memory); }

// ---- known folders --------------------------------------------------------------------

namespace {

// The folders that really differ here. The per-user and the common Windows folders are folded into
// these by FromCsidl and FromKnownFolder.
enum class Folder { Desktop, Programs, RoamingData, LocalData, Documents };

std::string FolderPath(Folder folder) {
    using jov::platform::desktop::XdgFolder;
    switch (folder) {
        case Folder::Desktop: return XdgFolder("XDG_DESKTOP_DIR", "Desktop");
        case Folder::Programs: {
            std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
            // An empty base stays empty, so that ResolveFolder reports a failure instead of
            // handing out "/applications" at the root.
            return data.empty() ? data : data + "/applications";
        }
        case Folder::RoamingData: return XdgFolder("XDG_CONFIG_HOME", ".config");
        case Folder::LocalData: return XdgFolder("XDG_DATA_HOME", ".local/share");
        case Folder::Documents: return XdgFolder("XDG_DOCUMENTS_DIR", "Documents");
    }
    // Reached only by a value outside the enumeration. The empty path makes ResolveFolder fail.
    return {};
}

// The create flag is part of the same integer and has to be masked off first, or no case would
// match. The common folders map to the user's own ones, so a link saved to either desktop lands in
// the same place.
std::optional<Folder> FromCsidl(int csidl) {
    switch (csidl & ~CSIDL_FLAG_CREATE) {
        case CSIDL_DESKTOP: case CSIDL_DESKTOPDIRECTORY: case CSIDL_COMMON_DESKTOPDIRECTORY: return Folder::Desktop;
        case CSIDL_PROGRAMS: case CSIDL_COMMON_PROGRAMS: return Folder::Programs;
        case CSIDL_APPDATA: return Folder::RoamingData;
        case CSIDL_LOCAL_APPDATA: case CSIDL_COMMON_APPDATA: return Folder::LocalData;
        case CSIDL_PERSONAL: return Folder::Documents;
        default: return std::nullopt;
    }
}

// Must agree with FromCsidl, so that the old and the new call name the same directory for the same
// folder. ProgramData shares the directory of LocalAppData, just as CSIDL_COMMON_APPDATA does
// there.
std::optional<Folder> FromKnownFolder(REFKNOWNFOLDERID id) {
    if (IsEqualGUID(id, FOLDERID_Desktop) || IsEqualGUID(id, FOLDERID_PublicDesktop)) return Folder::Desktop;
    if (IsEqualGUID(id, FOLDERID_Programs) || IsEqualGUID(id, FOLDERID_CommonPrograms)) return Folder::Programs;
    if (IsEqualGUID(id, FOLDERID_RoamingAppData)) return Folder::RoamingData;
    if (IsEqualGUID(id, FOLDERID_LocalAppData) || IsEqualGUID(id, FOLDERID_ProgramData)) return Folder::LocalData;
    if (IsEqualGUID(id, FOLDERID_Documents)) return Folder::Documents;
    return std::nullopt;
}

// E_INVALIDARG means an identifier this subset does not map, E_FAIL a folder with no path or one
// that could not be made. Without create the path is returned unchecked and need not exist. On
// failure out keeps its old value.
HRESULT ResolveFolder(std::optional<Folder> folder, bool create, std::wstring& out) {
    if (!folder) return E_INVALIDARG;
    std::string path = FolderPath(*folder);
    if (path.empty()) return E_FAIL;
    if (create && !jov::platform::MakeDirs(path)) return E_FAIL;
    out = FromUtf8(path);
    return S_OK;
}

}  // namespace

// The caller's buffer must hold MAX_PATH characters, as no size is passed. It is emptied first, so
// a caller that ignores the result of a failed lookup reads an empty string rather than garbage.
HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    if (path == nullptr) return E_INVALIDARG;
    path[0] = L'\0';
    std::wstring found;
    HRESULT hr = ResolveFolder(FromCsidl(csidl), (csidl & CSIDL_FLAG_CREATE) != 0, found);
    if (FAILED(hr)) return hr;
    if (!jov::text::CopyOut(found, path, MAX_PATH)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

// The separate create argument is folded into the csidl, where SHGetFolderPathW looks for it.
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR path, int csidl, BOOL create) {
    return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path)) ? TRUE
                                                                                                          : FALSE;
}

// The caller owns the returned string and frees it with CoTaskMemFree. The pointer is cleared
// before anything can fail, so freeing it after an error does no harm.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE, PWSTR* path) {
    if (path == nullptr) return E_INVALIDARG;
    *path = nullptr;
    std::wstring found;
    HRESULT hr = ResolveFolder(FromKnownFolder(id), (flags & KF_FLAG_CREATE) != 0, found);
    if (FAILED(hr)) return hr;
    // One character more than the text, because copy writes no terminator.
    auto* out = static_cast<PWSTR>(CoTaskMemAlloc((found.size() + 1) * sizeof(wchar_t)));
    if (out == nullptr) return E_OUTOFMEMORY;
    found.copy(out, found.size());
    out[found.size()] = L'\0';
    *path = out;
    return S_OK;
}

// ---- shell links ------------------------------------------------------------------------

namespace {

// Cuts text that is too long and still returns S_OK: "hello" into a buffer of 4 gives min(5, 3) =
// 3 characters, "hel", and the terminator. A size of zero or less is refused before size - 1 is
// turned into an unsigned number.
HRESULT CopyText(const std::wstring& text, LPWSTR out, int size) {
    if (out == nullptr || size <= 0) return E_INVALIDARG;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    text.copy(out, n);
    out[n] = L'\0';
    return S_OK;
}

// Drops the directory and the last extension only: "/a/my.tool.desktop" gives "my.tool". A name
// whose only dot comes first, such as ".profile", is kept whole, as it would otherwise end up
// empty.
std::string FileStem(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Used for a failed write of a link. There ENOENT speaks of the directory, since the file itself
// need not exist yet, hence path and not file not found. Errors without a case, such as a full
// disk, become ERROR_INVALID_DATA.
DWORD ErrnoToWin32(int err) {
    switch (err) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_INVALID_DATA;
    }
}

// A link held in memory: the setters or Load fill the fields, the getters copy them out, and Save
// turns them into a desktop entry. Both interfaces share one object and one reference count, so a
// pointer to either keeps the whole link alive.
class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    // IUnknown (shared by both interfaces)
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The casts matter: each base has its own address inside the object, and the caller will
        // use the pointer as exactly that interface. IUnknown is answered with the IShellLinkW
        // base whichever interface is asked, so comparing IUnknown pointers tells whether two
        // interfaces belong to one object.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellLinkW)) {
            *object = static_cast<IShellLinkW*>(this);
        } else if (IsEqualGUID(riid, IID_IPersistFile)) {
            *object = static_cast<IPersistFile*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller must release.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The result of the decrement is kept in a local, because refs_ is gone after the delete.
        // The count is atomic, so just one of several threads releasing at once sees zero.
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IShellLinkW
    HRESULT GetPath(LPWSTR file, int size, void*, DWORD) override { return CopyText(path_, file, size); }
    HRESULT GetDescription(LPWSTR name, int size) override { return CopyText(description_, name, size); }
    HRESULT SetDescription(LPCWSTR name) override { return Set(description_, name); }
    HRESULT GetWorkingDirectory(LPWSTR dir, int size) override { return CopyText(workingDir_, dir, size); }
    HRESULT SetWorkingDirectory(LPCWSTR dir) override { return Set(workingDir_, dir); }
    HRESULT GetArguments(LPWSTR args, int size) override { return CopyText(arguments_, args, size); }
    HRESULT SetArguments(LPCWSTR args) override { return Set(arguments_, args); }
    HRESULT GetHotkey(WORD* hotkey) override {
        if (!hotkey) return E_POINTER;
        *hotkey = hotkey_;
        return S_OK;
    }
    HRESULT SetHotkey(WORD hotkey) override {
        hotkey_ = hotkey;
        return S_OK;
    }
    HRESULT GetShowCmd(int* showCmd) override {
        if (!showCmd) return E_POINTER;
        *showCmd = showCmd_;
        return S_OK;
    }
    HRESULT SetShowCmd(int showCmd) override {
        showCmd_ = showCmd;
        return S_OK;
    }
    HRESULT GetIconLocation(LPWSTR iconPath, int size, int* index) override {
        if (index) *index = iconIndex_;
        return CopyText(icon_, iconPath, size);
    }
    HRESULT SetIconLocation(LPCWSTR iconPath, int index) override {
        iconIndex_ = index;
        return Set(icon_, iconPath);
    }
    // An empty path is refused here, unlike in the other text setters, because Save cannot write a
    // link without a target.
    HRESULT SetPath(LPCWSTR file) override {
        if (file == nullptr || *file == L'\0') return E_INVALIDARG;
        path_ = file;
        return S_OK;
    }

    // IPersistFile
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    // S_FALSE is a success code too, so callers must compare with S_OK and not use SUCCEEDED.
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Load(LPCOLESTR fileName, DWORD) override {
        if (fileName == nullptr || *fileName == L'\0') return E_INVALIDARG;
        // Only a link this shell wrote loads: a desktop entry of someone
        // else's is no link of ours, whatever it starts.
        const auto entry = jov::platform::desktop::ReadLinkEntry(
            jov::platform::desktop::LinkFile(jov::process::NativePath(fileName)));
        // Nothing has been changed up to here, so a failed load leaves the link as it was.
        if (!entry) return E_FAIL;
        path_ = FromUtf8(entry->launch.program);
        arguments_.clear();
        // The entry holds separate arguments while the interface has a single string. Each is
        // quoted before joining, so that one with a space in it stays one argument when the string
        // is split again. The quoting may differ from what SetArguments once received.
        for (const std::string& arg : entry->launch.args) {
            if (!arguments_.empty()) arguments_.push_back(L' ');
            arguments_ += JovQuoteCommandLineArgument(FromUtf8(arg));
        }
        workingDir_ = FromUtf8(entry->workingDir);
        icon_ = FromUtf8(entry->icon);
        // Save writes no icon index, so a loaded link starts at the first icon.
        iconIndex_ = 0;
        description_ = FromUtf8(entry->comment);
        // The defaults come before the extra keys, since Save leaves out a hotkey of zero and the
        // value of an earlier link would otherwise survive.
        hotkey_ = 0;
        showCmd_ = SW_SHOWNORMAL;
        for (const auto& [key, value] : entry->extra) {
            // Text that is no number reads as 0. Keys other than the two below are ignored, and a
            // repeated key takes its last value.
            const int number = std::atoi(value.c_str());
            if (key == "X-JOV-Hotkey") hotkey_ = static_cast<WORD>(number);
            if (key == "X-JOV-ShowCmd") showCmd_ = number;
        }
        // The name as the caller gave it, not the converted file name, so that GetCurFile returns
        // what was passed in.
        current_ = fileName;
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
        if (fileName == nullptr || *fileName == L'\0' || path_.empty()) return E_INVALIDARG;
        // The target and arguments are checked before the file is touched, so a link that cannot
        // be expressed leaves an existing file intact.
        auto launch = jov::platform::desktop::LaunchOf(path_, arguments_);
        if (!launch) return E_INVALIDARG;
        // Desktops list ".desktop" files as launchers: that is the name a
        // ".lnk" gets.
        std::string file = jov::platform::desktop::LinkFile(jov::process::NativePath(fileName));

        jov::platform::desktop::Entry entry;
        // The name a desktop shows comes from the file name. The description is stored separately
        // as the comment.
        entry.name = FileStem(file);
        entry.launch = *launch;
        // Paths are stored in native form, so after a Load the getters return that form. Empty
        // ones are left out of the entry.
        if (!workingDir_.empty()) entry.workingDir = jov::process::NativePath(workingDir_);
        if (!icon_.empty()) entry.icon = jov::process::NativePath(icon_);
        entry.comment = ToUtf8(description_);
        if (hotkey_) entry.extra.emplace_back("X-JOV-Hotkey", std::to_string(hotkey_));
        entry.extra.emplace_back("X-JOV-ShowCmd", std::to_string(showCmd_));

        int error = 0;
        // Executable, as desktops want of a launcher they are to trust.
        if (!WriteFileAtomically(file, jov::platform::desktop::EntryText(entry), 0755, error)) {
            // current_ and dirty_ are still unchanged here, so the caller can save again, under
            // another name if need be.
            return HRESULT_FROM_WIN32(ErrnoToWin32(error));
        }
        // Without remember the file is only a copy, and GetCurFile goes on naming the earlier one.
        if (remember) current_ = fileName;
        dirty_ = false;
        return S_OK;
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* fileName) override {
        if (!fileName) return E_POINTER;
        *fileName = nullptr;
        // No file yet: the S_FALSE passes SUCCEEDED with a null pointer, so callers must check for
        // it. A returned name is freed with CoTaskMemFree.
        if (current_.empty()) return S_FALSE;
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((current_.size() + 1) * sizeof(wchar_t)));
        if (!out) return E_OUTOFMEMORY;
        current_.copy(out, current_.size());
        out[current_.size()] = L'\0';
        *fileName = out;
        return S_OK;
    }

private:
    // Private, so that only Release can destroy the link and none can live on the stack.
    ~ShellLink() = default;

    // Null is an error and keeps the old text, while an empty string is accepted and clears the
    // field.
    HRESULT Set(std::wstring& field, LPCWSTR value) {
        if (value == nullptr) return E_INVALIDARG;
        field = value;
        dirty_ = true;
        return S_OK;
    }

    // Starts at one, the reference of whoever creates the object.
    std::atomic<ULONG> refs_{1};
    std::wstring path_, description_, workingDir_, arguments_, icon_, current_;
    int iconIndex_ = 0;
    WORD hotkey_ = 0;
    int showCmd_ = 1;
    bool dirty_ = false;
};

}  // namespace

// The initialisation check covers the calling thread only and comes before any class is looked up.
// The result pointer is cleared first, so it is null on every error path of this function itself.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_com.count == 0) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (IsEqualGUID(clsid, CLSID_MMDeviceEnumerator)) return CreateMMDeviceEnumerator(riid, object);
    if (!IsEqualGUID(clsid, CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
    // The new link has one reference. A successful QueryInterface makes it two and Release brings
    // it back to one, the caller's. If the interface is unknown, the same Release takes the count
    // from one to zero and deletes the link, so neither path leaks.
    auto* link = new ShellLink;
    HRESULT hr = static_cast<IShellLinkW*>(link)->QueryInterface(riid, object);
    static_cast<IShellLinkW*>(link)->Release();
    return hr;
}
