#include "launcher/job.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "launcher/contract.h"
#include "launcher/failure_event.h"
#include "launcher/finish_listener.h"
#include "launcher/job_outcome.h"
#include "launcher/output.h"
#include "launcher/port_file.h"
#include "launcher/process_set.h"
#include "launcher/rank_command.h"
#include "launcher/signals.h"
#include "platform/finish_address.h"
#include "platform/job_secret.h"

namespace tarvo::launcher {

namespace {

using Clock = std::chrono::steady_clock;

// How often the port file and the failure event are looked at; deaths and output wake the
// wait at once.
constexpr int kTickMs = 20;
// How long a rank may take to go after SIGTERM before it gets SIGKILL.
constexpr auto kKillGrace = std::chrono::seconds(2);
// How long the other ranks still have after a rank's abnormal end, to write their last lines
// or end by themselves, before tarvorun ends them: a failed rank's peers may wait for it for
// ever.
constexpr auto kFailureGrace = std::chrono::seconds(1);
// How long output is still collected from pipes that a rank's own children hold open.
constexpr auto kDrainGrace = std::chrono::milliseconds(200);
// Fresh job ids tried when an event of the name exists already.
constexpr int kJobIdAttempts = 5;

void Report(const std::string &line) { WriteAll(STDERR_FILENO, "tarvorun: " + line + "\n"); }

// How a rank ended, with `when` it ended if that says more.
std::string DescribeEnd(int rank, int wait_status, int exit_code, const std::string &when) {
  const std::string who = "rank " + std::to_string(rank);
  if (!WIFSIGNALED(wait_status)) {
    return who + " exited with code " + std::to_string(exit_code) + when;
  }
  const int sig = exit_code - kExitSignalBase;
  return who + " was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")" + when +
         ", counted as exit code " + std::to_string(exit_code);
}

class Job {
 public:
  Job(const JobLayout &layout, const PortFile &port_file, const FailureEvent &failure_event,
      FinishListener &finishes, std::optional<double> timeout_seconds)
      : layout_(layout),
        port_file_(port_file),
        failure_event_(failure_event),
        finishes_(finishes),
        pids_(static_cast<size_t>(layout.nproc), -1) {
    if (timeout_seconds) {
      timeout_seconds_ = *timeout_seconds;
      deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(*timeout_seconds));
    }
  }

  int Run() {
    if (!StartRank(0, -1)) return outcome_.ExitCode();
    awaiting_port_ = true;
    while (processes_.RunningCount() > 0) {
      // Finishes are served before the ends are collected: a rank ends only after its finish
      // has been answered.
      std::vector<pollfd> finish_polled;
      finishes_.AppendPolled(&finish_polled);
      output_.Wait(kTickMs, signals_.wait_mask(), &finish_polled);
      finishes_.Serve(finish_polled);
      std::vector<ProcessSet::Ended> ended = processes_.ReapEnded();
      const pid_t first = signals_.TakeFirstEnded();
      std::stable_partition(ended.begin(), ended.end(),
                            [first](const ProcessSet::Ended &e) { return e.pid == first; });
      for (const ProcessSet::Ended &one : ended) OnEnded(one);
      CheckEndings();
      if (awaiting_port_ && !outcome_.ending()) FollowStartUp();
      if (failure_end_at_ && Clock::now() >= *failure_end_at_) {
        failure_end_at_.reset();
        EndJob(outcome_.ExitCode(), "");
      }
      if (kill_at_ && Clock::now() >= *kill_at_) {
        processes_.SignalRunning(SIGKILL);
        kill_at_.reset();
      }
    }
    Drain();
    return outcome_.ExitCode();
  }

 private:
  bool StartRank(int rank, int root_port) {
    StartRequest request;
    StartedProcess started;
    std::string error;
    if (!MakeRankStart(layout_, rank, root_port, &request, &error) ||
        !processes_.Start(request, &started, &error)) {
      EndJob(kExitLaunchError, "cannot start rank " + std::to_string(rank) + ": " + error);
      return false;
    }
    pids_[static_cast<size_t>(rank)] = started.pid;
    output_.Add(started.out_fd, STDOUT_FILENO);
    output_.Add(started.err_fd, STDERR_FILENO);
    return true;
  }

  void OnEnded(const ProcessSet::Ended &ended) {
    int rank = 0;
    while (pids_[static_cast<size_t>(rank)] != ended.pid) ++rank;
    const int code = ExitCodeOf(ended.wait_status);
    const bool by_signal = WIFSIGNALED(ended.wait_status);
    // Only the library's last step tells a rank that has finished from one that left early.
    const bool early = code == 0 && !finishes_.Finished(rank);
    // Rank 0 has joined once it published its port, which a job of one need not wait for.
    const bool before_joining =
        rank == 0 && awaiting_port_ &&
        (layout_.nproc > 1 || port_file_.Read().state != PortReading::kComplete);
    if (before_joining && (early || code != 0 || layout_.nproc > 1)) {
      awaiting_port_ = false;
      outcome_.RankEnded(code, by_signal);
      // A rank 0 that set the failure event first is reported as such by CheckEndings.
      if (!failure_event_.IsSet()) {
        EndJob(kExitStartFailed,
               DescribeEnd(rank, ended.wait_status, code, " before it joined the job") +
                   (code == 0 ? "; tarvorun runs MPI programs, whose ranks join their job in "
                                "MPI_Init"
                              : ""));
      }
      return;
    }
    if ((code != 0 || early) && !outcome_.ending()) {
      std::string line =
          DescribeEnd(rank, ended.wait_status, code, early ? " before MPI_Finalize" : "");
      if (!failure_end_at_ && processes_.RunningCount() > 0) {
        line += "; ending the job";
        failure_end_at_ = Clock::now() + kFailureGrace;
      }
      Report(line);
    }
    if (early) {
      outcome_.RankEndedEarly();
    } else {
      outcome_.RankEnded(code, by_signal);
    }
  }

  void CheckEndings() {
    if (outcome_.ending()) return;
    if (const int sig = signals_.interruption(); sig != 0) {
      EndJob(kExitSignalBase + sig,
             "interrupted by signal " + std::to_string(sig) + "; ending the job's processes");
    } else if (failure_event_.IsSet()) {
      EndJob(kExitStartFailed, "rank 0 reported a failed start-up (event " +
                                   FailureEvent::NameFor(layout_.job_id) + " set); ending the job");
    } else if (deadline_ && Clock::now() >= *deadline_) {
      char seconds[32];
      snprintf(seconds, sizeof seconds, "%g", timeout_seconds_);
      EndJob(kExitTimedOut, std::string("the job's time-out of ") + seconds +
                                " s has passed; ending its processes");
    }
  }

  // Rank 0 is up; once its port is in the file, the others start.
  void FollowStartUp() {
    const PortReading reading = port_file_.Read();
    if (reading.state == PortReading::kIncomplete) return;
    awaiting_port_ = false;
    if (reading.state == PortReading::kInvalid) {
      EndJob(kExitStartFailed,
             "rank 0 wrote a malformed port file " + port_file_.path() + ": " + reading.problem);
      return;
    }
    for (int rank = 1; rank < layout_.nproc; ++rank) {
      if (!StartRank(rank, reading.port)) return;
    }
  }

  // why is reported unless empty (the failure that ends the job has been reported already).
  void EndJob(int code, const std::string &why) {
    if (!outcome_.BeginEnding(code)) return;
    if (!why.empty()) Report(why);
    awaiting_port_ = false;
    if (processes_.RunningCount() == 0) return;
    processes_.SignalRunning(SIGTERM);
    kill_at_ = Clock::now() + kKillGrace;
  }

  // The ranks are gone; collect what they wrote last, also from pipes their children keep.
  void Drain() {
    const auto until = Clock::now() + kDrainGrace;
    while (output_.OpenCount() > 0 && Clock::now() < until) {
      output_.Wait(kTickMs, signals_.wait_mask());
    }
    output_.FinishAll();
  }

  const JobLayout &layout_;
  const PortFile &port_file_;
  const FailureEvent &failure_event_;
  FinishListener &finishes_;
  SignalCatcher signals_;
  ProcessSet processes_;
  OutputPump output_;
  JobOutcome outcome_;
  std::vector<pid_t> pids_;     // by rank
  bool awaiting_port_ = false;  // rank 0 has not published its port yet
  double timeout_seconds_ = 0;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> kill_at_;
  std::optional<Clock::time_point> failure_end_at_;  // set by a rank's abnormal end
};

}  // namespace

int RunJob(const LaunchOptions &options, const char *const *environment) {
  PrepareForJob();
  std::string error;
  JobLayout layout;
  if (!LayOutJob(options, environment, &layout, &error)) {
    Report(error);
    return kExitLaunchError;
  }
  PortFile port_file;
  if (!port_file.Create(&error)) {
    Report(error);
    return kExitLaunchError;
  }
  layout.port_file = port_file.path();
  const platform::JobSecret secret = platform::MakeJobSecret();
  layout.job_secret = platform::JobSecretHex(secret);
  FinishListener finishes(secret, layout.nproc);
  if (!finishes.Listen(layout.this_host, &error)) {
    Report(error);
    return kExitLaunchError;
  }
  layout.finish_address = platform::FinishAddressText(layout.this_host, finishes.port());
  FailureEvent failure_event;
  for (int attempt = 1;; ++attempt) {
    layout.job_id = MakeJobId();
    bool already_existed = false;
    if (failure_event.Create(layout.job_id, &already_existed, &error)) break;
    if (!already_existed || attempt == kJobIdAttempts) {
      Report(error);
      return kExitLaunchError;
    }
  }
  return Job(layout, port_file, failure_event, finishes, options.timeout_seconds).Run();
}

}  // namespace tarvo::launcher
