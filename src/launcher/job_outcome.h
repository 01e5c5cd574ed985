// The exit code of a job: the first failure of a rank that ended by itself, else the code of
// the ending tarvorun chose, else 0.
#pragma once

namespace tarvo::launcher {

// Codes of the endings tarvorun decides itself.
inline constexpr int kExitStartFailed = 1;  // rank 0 failed its start-up or ended first
inline constexpr int kExitLaunchError = 2;  // tarvorun could not start the job or a rank
inline constexpr int kExitTimedOut = 124;
inline constexpr int kExitSignalBase = 128;  // + the signal (rank killed, or tarvorun's own)

class JobOutcome {
 public:
  // A rank has ended with exit_code (see ExitCodeOf). Ranks that end after tarvorun began
  // ending the job were ended by it and do not count.
  void RankEnded(int exit_code) {
    if (!ending_ && first_failure_ == 0) first_failure_ = exit_code;
  }

  // tarvorun ends the job; returns false when it was already ending it.
  bool BeginEnding(int code) {
    if (ending_) return false;
    ending_ = true;
    ending_code_ = code;
    return true;
  }

  bool ending() const { return ending_; }

  int ExitCode() const { return first_failure_ != 0 ? first_failure_ : ending_code_; }

 private:
  bool ending_ = false;
  int first_failure_ = 0;
  int ending_code_ = 0;
};

}  // namespace tarvo::launcher
