/*
 * Answers Windows-style queries from the C library and Linux: getenv, gethostname, the
 * /proc/self/exe link and getpid. The variable and the computer name share one copy helper, whose
 * return value tells success from a short buffer, while the executable's path is cut to fit
 * instead. Failed system calls reach the caller as errno translated into the last error.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/last_error.h"

namespace {

// Copies a value that fits, or reports the size it needs; the Windows rule for buffers.
DWORD CopyOut(const char *value, size_t length, char *buffer, DWORD size) {
  // A result above length means nothing was copied: length 5 with size 5 gives 6, with size 6 it
  // gives 5.
  if (length + 1 > size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return static_cast<DWORD>(length + 1);
  }
  std::memcpy(buffer, value, length + 1);
  return static_cast<DWORD>(length);
}

}  // namespace

DWORD GetEnvironmentVariable(const char *name, char *buffer, DWORD size) {
  const char *value = std::getenv(name);
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return CopyOut(value, std::strlen(value), buffer, size);
}

BOOL GetComputerName(char *buffer, DWORD *size) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    SetLastError(tarvo::platform::WindowsErrorFromErrno(errno));
    return FALSE;
  }
  size_t length = std::strcspn(host, ".");
  host[length] = '\0';
  DWORD copied = CopyOut(host, length, buffer, *size);
  if (copied == length + 1) {
    *size = copied;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  *size = copied;
  return TRUE;
}

DWORD GetModuleFileName(void *module, char *buffer, DWORD size) {
  if (module != nullptr || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) {
    SetLastError(tarvo::platform::WindowsErrorFromErrno(errno));
    return 0;
  }
  // readlink adds no terminator, so both outcomes add their own. A 10-character path needs size
  // 11; with size 10, 9 characters and the terminator are stored.
  if (static_cast<size_t>(length) + 1 > size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path, static_cast<size_t>(length));
  buffer[length] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(length);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
