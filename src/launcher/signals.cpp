/*
 * Records signals in two file-level flags that the handler sets and the accessors read, so every
 * SignalCatcher shares them. Construction saves the old mask and actions, and destruction puts
 * them back. In between, a caller waits with wait_mask() and then asks which signal or child came.
 */
#include "launcher/signals.h"

#include <iterator>

namespace tarvo::launcher {

namespace {

constexpr int kCaught[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(kCaught) == 4);

volatile sig_atomic_t received_interruption = 0;
volatile sig_atomic_t first_ended = 0;

void OnSignal(int sig, siginfo_t *info, void *) {
  if (sig != SIGCHLD) {
    received_interruption = sig;
  } else if (first_ended == 0) {
    first_ended = info->si_pid;
  }
}

}  // namespace

SignalCatcher::SignalCatcher() {
  sigset_t caught;
  sigemptyset(&caught);
  for (const int sig : kCaught) sigaddset(&caught, sig);
  sigprocmask(SIG_BLOCK, &caught, &old_mask_);
  wait_mask_ = old_mask_;
  for (const int sig : kCaught) sigdelset(&wait_mask_, sig);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCaught); ++i) {
    sigaction(kCaught[i], &action, &old_actions_[i]);
  }
}

SignalCatcher::~SignalCatcher() {
  // The actions go back before the mask, so a signal still pending meets the old action once
  // unblocked, not OnSignal.
  for (size_t i = 0; i < std::size(kCaught); ++i) {
    sigaction(kCaught[i], &old_actions_[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

int SignalCatcher::interruption() const { return received_interruption; }

pid_t SignalCatcher::TakeFirstEnded() {
  const pid_t pid = first_ended;
  first_ended = 0;
  return pid;
}

}  // namespace tarvo::launcher
