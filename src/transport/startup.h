// The start-up's own exits and the threads it starts, for the shut-down.
#pragma once

#include "platform/win_types.h"

// The start-up's fatal exit: on a launched rank 0 it first sets the failure event
// "<job id>.MPIEvent", so that the launcher learns that the job cannot start.
[[noreturn]] void nt_tcp_init_error(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Removes the null entries of argv, keeping the order, and sets argc to their number
// (argv[argc] becomes null).
void nt_tcp_squeeze_args(int *argc, char **argv);

extern HANDLE g_hCommunicationThread;
extern HANDLE g_hControlLoopThread;
