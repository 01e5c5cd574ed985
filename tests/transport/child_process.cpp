/*
 * Runs a program for a test and gathers its standard output and standard error through two pipes.
 * AwaitLine and Finish both read through Pump, which appends to out_ and err_, so lines AwaitLine
 * has passed still appear in Finish's result. The child leads its own process group, letting a
 * time-out or the destructor kill its descendants too, and reaped_ records that waitpid has
 * collected it. Small helpers build environments, make scratch directories, read files and print
 * bytes as hex.
 */
#include "child_process.h"

#include "support/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace transport_test {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from strings, which must outlive the result; the null at the end marks where
// the array stops for posix_spawn.
std::vector<char *> PointerArray(const std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (const std::string &s : strings) pointers.push_back(const_cast<char *>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell convention: a process killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// RunJob has Environment drop these, so a job doesn't inherit the settings of one around it.
const std::vector<std::string> kJobVariables = {"MPI_JOBID",    "MPI_IPROC",    "MPI_NPROC",
                                                "MPI_ROOTHOST", "MPI_ROOTPORT", "MPI_EXTRA",
                                                "MPI_COMNIC"};

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of spawned programs; the copies made by dup2 lose the
  // flag, so the child keeps its outputs.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is what kill(-pid_) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::vector<char *> argp = PointerArray(argv), envp = PointerArray(env);
  const int error =
      posix_spawn(&pid_, argv.at(0).c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent held a write end, reading would never reach the end of output.
  close(out[1]);
  close(err[1]);
  fds_[0] = out[0];
  fds_[1] = err[0];
  if (error != 0) throw std::runtime_error("cannot start " + argv.at(0));
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!reaped_ && pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::Pump(int timeout_ms) {
  std::string *sinks[2] = {&out_, &err_};
  return test_support::PumpPipes(fds_, sinks, timeout_ms);
}

std::string ChildProcess::AwaitLine(const std::string &prefix, int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (size_t end; (end = out_.find('\n', line_start_)) != std::string::npos;) {
      std::string line = out_.substr(line_start_, end - line_start_);
      // Lines that don't match are used up too: after "A 1" and "B 2", waiting for "B" skips "A 1"
      // for good. An unfinished line stays until its newline comes.
      line_start_ = end + 1;
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return "";
  }
}

ChildProcess::Result ChildProcess::Finish(int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Result result;
  bool timed_out = false;
  while (!reaped_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      kill(-pid_, SIGKILL);
      timed_out = true;
    }
    // Short slices alternate reading with the exit check: reading keeps the child from blocking on
    // a full pipe, and the check notices its end even if a descendant holds the pipes open.
    Pump(std::min<int>(50, static_cast<int>(std::max<long>(0, left.count()))));
    // After SIGKILL the wait may block, as the end is certain; before that, WNOHANG returns at
    // once while the child runs.
    if (waitpid(pid_, &status_, timed_out ? 0 : WNOHANG) == pid_) reaped_ = true;
  }
  // What the process wrote last, unless a child of its keeps the pipes open.
  const auto drain_until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < drain_until && Pump(50)) {
  }
  result.exit_code = timed_out ? -1 : ExitCodeOf(status_);
  result.out = out_;
  result.err = err_;
  return result;
}

std::vector<std::string> Environment(const std::vector<std::string> &remove,
                                     const std::vector<std::string> &add) {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Whole names are compared, so removing MPI_JOBID would leave a variable called MPI_JOBID2.
    const std::string name = text.substr(0, text.find('='));
    bool removed = false;
    for (const std::string &r : remove) removed = removed || r == name;
    if (!removed) env.push_back(text);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvo_test_XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Taking an error code keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because bytes from 0x80 up could otherwise be negative and index outside digits;
  // 0xAF gives 10 and 15, so "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace transport_test
