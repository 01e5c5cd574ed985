// Child processes as kernel objects: a process handle is signalled once its child has ended,
// so that the waits take it beside events, mutexes and threads.
#pragma once

#include <sys/types.h>

#include "platform/win_types.h"

namespace tarvo::platform {

// Two handles that stand for the child `pid` (its process's and its thread's), each closed on
// its own. Closing them never ends the child; the last one reaps it if it has ended. FALSE
// with the last error when the process cannot be opened.
BOOL OpenProcessHandles(pid_t pid, HANDLE *process, HANDLE *thread);

// The child's exit code once it has ended (128 + the signal that ended it), STILL_ACTIVE
// before. FALSE with ERROR_INVALID_HANDLE for a handle that is no process.
BOOL ProcessExitCode(HANDLE process, DWORD *exit_code);

}  // namespace tarvo::platform
