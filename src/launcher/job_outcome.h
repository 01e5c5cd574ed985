// The exit code of a job: the failure of a rank that ended by itself that tells most about the
// cause, else the code of the ending tarvorun chose, else 0.
#pragma once

namespace tarvo::launcher {

// Codes of the endings tarvorun decides itself.
inline constexpr int kExitStartFailed = 1;  // rank 0 failed its start-up or ended first
inline constexpr int kExitEndedEarly = 1;   // a rank ended with code 0 before MPI_Finalize
inline constexpr int kExitLaunchError = 2;  // tarvorun could not start the job or a rank
inline constexpr int kExitTimedOut = 124;
inline constexpr int kExitSignalBase = 128;  // + the signal (rank killed, or tarvorun's own)
// The library's own exit after a transport failure, which is also how a rank ends when a peer
// vanishes under it.
inline constexpr int kExitRankTransportFailure = 1;

class JobOutcome {
 public:
  // A rank has ended with exit_code (see ExitCodeOf). Ranks that end after tarvorun began
  // ending the job were ended by it and do not count. The first failure counts unless a later
  // one tells more: a rank's sockets close before its parent hears of its end, so the peers it
  // leaves can exit with the library's transport failure before the rank that went first is
  // collected. A death by a signal is never such an echo; another code is the program's own.
  void RankEnded(int exit_code, bool by_signal) {
    if (exit_code == 0) return;
    Count(exit_code, by_signal ? 2 : exit_code != kExitRankTransportFailure ? 1 : 0);
  }

  // A rank ended with code 0 before it had finished: a failure of the program's own.
  void RankEndedEarly() { Count(kExitEndedEarly, 1); }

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
  void Count(int exit_code, int weight) {
    if (ending_) return;
    if (first_failure_ == 0 || weight > failure_weight_) {
      first_failure_ = exit_code;
      failure_weight_ = weight;
    }
  }

  bool ending_ = false;
  int first_failure_ = 0;
  int failure_weight_ = 0;
  int ending_code_ = 0;
};

}  // namespace tarvo::launcher
