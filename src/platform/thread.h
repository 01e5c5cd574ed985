// Threads and sleeping. A thread handle is signalled once the thread's routine has returned.
#pragma once

#include "platform/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void *parameter);

// Starts `routine(parameter)` at once (creation flags other than 0 are refused); stores the
// thread's id in *thread_id when given. Null with the last error set when it cannot start.
HANDLE CreateThread(void *security, size_t stack_size, LPTHREAD_START_ROUTINE routine,
                    void *parameter, DWORD creation_flags, DWORD *thread_id);
// The routine's result once it has returned, STILL_ACTIVE (259) before.
BOOL GetExitCodeThread(HANDLE thread, DWORD *exit_code);
DWORD GetCurrentThreadId();

constexpr DWORD STILL_ACTIVE = 259;

void Sleep(DWORD milliseconds);
