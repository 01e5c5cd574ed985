/*
 * Runs each thread as a detached pthread behind a reference-counted object. CreateThread starts
 * Run, which publishes the thread's id, calls the routine, then records the exit code and wakes
 * the waiters. Nobody joins the pthread, so its end is seen only through the object's state, which
 * the object's mutex guards.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/detail/object.h"
#include "platform/last_error.h"

namespace tarvo::platform {
namespace {

class Thread : public Object {
 public:
  Thread(LPTHREAD_START_ROUTINE routine, void *parameter)
      : routine_(routine), parameter_(parameter) {}

  // Nothing sets finished_ back to false, so a finished thread stays signalled for later waits
  // too.
  bool IsSignalledLocked() override { return finished_; }

  DWORD Id() {
    // Blocks until Run has stored the id; 0 can mean "not yet" because no thread has the id 0.
    id_.wait(0);
    return id_.load();
  }

  DWORD ExitCode() {
    std::lock_guard lock(mu_);
    return finished_ ? exit_code_ : STILL_ACTIVE;
  }

  // The thread's own reference keeps the object alive until the routine has returned.
  static void *Run(void *self) {
    auto *thread = static_cast<Thread *>(self);
    thread->id_.store(GetCurrentThreadId());
    thread->id_.notify_all();
    DWORD code = thread->routine_(thread->parameter_);
    {
      // The flag, the code and the wake-up share one lock, so whoever sees the thread finished
      // also reads its real exit code.
      std::lock_guard lock(thread->mu_);
      thread->finished_ = true;
      thread->exit_code_ = code;
      thread->NotifyLocked();
    }
    // Comes after the lock's scope, because this may delete the object together with its mutex.
    thread->Release();
    return nullptr;
  }

 private:
  LPTHREAD_START_ROUTINE routine_;
  void *parameter_;
  bool finished_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  std::atomic<DWORD> id_{0};
};

}  // namespace
}  // namespace tarvo::platform

HANDLE CreateThread(void *, size_t stack_size, LPTHREAD_START_ROUTINE routine, void *parameter,
                    DWORD creation_flags, DWORD *thread_id) {
  if (routine == nullptr || creation_flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *thread = new tarvo::platform::Thread(routine, parameter);
  thread->AddRef();  // the running thread's reference
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t id;
  int err = pthread_create(&id, &attributes, &tarvo::platform::Thread::Run, thread);
  pthread_attr_destroy(&attributes);
  if (err != 0) {
    // Run never started, so the thread's reference has to be dropped here along with the handle's.
    thread->Release();
    thread->Release();
    SetLastError(tarvo::platform::WindowsErrorFromErrno(err));
    return nullptr;
  }
  // Waits for the new thread to publish its id. The handle's reference keeps the object alive even
  // if the routine has already returned.
  if (thread_id) *thread_id = thread->Id();
  return thread;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD *exit_code) {
  auto *thread = dynamic_cast<tarvo::platform::Thread *>(handle);
  if (thread == nullptr || exit_code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
