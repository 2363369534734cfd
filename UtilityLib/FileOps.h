// File and folder operations of the suite: where the program folder is,
// existence checks, creating, deleting, moving and copying files and folder
// trees, sizes and times, and a few path-text helpers.
//
// Paths are wide C strings. Either "\" or "/" separates their parts; paths
// handed out use "/". Paths (including a child name joined to a folder) are
// at most 1023 characters (259 for DeleteFilesWithExtension); a longer path,
// a null or an empty path is refused with the failure result and a warning
// in the log. Output buffers of GetCurrentDir, GetMainProgramPath,
// GetMainProgramName and GetFileParentDir hold 1024 characters.
//
// Tree walks never follow symbolic links: a link inside a tree is deleted,
// moved or copied as a link, and GetDirectorySize does not count it.
#pragma once

#include "UtilityExport.h"

#include <cstdint>
#include <string>

namespace FileOps {

inline constexpr size_t kMaxPath = 1023;          // characters, without the NUL
inline constexpr size_t kMaxShortPath = 259;      // DeleteFilesWithExtension

// The program folder with a trailing "/": the executable's folder (also
// when called from a library), unless the process named another with
// SetProgramFolder. This is the one place every part of the suite learns
// where its program folder is: configuration, settings, Users/, log/,
// Cache/. 1 on success, 0 when it cannot be found (out is then empty).
UTILITY_API int GetCurrentDir(wchar_t* out);
// Same as a string; empty on failure.
UTILITY_API std::wstring GetCurrentDir();
// Names the program folder of this process from now on ("/" added when
// missing); "" gives the executable's folder back. Returns what was named
// before ("" for none), so a caller can put it back. For tests and tools
// that run the suite's code on a folder of their own; loggers already made
// keep their files.
UTILITY_API std::wstring SetProgramFolder(const std::wstring& folder);
// Changes each time SetProgramFolder is called, so a cache of the program
// folder's files knows when to read them again.
UTILITY_API unsigned ProgramFolderGeneration();
// The executable's full path. 1 / 0.
UTILITY_API int GetMainProgramPath(wchar_t* out);
// The executable's file name. 1 / 0.
UTILITY_API int GetMainProgramName(wchar_t* out);

// 1 when the path exists and is not a folder / is a folder; else 0.
UTILITY_API int FileExist(const wchar_t* path);
UTILITY_API int DirExist(const wchar_t* path);

// Creates every missing folder of the path's folder part: a folder path must
// end with a separator ("a/b/c/" creates c), a file path makes sure of the
// file's folder ("a/b/f.txt" creates a and b). A relative path is taken from
// the working folder. 1 on success, 0 on a bad path or a failed creation.
UTILITY_API int MakeSureDirExist(const wchar_t* path);
// Creates the one folder; true when it was created.
UTILITY_API bool MakeDir(const wchar_t* path);

// Folders and files that hold a user's data or secrets are private: no other
// user of the machine may read them (on Windows the user's folders' access
// lists do this; here the modes, 0700 and 0600, whatever the umask).
// As MakeSureDirExist, the folders it creates private, and the path's folder
// part ("a/b/" or the folder of "a/b/f.txt") narrowed to its owner when it
// was there already. 1 / 0 (also when it cannot be narrowed).
UTILITY_API int MakeSurePrivateDirExist(const wchar_t* path);
// Takes every right of other users away from an existing file or folder
// (links are not followed: false). false, logged, on failure.
UTILITY_API bool MakePrivate(const wchar_t* path);

// Deletes the file (a link is deleted as a link). 1 / 0.
UTILITY_API int RemoveFile(const wchar_t* path);
// Moves a file. With `overwrite` 0 an existing target file makes it fail (0,
// nothing moves); otherwise an existing target is replaced. Moving to another
// file system copies. 1 / 0.
UTILITY_API int MvFile(const wchar_t* from, const wchar_t* to, int overwrite);
// Copies a file (content, permissions, modification time). With
// `failIfExists` nonzero an existing target makes it fail. 1 / 0.
UTILITY_API int CpFile(const wchar_t* from, const wchar_t* to, int failIfExists);

// Schedules `from` to be moved to `to` at the next restart (with `to` null:
// deleted). Recorded with MoveFileExW(MOVEFILE_DELAY_UNTIL_REBOOT), in the
// registry value "PendingFileRenameOperations"; see FileOps.cpp. 1 / 0.
UTILITY_API int MoveFileAfterReboot(const wchar_t* from, const wchar_t* to);
UTILITY_API int DeleteFileAfterReboot(const wchar_t* path);

// `recursive` false: removes the folder only if it is empty. true: deletes
// the whole tree (read-only entries included; a link given as `path` goes as
// a link) and returns 1; 0 when something of the tree is left. 0 on a bad
// path or a path that is not a folder, and nothing is deleted then.
UTILITY_API int DeleteDirectory(const wchar_t* path, bool recursive);
// Deletes every non-folder entry directly inside `folder`. false on a bad path.
UTILITY_API bool DeleteFiles(const wchar_t* folder);
// Removes, bottom up, every folder of the tree that holds no file, the folder
// itself included. true, false on a bad path.
UTILITY_API bool DeleteDirectoryIfEmpty(const wchar_t* folder);
// Deletes the files directly inside `folder` whose extension (from the last
// ".", dot included) equals `ext` without regard to ASCII case; reports each
// deletion on stdout and errors on stderr. false on a bad path or a folder
// that cannot be listed.
UTILITY_API bool DeleteFilesWithExtension(const wchar_t* folder, const wchar_t* ext);

// Size in bytes of the file (links followed); 0 when it cannot be read.
UTILITY_API uint64_t GetFileSize(const wchar_t* path);
// Sum of the sizes of all files in the tree (links not counted, unreadable
// files count 0); 1 when `folder` itself cannot be listed.
UTILITY_API uint64_t GetDirectorySize(const wchar_t* folder);

// Moves the content of `from` into `to` (created when missing), entry by
// entry; existing target files are replaced; a subfolder that is `to` itself
// is skipped; the emptied source folders stay. false on a bad path or a
// source that cannot be listed.
UTILITY_API bool MoveDirectory(const wchar_t* from, const wchar_t* to);
// Copies the content of `from` into `to` (created when missing); with
// `overwrite` 0 an existing target file stops the copy. The walk stops at the
// first entry that cannot be copied. 1 when everything was copied, else 0.
UTILITY_API int CopyDirectory(const wchar_t* from, const wchar_t* to, int overwrite);

// Seconds since 1970-01-01 UTC; 0 when the status cannot be read. Creation
// time is the birth time where the file system records it, else the earlier
// of the change and modification times.
UTILITY_API int64_t GetFileCreationTime(const wchar_t* path);
UTILITY_API int64_t GetFileLastWriteTime(const wchar_t* path);
UTILITY_API int64_t GetFileLastAccessTime(const wchar_t* path);

// Pointer into `path` at its last "." anywhere in the path (so a dot in a
// folder name counts when the file name has none); null when there is none.
UTILITY_API const wchar_t* GetFileExtName(const wchar_t* path);
// Pointer into `path` just after its last separator, or `path` itself.
UTILITY_API const wchar_t* GetFileBaseName(const wchar_t* path);
// Copies the part of `path` before its last separator into `out` (with "/"
// separators; "/" for a file in the root). 1, or 0 when there is none.
UTILITY_API int GetFileParentDir(const wchar_t* path, wchar_t* out);
// Type name of an existing path: "File folder", "<EXT> File" or "File";
// copies at most len-1 characters and a NUL into `out`. 1, or 0 when the path
// does not exist.
UTILITY_API int GetFileTypeName(const wchar_t* path, wchar_t* out, int len);

// In place, replaces \ / : * ? " < > | _ and . by "-".
UTILITY_API void FilterIllegalChars(wchar_t* text);
UTILITY_API void FilterIllegalChars(std::wstring& text);

}  // namespace FileOps
