// Child programs of a host, shaped like CreateProcess. A program is found by an explicit
// path only: the command line's first word names it relative to the current directory (or
// absolutely), and a bare name is looked for in the current directory and then in the host's
// system directory, each time as given and with ".exe" added. Never through a shell and never
// through the search path; the words of the command line reach the program as its argv.
//
// The child is a process of the same host (TARVO_ROOT and TARVO_HOST passed on), runs in the
// real directory of its Windows current directory, and with DETACHED_PROCESS in a session of
// its own with no console (standard input and output on /dev/null). A process handle is
// signalled once the child has ended; closing it, or a wait that times out, never ends the
// child.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

constexpr DWORD DETACHED_PROCESS = 0x00000008;

struct STARTUPINFO {
  DWORD cb;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// application: null (the command line's first word names the program) or the program's path;
// environment must be null (the caller's own, less the variables of the service control
// manager); current_directory null for the caller's. Errors: ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED for a file that cannot be run, the errors of MapWindowsPath.
BOOL CreateProcess(const char *application, char *command_line, void *process_security,
                   void *thread_security, BOOL inherit_handles, DWORD creation_flags,
                   void *environment, const char *current_directory, STARTUPINFO *startup,
                   PROCESS_INFORMATION *information);

// The child's exit code once it has ended (128 + the signal that ended it), STILL_ACTIVE before.
BOOL GetExitCodeProcess(HANDLE process, DWORD *exit_code);

void GetStartupInfo(STARTUPINFO *startup);

namespace tarvo::host {

// Splits a command line into words: blanks separate them, double quotes group blanks into a
// word (the quotes themselves dropped).
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Finds a program as CreateProcess does; its real file in *real.
DWORD FindProgram(const std::string &name, std::string *real);

// The runnable file behind a Windows path, as given or with ".exe" added.
DWORD RunnableProgram(const std::string &path, std::string *real);

// Starts a real program file with argv, in a real directory, detached, with the environment
// of a process of host `host`: the caller's, less TARVO_SERVICE, with TARVO_ROOT and TARVO_HOST
// set, and `extra` ("NAME=value") added. Output goes to output_file (or /dev/null when empty).
// The child's pid, or -1 with the Windows error in *error.
int SpawnHostProcess(const std::string &real_program, const std::vector<std::string> &argv,
                     const std::string &real_directory, const std::string &host,
                     const std::vector<std::string> &extra, const std::string &output_file,
                     DWORD *error);

}  // namespace tarvo::host
