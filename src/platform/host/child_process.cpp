/*
 * Starts child programs with posix_spawn and represents them as waitable process objects. A launch
 * splits the command line, maps the working directory, finds the program's real file, builds the
 * child's environment and spawns it, then opens a pidfd on the new process. Waits poll that pidfd,
 * and the exit code is read with waitid without reaping the child. Reaping is left to the object's
 * destructor, so the code can be asked for repeatedly while a handle is open.
 */
#include "platform/host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/detail/object.h"
#include "platform/host/drives.h"
#include "platform/host/system_directory.h"
#include "platform/last_error.h"
#include "platform/thread.h"

extern char **environ;

namespace tarvo::platform {

namespace {

// A child process: signalled when its pidfd becomes readable, which it does at the end.
class Process : public Object {
 public:
  Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~Process() override {
    // Reaps a child that has ended; one still running is left to run.
    siginfo_t info{};
    // WNOHANG keeps closing the last handle from blocking on a child that is still running.
    waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    close(pidfd_);
  }

  bool IsSignalledLocked() override {
    pollfd fd{pidfd_, POLLIN, 0};
    // A zero timeout makes this a pure check that returns at once.
    return poll(&fd, 1, 0) > 0;
  }
  void AddPollFds(std::vector<pollfd> &fds) override { fds.push_back({pidfd_, POLLIN, 0}); }

  DWORD ExitCode() {
    siginfo_t info{};
    // WNOWAIT leaves the ended child waitable, so a later call gets the same answer. With WNOHANG
    // a running child also makes waitid return 0; only si_pid, still 0, tells that case apart.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      return STILL_ACTIVE;
    }
    if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
    // The child was ended by a signal, whose number is then in si_status: SIGKILL, 9, gives 137.
    return 128 + static_cast<DWORD>(info.si_status);
  }

  pid_t pid() const { return pid_; }

 protected:
  // Nothing here notifies a condition when the child ends, so waiters have to poll the pidfd.
  bool SleepsOnCondition() override { return false; }

 private:
  pid_t pid_;
  int pidfd_;
};

// Looks for a dot only after the last separator: "C:\v1.2\tool" has no extension, although its
// directory contains a dot.
bool HasExtension(const std::string &name) {
  size_t cut = name.find_last_of("\\/");
  return name.find('.', cut == std::string::npos ? 0 : cut + 1) != std::string::npos;
}

// A runnable regular file behind a Windows path, else the error why not.
DWORD RunnableFile(const std::string &path, std::string *real) {
  MappedPath mapped;
  if (DWORD error = MapWindowsPath(path, &mapped)) return error;
  if (!mapped.exists) return MissingPathError(mapped);
  if (IsDirectory(mapped.real) || access(mapped.real.c_str(), X_OK) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  *real = mapped.real;
  return ERROR_SUCCESS;
}

// The first runnable file of the name, as given, then with ".exe".
}  // namespace

DWORD RunnableProgram(const std::string &path, std::string *real) {
  DWORD error = RunnableFile(path, real);
  // A name that has an extension is tried only as given. Otherwise ".exe" is added, and if that
  // fails too, the error for the original name is the one returned.
  if (error == ERROR_SUCCESS || HasExtension(path)) return error;
  DWORD with_exe = RunnableFile(path + ".exe", real);
  return with_exe == ERROR_SUCCESS ? with_exe : error;
}

namespace {

// The inherited copies of these variables are dropped before new ones are added, so the child
// doesn't see two conflicting values. TARVO_SERVICE reaches it only if the caller puts it in
// extra.
std::vector<std::string> HostEnvironment(const std::string &host,
                                         const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **entry = environ; *entry; ++entry) {
    std::string_view text = *entry;
    if (text.starts_with("TARVO_SERVICE=") || text.starts_with("TARVO_ROOT=") ||
        text.starts_with("TARVO_HOST=")) {
      continue;
    }
    env.emplace_back(text);
  }
  env.push_back("TARVO_ROOT=" + HostStateRoot().string());
  env.push_back("TARVO_HOST=" + host);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into the strings themselves: the vector must outlive them and stay unchanged
// until the spawn is done. The closing null marks the end, as argv and envp require.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

// Quotes toggle grouping and may occur inside a word: a"b c"d gives the single word ab cd. A quote
// also starts a word, so "" yields an empty argument, and an unclosed quote runs to the end of the
// line. Backslashes are ordinary characters and do not escape a quote.
std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

DWORD FindProgram(const std::string &name, std::string *real) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  // A separator or a drive colon makes the name a path, which is tried alone, without the two
  // directories searched for bare names.
  if (name.find_first_of("\\/:") != std::string::npos) return RunnableProgram(name, real);
  DWORD error = RunnableProgram(CurrentDirectory() + "\\" + name, real);
  if (error == ERROR_SUCCESS) return error;
  std::string system;
  if (SystemDirectory(&system) == ERROR_SUCCESS &&
      RunnableProgram(system + "\\" + name, real) == ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
  // When both places fail, the caller gets the error from the current directory, not the one from
  // the system directory.
  return error;
}

int SpawnHostProcess(const std::string &real_program, const std::vector<std::string> &argv,
                     const std::string &real_directory, const std::string &host,
                     const std::vector<std::string> &extra, const std::string &output_file,
                     DWORD *error) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = HostEnvironment(host, extra);
  std::vector<char *> arg_pointers = Pointers(args), env_pointers = Pointers(env);
  const char *output = output_file.empty() ? "/dev/null" : output_file.c_str();

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The actions run in this order in the child. Output must be open on 1 before it is duplicated
  // to 2, and it is opened before the directory changes, so a relative output file is resolved
  // against the caller's directory.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, real_directory.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int result = posix_spawn(&pid, real_program.c_str(), &actions, &attributes, arg_pointers.data(),
                           env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (result != 0) {
    *error = result == ENOEXEC ? ERROR_BAD_EXE_FORMAT : WindowsErrorFromErrno(result);
    return -1;
  }
  return pid;
}

}  // namespace tarvo::platform

namespace tp = tarvo::platform;

BOOL CreateProcess(const char *application, char *command_line, void *, void *, BOOL, DWORD,
                   void *environment, const char *current_directory, STARTUPINFO *,
                   PROCESS_INFORMATION *information) {
  if (!information || environment || (!application && !command_line)) {
    return tp::Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<std::string> argv = tp::SplitCommandLine(command_line ? command_line : "");
  std::string program = application ? application : (argv.empty() ? "" : argv[0]);
  // With no command line the child still gets its program name as argv[0].
  if (argv.empty()) argv.push_back(program);

  std::string directory = current_directory ? current_directory : tp::CurrentDirectory();
  tp::MappedPath cwd;
  DWORD error = tp::MapWindowsPath(directory, &cwd);
  // The directory is checked before the program is looked for, so its error wins when both are
  // bad.
  if (!error && (!cwd.exists || !tp::IsDirectory(cwd.real))) error = ERROR_DIRECTORY;
  if (error) return tp::Fail(error);
  std::string real;
  // The search uses the caller's current directory, even when the child is given another one.
  if (DWORD found = tp::FindProgram(program, &real)) return tp::Fail(found);

  pid_t pid = tp::SpawnHostProcess(real, argv, cwd.real, tp::LocalHostName(), {}, "", &error);
  if (pid < 0) return tp::Fail(error);
  // An ended child keeps its pid until it is waited for, so even a child that exits at once can
  // still be opened here.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return tp::FailWithErrno(FALSE);
  auto *process = new tp::Process(pid, pidfd);
  // The thread handle stands for the same process: either is closed on its own.
  process->AddRef();
  information->hProcess = process;
  information->hThread = process;
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

// A running child is no failure: the call returns TRUE with STILL_ACTIVE. A child that exits with
// that same number looks identical, so wait on the handle to be sure it has ended.
BOOL GetExitCodeProcess(HANDLE handle, DWORD *exit_code) {
  auto *process = dynamic_cast<tp::Process *>(handle);
  if (!process || !exit_code) return tp::Fail(ERROR_INVALID_HANDLE);
  *exit_code = process->ExitCode();
  return TRUE;
}

void GetStartupInfo(STARTUPINFO *startup) {
  if (startup) startup->cb = sizeof *startup;
}
