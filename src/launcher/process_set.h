// The processes of a job: started by execve from an argument array, each in a process group of
// its own, with standard input from /dev/null (or a held pipe), standard output and error into
// pipes and no other descriptor of tarvorun's, and killed by the kernel when the thread that
// started them (tarvorun's only one) ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvo::launcher {

struct StartRequest {
  std::string path;               // the file to execute
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // NAME=value
  // Standard input is a pipe that tarvorun holds open, without writing, until the process
  // is collected (a remote-start session whose far side watches for its end), not /dev/null.
  bool hold_stdin = false;
  // Written to that pipe once the process has started (the job's secret for a remote shell).
  std::string first_input;
};

struct StartedProcess {
  pid_t pid = -1;
  int out_fd = -1;  // read ends, owned by the caller from now on
  int err_fd = -1;
};

// The exit code a wait status stands for: the process's own, or 128 + the signal that
// killed it.
int ExitCodeOf(int wait_status);

class ProcessSet {
 public:
  // Starts the request; false with a reason (the execve failure included) when it could not.
  bool Start(const StartRequest &request, StartedProcess *started, std::string *error);

  struct Ended {
    pid_t pid;
    int wait_status;
  };
  // Collects the processes that have ended, without waiting.
  std::vector<Ended> ReapEnded();

  // Sends sig to the process group of every process not yet collected. A collected process's
  // id may already belong to someone else, so it is never signalled.
  void SignalRunning(int sig) const;

  size_t RunningCount() const { return running_.size(); }

 private:
  struct Running {
    pid_t pid;
    int held_stdin;  // the write end held for the process, or -1
  };
  std::vector<Running> running_;
};

// Readies tarvorun for starting many processes: standard input, output and error are open (so
// no pipe takes their numbers), the soft limit of open files is raised to the hard one (two pipes
// per rank), and a reader that goes away makes writes fail instead of killing tarvorun.
void PrepareForJob();

}  // namespace tarvo::launcher
