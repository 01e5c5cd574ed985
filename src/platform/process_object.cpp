#include "platform/process_object.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/detail/object.h"
#include "platform/last_error.h"
#include "platform/thread.h"

namespace tarvo::platform {

namespace {

// A child process: signalled when its pidfd becomes readable, which it does at the end.
class Process : public Object {
 public:
  Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~Process() override {
    // Reaps a child that has ended; one still running is left to run.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    close(pidfd_);
  }

  bool IsSignalledLocked() override {
    pollfd fd{pidfd_, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }
  void AddPollFds(std::vector<pollfd> &fds) override { fds.push_back({pidfd_, POLLIN, 0}); }

  DWORD ExitCode() {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      return STILL_ACTIVE;
    }
    if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
    return 128 + static_cast<DWORD>(info.si_status);
  }

 protected:
  bool SleepsOnCondition() override { return false; }

 private:
  pid_t pid_;
  int pidfd_;
};

}  // namespace

BOOL OpenProcessHandles(pid_t pid, HANDLE *process, HANDLE *thread) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return FailWithErrno(FALSE);
  auto *object = new Process(pid, pidfd);
  // The thread handle stands for the same process: either is closed on its own.
  object->AddRef();
  *process = object;
  *thread = object;
  return TRUE;
}

BOOL ProcessExitCode(HANDLE handle, DWORD *exit_code) {
  auto *process = dynamic_cast<Process *>(handle);
  if (!process || !exit_code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = process->ExitCode();
  return TRUE;
}

}  // namespace tarvo::platform
