// Shell folders, shell links (".desktop" files, kLinkExtension) of the client, the URL scheme
// and start-at-logon registration, and change notices to the shell.
//
// Results are 1 for success and 0 for failure unless said otherwise. Output
// buffers hold at least MAX_PATH (260) characters. Links are written through
// the shell link object, so COM must be initialised on the calling thread.
// Nothing throws or logs.
//
// Link names are plain file names: a name that is empty or holds a folder
// separator (or is "." / "..") is refused, since names come from
// configuration files.
#pragma once

#include "UtilityExport.h"
#include "windows.h"

#include <string>

class UTILITY_API CShellFolder {
public:
    // Start-menu folder of the suite, below the user's programs folder.
    static constexpr const wchar_t* kProgramsSubfolder = L"Q7Games";

    CShellFolder() {}
    ~CShellFolder() {}
    CShellFolder& operator=(const CShellFolder&) { return *this; }

    // The all-users desktop folder (the user's desktop on this platform).
    int GetDesktopPath(wchar_t* out);
    // The current user's Start-menu programs folder.
    int GetProgramsPath(wchar_t* out);
    // The user's application-data folder followed by
    // "/Microsoft/Internet Explorer/Quick Launch"; 0 if it would not fit.
    int GetIEQuickLaunchPath(wchar_t* out);
    // The public desktop and user programs folders; empty on failure.
    std::wstring GetDesktopPath2();
    std::wstring GetProgramsPath2();

    // Creates one shell link. `target` null: the running executable. The
    // link file is `folder`, a separator unless `folder` ends with one, and
    // `linkName`; without `linkName` the target's file name with its
    // extension replaced by kLinkExtension (appended when it has none). The
    // icon is `icon`, else the target. 1 when the link file was saved.
    int CreateFileShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* linkName,
                           const wchar_t* workingDir, WORD hotkey, const wchar_t* description, int showCmd,
                           const wchar_t* icon, const wchar_t* arguments);

    // The client's desktop link and Start-menu links (client, uninstaller)
    // for the program folder, named `name` and kLinkExtension. 0 when the client
    // program is missing or the name is refused; otherwise 1.
    int CreateShortcut2(const wchar_t* name);
    // Removes the links CreateShortcut2(name) creates. 1 (0 for a refused name).
    int DeleteShortcut2(const wchar_t* name);

    // The same links for the program file in `installDir`, described `name`,
    // and a notice that the Start-menu folder was made. 1, or 0 when the
    // client program is missing.
    int CreateShortcut(const wchar_t* installDir, const wchar_t* name);
    // The installer's form: both programs must exist, the desktop link has
    // no working folder, and kLinkExtension is appended to `name` in place (the
    // buffer holds `nameCapacity` characters; 0 when there is no room).
    int CreateVYLQuickWay(const wchar_t* installDir, wchar_t* name, size_t nameCapacity = MAX_PATH);
    // Appends kLinkExtension to `name` in place (0 when there is no room), deletes
    // that link on the desktop and in the Start-menu folder, tells the shell. 1.
    int DeleteShortcut(wchar_t* name, size_t nameCapacity = MAX_PATH);
    // The same, and deletes the uninstaller's link and the Start-menu folder. 1.
    int DeleteVYLQuickWay(wchar_t* name, size_t nameCapacity = MAX_PATH);

    // Deletes every path of a double-NUL-terminated list, silently. 1 / 0.
    int DeleteLink(const wchar_t* paths);
    // Deletes a folder with its content, silently. 0 for a null path or one
    // of 260 characters or more.
    int DeleteFolder(const wchar_t* path);
    // Reports `event` for `path`, then cuts `path` in place at its last
    // separator and reports an update of that parent folder.
    void NotifyShell(LONG event, wchar_t* path);

    // HKEY_CLASSES_ROOT\<scheme> with its default value `description` (when
    // not empty), an empty "URL Protocol" value, and shell\open\command set
    // to the quoted `program` (a quote in it doubled, see
    // JovQuoteCommandLineProgram) followed by `arguments`. 0 for an empty
    // scheme, a scheme with a backslash, or a failed write.
    int RegisterURLProtocol(const wchar_t* scheme, const wchar_t* program, const wchar_t* description,
                            const wchar_t* arguments);
    // Sets `valueName` = `command` in the per-user Run key.
    int RegisterStartUp(const wchar_t* valueName, const wchar_t* command);
    // 1 when the key opens for reading and, with a `valueName`, the value exists.
    int IsRegistryValueExist(HKEY root, const wchar_t* subKey, const wchar_t* valueName);
};
