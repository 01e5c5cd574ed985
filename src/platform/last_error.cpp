#include "platform/last_error.h"

#include "platform/winsock.h"

namespace {
// One word per thread, shared by the Windows and the Winsock calls: callers read a socket
// call's failure with either GetLastError or WSAGetLastError.
thread_local DWORD last_error = ERROR_SUCCESS;

struct ErrnoRow {
  int err;
  DWORD windows;
  DWORD winsock;
};

constexpr ErrnoRow kErrnoMap[] = {
#define TARVO_ERRNO(err, windows, winsock) {err, windows, winsock},
#include "platform/errno_map.def"
};

const ErrnoRow *FindErrno(int err) {
  for (const ErrnoRow &row : kErrnoMap) {
    if (row.err == err) return &row;
  }
  return nullptr;
}
}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

namespace tarvo::platform {

DWORD WindowsErrorFromErrno(int err) {
  const ErrnoRow *row = FindErrno(err);
  return row ? row->windows : ERROR_INVALID_PARAMETER;
}

DWORD WinsockErrorFromErrno(int err) {
  const ErrnoRow *row = FindErrno(err);
  return row ? row->winsock : WSAEINVAL;
}

}  // namespace tarvo::platform
