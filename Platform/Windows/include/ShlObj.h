// Shell folders, shell links and change notices of the Windows API subset.
//
// Known folders map to the user's XDG folders, read at every call (so HOME
// and the XDG_* variables redirect them):
//   desktop (CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
//     FOLDERID_Desktop, FOLDERID_PublicDesktop): $XDG_DESKTOP_DIR, else ~/Desktop
//     (there is no all-users desktop: the common one is the user's)
//   programs menu (CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, FOLDERID_Programs,
//     FOLDERID_CommonPrograms): $XDG_DATA_HOME/applications
//   roaming application data (CSIDL_APPDATA, FOLDERID_RoamingAppData):
//     $XDG_CONFIG_HOME, else ~/.config
//   local and common application data (CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
//     FOLDERID_LocalAppData, FOLDERID_ProgramData): $XDG_DATA_HOME, else ~/.local/share
//   documents (CSIDL_PERSONAL, FOLDERID_Documents): $XDG_DOCUMENTS_DIR, else ~/Documents
// Paths use "/" and have no trailing separator. A folder is created only
// when the caller asks (CSIDL_FLAG_CREATE, fCreate, KF_FLAG_CREATE).
//
// A shell link is saved as a freedesktop desktop entry under the file name
// the caller gives (".lnk" included): [Desktop Entry], Type=Application,
// Name (the file name without its extension), Exec (target and arguments,
// quoted as the desktop entry format requires), Path (working folder), Icon,
// Comment (description; left out when it equals the name). The hot key and
// show command are kept as X-JOV-Hotkey and X-JOV-ShowCmd, which mark the
// entry as a link of this shell: IPersistFile::Load reads only such an
// entry back (E_FAIL for any other file, a desktop entry someone else wrote
// included).
#pragma once

#include "ObjBase.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
typedef WCHAR* PWSTR;

#define KF_FLAG_DEFAULT 0x00000000u
#define KF_FLAG_CREATE 0x00008000u

WINBASEAPI extern const KNOWNFOLDERID FOLDERID_Desktop;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_PublicDesktop;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_Programs;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_CommonPrograms;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_LocalAppData;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_ProgramData;
WINBASEAPI extern const KNOWNFOLDERID FOLDERID_Documents;

// `path` holds MAX_PATH characters. TRUE / FALSE.
WINBASEAPI BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR path, int csidl, BOOL create);
// S_OK; E_INVALIDARG for an unknown folder; E_FAIL when there is no home or
// the folder cannot be created; HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
// when the path is MAX_PATH characters or longer.
WINBASEAPI HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// The path in memory from CoTaskMemAlloc (free it with CoTaskMemFree, also
// on failure, where it is null).
WINBASEAPI HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

// ---- shell links -----------------------------------------------------------------

WINBASEAPI extern const CLSID CLSID_ShellLink;
WINBASEAPI extern const IID IID_IShellLinkW;
WINBASEAPI extern const IID IID_IPersistFile;

#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4

// Setters return S_OK, or E_INVALIDARG for a null text where one is needed.
// The getters copy at most `size` characters (NUL included).
struct IShellLinkW : public IUnknown {
    STDMETHOD(GetPath)(LPWSTR file, int size, void* findData, DWORD flags) = 0;
    STDMETHOD(GetDescription)(LPWSTR name, int size) = 0;
    STDMETHOD(SetDescription)(LPCWSTR name) = 0;
    STDMETHOD(GetWorkingDirectory)(LPWSTR dir, int size) = 0;
    STDMETHOD(SetWorkingDirectory)(LPCWSTR dir) = 0;
    STDMETHOD(GetArguments)(LPWSTR args, int size) = 0;
    STDMETHOD(SetArguments)(LPCWSTR args) = 0;
    STDMETHOD(GetHotkey)(WORD* hotkey) = 0;
    STDMETHOD(SetHotkey)(WORD hotkey) = 0;
    STDMETHOD(GetShowCmd)(int* showCmd) = 0;
    STDMETHOD(SetShowCmd)(int showCmd) = 0;
    STDMETHOD(GetIconLocation)(LPWSTR iconPath, int size, int* index) = 0;
    STDMETHOD(SetIconLocation)(LPCWSTR iconPath, int index) = 0;
    STDMETHOD(SetPath)(LPCWSTR file) = 0;

protected:
    ~IShellLinkW() = default;
};

struct IPersistFile : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* clsid) = 0;
    STDMETHOD(IsDirty)() = 0;
    // Reads a link this shell wrote (".lnk" names its ".desktop" file):
    // target, arguments, working folder, icon, description, hot key, show
    // command. E_FAIL for a file that is not one (see above).
    STDMETHOD(Load)(LPCOLESTR fileName, DWORD mode) = 0;
    // Writes the link to `fileName` (backslashes are folder separators):
    // temporary file and rename, so a reader never sees half a link. Fails
    // with E_INVALIDARG when no target was set or the arguments have an
    // unbalanced quote, HRESULT_FROM_WIN32 of the file error otherwise (the
    // folder must exist).
    STDMETHOD(Save)(LPCOLESTR fileName, BOOL remember) = 0;
    STDMETHOD(SaveCompleted)(LPCOLESTR fileName) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* fileName) = 0;

protected:
    ~IPersistFile() = default;
};

// ---- change notices ----------------------------------------------------------------

#define SHCNE_RENAMEITEM 0x00000001L
#define SHCNE_CREATE 0x00000002L
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR 0x00000008L
#define SHCNE_RMDIR 0x00000010L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNE_UPDATEITEM 0x00002000L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNE_ALLEVENTS 0x7FFFFFFFL
#define SHCNE_INTERRUPT 0x80000000L

#define SHCNF_IDLIST 0x0000u
#define SHCNF_PATHA 0x0001u
#define SHCNF_PATHW 0x0005u
#define SHCNF_PATH SHCNF_PATHW
#define SHCNF_FLUSH 0x1000u
#define SHCNF_FLUSHNOWAIT 0x3000u

// The desktop watches its folders itself, so nothing needs to be told. When
// the environment variable JOV_SHELL_NOTIFY_LOG names a file, one line
// "<event hex>\t<flags hex>\t<path or empty>\n" is appended to it per call,
// so tests can see the notices (paths only with SHCNF_PATHW / SHCNF_PATHA).
WINBASEAPI void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);
