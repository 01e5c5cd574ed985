// The drives of each host and the process-wide current directory. The programs name files
// with Windows paths; this layer maps them into the host's directory:
//   "X:\a\b"        drive X of the local host:    <host dir>/drives/x/a/b
//   "\\host\X$\a"   administrative share of X:    <dir of host>/drives/x/a
//   "\a", "a\b"     against the current directory's drive or the current directory
// Separators are '\' or '/'; "." is dropped and ".." goes up, never above the drive root.
// Names match entries on disk without regard to case; a new name keeps the case given. A drive
// exists when its directory does. No path reaches out of its drive: a link on the way that
// leads outside the drive's directory makes the path refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_state.h"
#include "platform/win_types.h"

namespace tarvo::host {

// The longest Windows path, in characters without the terminator.
constexpr size_t kMaxWindowsPath = 259;

struct MappedPath {
  platform::HostDirectory host;
  bool local = true;                // the local host (written "X:\..." rather than "\\host\X$\...")
  char drive = 'C';                 // upper case
  std::vector<std::string> names;   // below the drive root, as found on disk where they exist
  std::string windows;              // canonical: "C:\a\b", "\\host\C$\a\b"; a root ends in '\'
  std::filesystem::path drive_dir;  // the drive's directory
  std::filesystem::path real;       // the file or directory that stands for the path
  bool exists = false;              // real exists (the last name not followed when it is a link)
};

// Resolves a Windows path. Errors: ERROR_INVALID_NAME (empty path, a name with < > : " | ? * or
// a control character, "C:name"), ERROR_BAD_NETPATH (a share other than "X$", a host that
// cannot be reached), ERROR_BAD_PATHNAME (".." above the root), ERROR_FILENAME_EXCED_RANGE
// (more than kMaxWindowsPath characters), ERROR_PATH_NOT_FOUND (no such drive, or a name on the
// way that is not a directory), ERROR_ACCESS_DENIED (a link on the way that leads out of the
// drive). With follow_last false the last name may itself be a link anywhere (it is then only
// looked at, or removed, never entered).
DWORD MapWindowsPath(std::string_view path, MappedPath *out, bool follow_last = true);

// The Windows path of a real directory below a drive of the local host; false for any other.
bool WindowsPathOfRealDirectory(const std::filesystem::path &dir, std::string *windows);

// The current directory as a canonical Windows path. It starts as the process's own working
// directory when that lies below a drive of the local host, else as "C:\".
std::string CurrentDirectory();

// The error for a path that does not exist: ERROR_FILE_NOT_FOUND when its directory exists,
// ERROR_PATH_NOT_FOUND when that is missing too.
DWORD MissingPathError(const MappedPath &path);

// A drive letter written "X:" (either case), nothing else.
bool IsDriveName(std::string_view text);

}  // namespace tarvo::host

// The process-wide current directory: relative paths of every thread resolve against it.
// SetCurrentDirectory takes an existing directory (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_DIRECTORY (267) for a file, or an error of MapWindowsPath).
BOOL SetCurrentDirectory(const char *path);

// Copies the current directory and returns its length; when it does not fit, returns the
// size needed (terminator included) and leaves the buffer unchanged.
DWORD GetCurrentDirectory(DWORD size, char *buffer);
