// The signals tarvorun waits for: a rank's end (SIGCHLD) and its own interruption (SIGINT,
// SIGTERM, SIGHUP). They stay blocked except inside the wait, so none slips in between a check
// and the wait that follows it.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace tarvo::launcher {

class SignalCatcher {
 public:
  SignalCatcher();
  ~SignalCatcher();
  SignalCatcher(const SignalCatcher &) = delete;
  SignalCatcher &operator=(const SignalCatcher &) = delete;

  // The mask to wait with: the caught signals let through.
  const sigset_t *wait_mask() const { return &wait_mask_; }

  // The interrupting signal received, or 0.
  int interruption() const;

  // The process whose end the first SIGCHLD since the last call told of, or 0. Ends that
  // come together share one SIGCHLD, which names the earliest: the rank that failed first
  // rather than the peers that failed because it had gone.
  pid_t TakeFirstEnded();

 private:
  sigset_t old_mask_;
  sigset_t wait_mask_;
  static constexpr int kCaughtCount = 4;
  struct sigaction old_actions_[kCaughtCount];
};

}  // namespace tarvo::launcher
