#include "host/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "host/drives.h"
#include "host/system_directory.h"
#include "platform/last_error.h"
#include "platform/process_object.h"

extern char **environ;

namespace tarvo::host {

namespace {

bool HasExtension(const std::string &name) {
  size_t cut = name.find_last_of("\\/");
  return name.find('.', cut == std::string::npos ? 0 : cut + 1) != std::string::npos;
}

// A runnable regular file behind a Windows path, else the error why not.
DWORD RunnableFile(const std::string &path, std::string *real) {
  MappedPath mapped;
  if (DWORD error = MapWindowsPath(path, &mapped)) return error;
  if (!mapped.exists) return MissingPathError(mapped);
  if (platform::IsDirectory(mapped.real) || access(mapped.real.c_str(), X_OK) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  *real = mapped.real;
  return ERROR_SUCCESS;
}

// The first runnable file of the name, as given, then with ".exe".
}  // namespace

DWORD RunnableProgram(const std::string &path, std::string *real) {
  DWORD error = RunnableFile(path, real);
  if (error == ERROR_SUCCESS || HasExtension(path)) return error;
  DWORD with_exe = RunnableFile(path + ".exe", real);
  return with_exe == ERROR_SUCCESS ? with_exe : error;
}

namespace {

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
  env.push_back("TARVO_ROOT=" + platform::HostStateRoot().string());
  env.push_back("TARVO_HOST=" + host);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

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
  if (name.find_first_of("\\/:") != std::string::npos) return RunnableProgram(name, real);
  DWORD error = RunnableProgram(CurrentDirectory() + "\\" + name, real);
  if (error == ERROR_SUCCESS) return error;
  std::string system;
  if (SystemDirectory(&system) == ERROR_SUCCESS &&
      RunnableProgram(system + "\\" + name, real) == ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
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
  if (result != 0) {
    *error = result == ENOEXEC ? ERROR_BAD_EXE_FORMAT : platform::WindowsErrorFromErrno(result);
    return -1;
  }
  return pid;
}

}  // namespace tarvo::host

namespace th = tarvo::host;
namespace tp = tarvo::platform;

BOOL CreateProcess(const char *application, char *command_line, void *, void *, BOOL, DWORD,
                   void *environment, const char *current_directory, STARTUPINFO *,
                   PROCESS_INFORMATION *information) {
  if (!information || environment || (!application && !command_line)) {
    return th::Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<std::string> argv = th::SplitCommandLine(command_line ? command_line : "");
  std::string program = application ? application : (argv.empty() ? "" : argv[0]);
  if (argv.empty()) argv.push_back(program);

  std::string directory = current_directory ? current_directory : th::CurrentDirectory();
  th::MappedPath cwd;
  DWORD error = th::MapWindowsPath(directory, &cwd);
  if (!error && (!cwd.exists || !tp::IsDirectory(cwd.real))) error = ERROR_DIRECTORY;
  if (error) return th::Fail(error);
  std::string real;
  if (DWORD found = th::FindProgram(program, &real)) return th::Fail(found);

  pid_t pid = th::SpawnHostProcess(real, argv, cwd.real, tp::LocalHostName(), {}, "", &error);
  if (pid < 0) return th::Fail(error);
  if (!tp::OpenProcessHandles(pid, &information->hProcess, &information->hThread)) return FALSE;
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD *exit_code) {
  return tp::ProcessExitCode(handle, exit_code);
}

void GetStartupInfo(STARTUPINFO *startup) {
  if (startup) startup->cb = sizeof *startup;
}
