// Files and folders of the Windows API subset.
//
// Paths: "\" and "/" both separate; a relative path is taken from the working
// folder. Names are looked up as written: unlike Windows, "A.txt" and "a.txt"
// are two files, and no call here folds a path's case. Only the patterns of
// FindFirstFileW match without regard to case, by the suite's one rule
// (NoCase.h: the ASCII letters fold, no other character does). Wide text is
// UTF-8 on disk. A name on disk that is not valid UTF-8
// is handed out with each stray byte 0xXY as the character U+DCXY and such a
// character is written back as the byte, so every name found can be reached.
//
// A file handle is a kernel handle (CloseHandle closes it); a find handle is
// closed by FindClose. Share modes are accepted and not enforced: files are
// shared as POSIX shares them.
//
// Symbolic links are reparse points: GetFileAttributesW, GetFileAttributesExW
// and the find calls describe the link itself (FILE_ATTRIBUTE_REPARSE_POINT,
// plus FILE_ATTRIBUTE_DIRECTORY when it points at a folder, as a Windows
// directory link). DeleteFileW and RemoveDirectoryW remove the link, never
// what it points at. CreateFileW follows links unless
// FILE_FLAG_OPEN_REPARSE_POINT is given.
//
// FILE_ATTRIBUTE_READONLY stands for "the owner may not write" (for a folder:
// may not write, list or enter it); clearing it gives the owner those rights
// back, setting it takes every write right away. As on Windows, every writer
// refuses a read-only file with ERROR_ACCESS_DENIED whoever the caller is
// (root included, whom the permission bits alone would let through):
// CreateFileW for writing or with CREATE_ALWAYS/TRUNCATE_EXISTING,
// MoveFileExW and CopyFileW onto it, DeleteFileW, and the profile writer.
// Entries that are neither files, folders nor links (pipes, devices,
// sockets) carry FILE_ATTRIBUTE_DEVICE.
#pragma once

#include "WinDef.h"

#ifndef ERROR_INVALID_FUNCTION
#define ERROR_INVALID_FUNCTION 1L
#endif
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33L
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif
#ifndef ERROR_HANDLE_EOF
#define ERROR_HANDLE_EOF 38L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif
#ifndef ERROR_PRIVILEGE_NOT_HELD
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#endif

typedef BYTE BOOLEAN;
typedef FILETIME* LPFILETIME;
typedef const FILETIME* LPCFILETIME;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
typedef LARGE_INTEGER* PLARGE_INTEGER;
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    unsigned long long QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u

// Share modes (accepted, not enforced).
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define IO_REPARSE_TAG_SYMLINK 0xA000000Cu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Seek origins.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// MoveFileExW flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// CopyFileExW flags.
#define COPY_FILE_FAIL_IF_EXISTS 0x00000001u
#define COPY_FILE_COPY_SYMLINK 0x00000800u

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// dwReserved0 holds IO_REPARSE_TAG_SYMLINK for a link.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// Only LockFileEx/UnlockFileEx read it (Offset/OffsetHigh); the read and
// write calls take none.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

// ---- opening, reading, writing --------------------------------------------
// A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (else
// ERROR_ACCESS_DENIED). Access 0 asks for a handle that only reads
// information (no read right on the file is needed). CREATE_ALWAYS and
// OPEN_ALWAYS on an existing file succeed with ERROR_ALREADY_EXISTS as last
// error; CREATE_NEW on one fails with ERROR_FILE_EXISTS. A missing file gives
// ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND.
// Overlapped I/O is not supported (`overlapped` must be null).
WINBASEAPI HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to `toRead` bytes; at the end of the file TRUE with 0 bytes read.
WINBASEAPI BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED overlapped);
// Writes all `toWrite` bytes (or fails).
WINBASEAPI BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          LPOVERLAPPED overlapped);
WINBASEAPI BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                                 DWORD moveMethod);
// Cuts or extends (sparsely) the file at the current pointer.
WINBASEAPI BOOL SetEndOfFile(HANDLE file);
// Also takes a folder opened with GENERIC_WRITE and FILE_FLAG_BACKUP_SEMANTICS:
// what was renamed or created in it then survives a power loss.
WINBASEAPI BOOL FlushFileBuffers(HANDLE file);
WINBASEAPI BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Times as FILETIME (100 ns since 1601-01-01 UTC). Creation time is the birth
// time where the file system records it, else the earlier of the change and
// modification times; it cannot be set (a non-null `creation` in
// SetFileTime is ignored). A null pointer leaves that time alone.
WINBASEAPI BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess,
                            LPFILETIME lastWrite);
WINBASEAPI BOOL SetFileTime(HANDLE file, LPCFILETIME creation, LPCFILETIME lastAccess,
                            LPCFILETIME lastWrite);
// dwVolumeSerialNumber + nFileIndexHigh/Low identify the file.
WINBASEAPI BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

// ---- locks ------------------------------------------------------------------
#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u
// A lock belongs to the handle: a second handle of the same file, in this
// process or another, is kept out until UnlockFileEx or CloseHandle of the
// first; a process that ends loses its locks. The lock always covers the
// whole file (the range and the OVERLAPPED offset are checked for presence,
// not honoured), so one handle holds at most one lock; locking it again
// converts that lock. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for
// the lock; with it a held lock fails at once with ERROR_LOCK_VIOLATION.
// Without LOCKFILE_EXCLUSIVE_LOCK the lock is shared (readers). A handle that
// only reads information (access 0) takes no lock (ERROR_INVALID_HANDLE).
// UnlockFileEx of a handle that holds no lock succeeds.
WINBASEAPI BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                           LPOVERLAPPED overlapped);
WINBASEAPI BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                             LPOVERLAPPED overlapped);

// ---- attributes -------------------------------------------------------------
WINBASEAPI DWORD GetFileAttributesW(LPCWSTR fileName);
WINBASEAPI BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level,
                                     LPVOID information);
// Only FILE_ATTRIBUTE_READONLY has an effect; the others are accepted.
WINBASEAPI BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

// ---- free space -----------------------------------------------------------------
// The free bytes of the volume that holds `directoryName` (an existing
// folder): for the caller (statvfs f_bavail), in total (f_bfree) and the
// volume's size. Any output may be null. A missing folder gives
// ERROR_PATH_NOT_FOUND.
WINBASEAPI BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                                    PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);

// ---- enumeration ------------------------------------------------------------
// `fileName` is a folder and a pattern of '*' and '?' for the last part,
// matched without regard to case ("*.*" matches every name). "." and ".."
// are listed first, as Windows lists them (not in the root folder). No match:
// ERROR_FILE_NOT_FOUND; a folder that does not exist: ERROR_PATH_NOT_FOUND.
// FindNextFileW fails with ERROR_NO_MORE_FILES after the last entry.
WINBASEAPI HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL FindClose(HANDLE find);

// ---- folders, deleting, moving, copying ---------------------------------------
// ERROR_ALREADY_EXISTS when the name is taken, ERROR_PATH_NOT_FOUND when the
// parent is missing.
WINBASEAPI BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// Only an empty folder (ERROR_DIR_NOT_EMPTY), or a link to a folder (the link
// goes). A file gives ERROR_DIRECTORY.
WINBASEAPI BOOL RemoveDirectoryW(LPCWSTR pathName);
// A file or a link. A folder gives ERROR_ACCESS_DENIED, as does a read-only
// file.
WINBASEAPI BOOL DeleteFileW(LPCWSTR fileName);
// Renames a file, link or folder (a link is moved as a link). An existing
// target makes it fail with ERROR_ALREADY_EXISTS unless
// MOVEFILE_REPLACE_EXISTING is given; a folder is never replaced
// (ERROR_ACCESS_DENIED). To another file system only with
// MOVEFILE_COPY_ALLOWED and only files and links: copied, then the source
// deleted (ERROR_NOT_SAME_DEVICE otherwise).
// MOVEFILE_DELAY_UNTIL_REBOOT moves nothing now: it appends the pair
// "\??\<from>", "\??\<to>" ("" for a null `to`: a deletion) to the
// REG_MULTI_SZ value "PendingFileRenameOperations" of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager, with
// full paths using "/" separators. Appends of concurrent processes are never
// lost.
WINBASEAPI BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
WINBASEAPI BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
// Copies a file's content, permissions and access and write times (links
// followed). The copy is written beside the target and renamed into place,
// so no reader sees half a file. `failIfExists`: ERROR_FILE_EXISTS when the
// target exists. A folder as source or target gives ERROR_ACCESS_DENIED.
WINBASEAPI BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// As CopyFileW; COPY_FILE_COPY_SYMLINK copies a link as a link (the same
// target text). Progress routines and cancelling are not supported (null).
typedef DWORD(WINAPI* LPPROGRESS_ROUTINE)(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER,
                                          LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID);
WINBASEAPI BOOL CopyFileExW(LPCWSTR existingFileName, LPCWSTR newFileName,
                            LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                            DWORD copyFlags);

// ---- private files and folders (an addition of this subset) ----------------------
// Windows keeps a user's files from other users through access lists; POSIX
// through modes. OwnerOnlySecurity() stands for a protected access list that
// grants the owner alone. Handed to CreateFileW, a file it creates gets mode
// 0600 (0400 with FILE_ATTRIBUTE_READONLY); to CreateDirectoryW, the folder
// gets 0700; whatever the umask. An existing entry keeps its mode: narrow it
// with RestrictToOwnerW, which takes every right of the group and of others
// away from a file or folder (links are not followed: a link gives
// ERROR_CANT_RESOLVE_FILENAME and nothing changes).
WINBASEAPI LPSECURITY_ATTRIBUTES OwnerOnlySecurity();
WINBASEAPI BOOL RestrictToOwnerW(LPCWSTR path);

// ---- links ----------------------------------------------------------------------
#define SYMBOLIC_LINK_FLAG_DIRECTORY 0x1u
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2u
// Makes `symlinkFileName` a link to `targetFileName` (kept as given, with
// "/" separators). The flags are accepted; POSIX links are untyped.
WINBASEAPI BOOLEAN CreateSymbolicLinkW(LPCWSTR symlinkFileName, LPCWSTR targetFileName, DWORD flags);
