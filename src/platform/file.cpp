/*
 * Opens existing files with open(2) and writes to them through a reference-counted object that
 * owns the descriptor. Creating the handle wraps the descriptor, writing recovers it by a checked
 * cast, and destroying the object closes it.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/detail/object.h"
#include "platform/last_error.h"

namespace tarvo::platform {
namespace {

// An open file; never signalled.
class File : public Object {
 public:
  explicit File(int fd) : fd(fd) {}
  ~File() override { close(fd); }
  bool IsSignalledLocked() override { return false; }

  const int fd;
};

}  // namespace
}  // namespace tarvo::platform

HANDLE CreateFile(const char *path, DWORD access, DWORD, void *, DWORD disposition, DWORD, HANDLE) {
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  if (path == nullptr || disposition != OPEN_EXISTING || (!read && !write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Neither flag set was refused above, so the last branch means read only.
  const int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  int fd = open(path, mode | O_CLOEXEC);
  if (fd < 0) return tarvo::platform::FailWithErrno(INVALID_HANDLE_VALUE);
  return new tarvo::platform::File(fd);
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD size, DWORD *written, void *overlapped) {
  auto *file = dynamic_cast<tarvo::platform::File *>(handle);
  if (file == nullptr || overlapped != nullptr || (buffer == nullptr && size > 0)) {
    SetLastError(file == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char *data = static_cast<const char *>(buffer);
  DWORD done = 0;
  // write may accept fewer bytes than asked: with size 10 and a first result of 4, the next call
  // sends 6 bytes from offset 4. A signal that interrupts it before any byte is taken just repeats
  // the call.
  while (done < size) {
    ssize_t n = write(file->fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the error stay in the file, so their count is reported even on
      // failure.
      if (written) *written = done;
      return tarvo::platform::FailWithErrno(FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}
