/*
 * Holds the last-error value and translates errno numbers into Windows codes. The value is
 * thread_local, so it needs no lock and one thread's failure cannot overwrite another's.
 */
#include "platform/win_error.h"

#include <cerrno>

namespace tarvo::platform {

namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;

struct ErrnoMapping {
  int error;
  DWORD code;
};

// Several errno values share a code, EPERM and EROFS for instance, so the mapping cannot be
// reversed.
constexpr ErrnoMapping kErrnoMappings[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EINVAL, ERROR_INVALID_PARAMETER},
};

}  // namespace

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }

DWORD WinErrorFromErrno(int error) {
  for (const auto &m : kErrnoMappings) {
    if (m.error == error) return m.code;
  }
  // Unlisted values such as EIO end here; the last error itself is left unchanged.
  return ERROR_GEN_FAILURE;
}

}  // namespace tarvo::platform
