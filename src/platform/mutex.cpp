/*
 * Implements recursive mutexes as waitable objects: a wait takes one through the two overrides,
 * and ReleaseMutex gives it back. Owner and depth are guarded by the base class's lock.
 */
#include "platform/mutex.h"

#include "platform/detail/object.h"
#include "platform/last_error.h"
#include "platform/thread.h"

namespace tarvo::platform {
namespace {

class Mutex : public Object {
 public:
  explicit Mutex(bool owned) {
    if (owned) AcquireLocked();
  }

  // The owner sees its own mutex as free, so that it can take it again without blocking itself.
  bool IsSignalledLocked() override { return depth_ == 0 || owner_ == GetCurrentThreadId(); }
  void AcquireLocked() override {
    owner_ = GetCurrentThreadId();
    ++depth_;
  }

  bool Release() {
    std::lock_guard lock(mu_);
    if (depth_ == 0 || owner_ != GetCurrentThreadId()) return false;
    // After two acquisitions the first release leaves depth 1 and wakes nobody; the second frees
    // it.
    if (--depth_ == 0) {
      owner_ = 0;
      NotifyLocked();
    }
    return true;
  }

 private:
  DWORD owner_ = 0;
  unsigned depth_ = 0;
};

}  // namespace
}  // namespace tarvo::platform

HANDLE CreateMutex(void *, BOOL initially_owned, const char *name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new tarvo::platform::Mutex(initially_owned != FALSE);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto *mutex = dynamic_cast<tarvo::platform::Mutex *>(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
