// A program started by a test, its output collected as it comes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace transport_test {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with exactly `env`; standard input is /dev/null.
  ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env);
  // Kills the process (and its process group) if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return pid_; }

  // The next line of standard output (after those returned before) that starts with prefix;
  // empty when none comes within timeout_ms or the output ends.
  std::string AwaitLine(const std::string &prefix, int timeout_ms = 20000);

  struct Result {
    int exit_code = -1;  // 128 + the signal for a process killed by one; -1 on time-out
    std::string out;
    std::string err;
  };
  // Waits for the end and collects all output; kills the process after timeout_ms.
  Result Finish(int timeout_ms = 60000);

 private:
  // Reads what has come, waiting up to timeout_ms; false once both outputs have ended.
  bool Pump(int timeout_ms);

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // standard output, standard error
  std::string out_, err_;
  size_t line_start_ = 0;  // where AwaitLine looks next
  bool reaped_ = false;
  int status_ = 0;
};

// The test's environment without the variables named, plus the given NAME=value entries.
std::vector<std::string> Environment(const std::vector<std::string> &remove,
                                     const std::vector<std::string> &add = {});

// The job-environment variables the transport reads.
extern const std::vector<std::string> kJobVariables;

// A directory removed with its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
std::string Hex(const std::string &bytes);

}  // namespace transport_test
