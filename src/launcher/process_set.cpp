#include "launcher/process_set.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvo::launcher {

namespace {

// What a process whose tarvorun has gone before it could start ends with.
constexpr int kExitOrphaned = 127;

// The limit of open files tarvorun was given, which its ranks get back.
rlimit original_open_files{RLIM_INFINITY, RLIM_INFINITY};
bool open_files_raised = false;

void CloseAll(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

std::vector<char *> PointerArray(const std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (const std::string &s : strings) pointers.push_back(const_cast<char *>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The child between fork and execve: only async-signal-safe calls.
[[noreturn]] void BecomeProcess(const char *path, char *const *argv, char *const *envp,
                                pid_t parent, int stdin_fd, int out_fd, int err_fd, int report_fd) {
  // The process ends with tarvorun, even when tarvorun is killed outright; a tarvorun that
  // went before the setting took hold has left the process to another parent.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kExitOrphaned);
  setpgid(0, 0);
  dup2(stdin_fd, STDIN_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &original, nullptr);  // ignored here, which execve would keep
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (open_files_raised) setrlimit(RLIMIT_NOFILE, &original_open_files);
  execve(path, argv, envp);
  const int failure = errno;
  [[maybe_unused]] const ssize_t ignored = write(report_fd, &failure, sizeof failure);
  _exit(127);
}

}  // namespace

int ExitCodeOf(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

bool ProcessSet::Start(const StartRequest &request, StartedProcess *started, std::string *error) {
  const std::vector<char *> argv = PointerArray(request.argv);
  const std::vector<char *> envp = PointerArray(request.env);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  if (request.hold_stdin) {
    if (pipe2(in, O_CLOEXEC) != 0) in[0] = in[1] = -1;
  } else {
    in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (in[0] < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot make pipes: ") + std::strerror(errno);
    CloseAll({in[0], in[1], out[0], out[1], err[0], err[1], report[0], report[1]});
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeProcess(request.path.c_str(), argv.data(), envp.data(), parent, in[0], out[1], err[1],
                  report[1]);
  }
  const int fork_failure = errno;
  CloseAll({in[0], out[1], err[1], report[1]});
  if (pid < 0) {
    *error = std::string("cannot fork: ") + std::strerror(fork_failure);
    CloseAll({in[1], out[0], err[0], report[0]});
    return false;
  }
  // Also here, so that the group exists before anyone signals it.
  setpgid(pid, pid);

  int exec_failure = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_failure, sizeof exec_failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    int status;
    waitpid(pid, &status, 0);
    *error = "cannot execute " + request.path + ": " + std::strerror(exec_failure);
    CloseAll({in[1], out[0], err[0]});
    return false;
  }
  // A line fits the pipe's buffer: the write does not wait for the far side.
  if (request.hold_stdin && !request.first_input.empty() &&
      write(in[1], request.first_input.data(), request.first_input.size()) !=
          static_cast<ssize_t>(request.first_input.size())) {
    *error = std::string("cannot write the input of ") + request.path + ": " + std::strerror(errno);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    CloseAll({in[1], out[0], err[0]});
    return false;
  }
  running_.push_back(Running{pid, in[1]});
  *started = StartedProcess{pid, out[0], err[0]};
  return true;
}

std::vector<ProcessSet::Ended> ProcessSet::ReapEnded() {
  std::vector<Ended> ended;
  for (size_t i = 0; i < running_.size();) {
    int status = 0;
    const pid_t pid = waitpid(running_[i].pid, &status, WNOHANG);
    if (pid == running_[i].pid) {
      ended.push_back(Ended{pid, status});
      CloseAll({running_[i].held_stdin});
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return ended;
}

void ProcessSet::SignalRunning(int sig) const {
  for (const Running &process : running_) {
    if (kill(-process.pid, sig) != 0) kill(process.pid, sig);
  }
}

void PrepareForJob() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    original_open_files = files;
    files.rlim_cur = files.rlim_max;
    open_files_raised = setrlimit(RLIMIT_NOFILE, &files) == 0;
  }
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tarvo::launcher
