// Files and directories of the hosts' drives, named by Windows paths (drives.h): the calls
// the administration programs make, with Windows flags and error codes in the last error.
//
// A file is in use while some process holds a lock on it (flock, shared or exclusive), as a
// running program holds its own image: it cannot then be deleted (ERROR_SHARING_VIOLATION)
// but it can be marked for deletion at the next restart (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT), which adds it to the host's pending-rename list.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/win_types.h"

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

// The longest path of the Windows interfaces, terminator included.
constexpr DWORD MAX_PATH = 260;

// Makes one directory; its parent must exist (ERROR_PATH_NOT_FOUND), an existing entry gives
// ERROR_ALREADY_EXISTS. Security attributes are ignored.
BOOL CreateDirectory(const char *path, void *security);

// Removes an empty directory (ERROR_DIR_NOT_EMPTY otherwise); a link is removed, not followed.
BOOL RemoveDirectory(const char *path);

// Deletes a file, or a link without following it. A directory gives ERROR_ACCESS_DENIED, a
// file in use ERROR_SHARING_VIOLATION.
BOOL DeleteFile(const char *path);

// Moves a file. To another drive (of this host or another) only when MOVEFILE_COPY_ALLOWED
// lets it be copied and the source deleted (ERROR_NOT_SAME_DEVICE otherwise). An existing
// target is replaced only with MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS).
// MOVEFILE_DELAY_UNTIL_REBOOT moves nothing now: the pair (null target: delete) joins the source
// host's pending-rename list, the REG_MULTI_SZ value PendingFileRenameOperations of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager ("\??\" + source, then the target
// the same way or an empty string).
BOOL MoveFileEx(const char *existing, const char *target, DWORD flags);

// Copies a file; fail_if_exists refuses an existing target (ERROR_FILE_EXISTS).
BOOL CopyFile(const char *existing, const char *target, BOOL fail_if_exists);

// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_ARCHIVE for a file, FILE_ATTRIBUTE_REPARSE_POINT
// for a link (never followed); INVALID_FILE_ATTRIBUTES with the last error when missing.
DWORD GetFileAttributes(const char *path);

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];
};

// Lists the entries of a directory that match the last name of pattern, in which '*' and '?'
// are wildcards and case is ignored; "." and ".." come first, as Windows lists them.
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches; FindNextFile gives
// ERROR_NO_MORE_FILES (18) after the last.
HANDLE FindFirstFile(const char *pattern, WIN32_FIND_DATA *data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA *data);
BOOL FindClose(HANDLE find);

namespace tarvo::host {

// The host's pending-rename list as pairs of (source, target), target empty for a deletion.
// host as for RegConnectRegistry.
DWORD ReadPendingFileRenames(const char *host,
                             std::vector<std::pair<std::string, std::string>> *pairs);

}  // namespace tarvo::host
