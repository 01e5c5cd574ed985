// The transport's fatal exit and its trace lines.
#pragma once

#include <cstdarg>

#include "transport/transport.h"

// nt_tcp_error (transport.h) prints "Error %d, process %d:\n   %s\n" on standard output, runs
// the steps registered with nt_tcp_at_fatal_exit and ends the process with exit code 1 (the
// code is only printed). Callable from any thread; when two threads fail at once, the first
// ends the process and the second waits for that.
//
// The parts of the transport that hold what must be stopped or closed register their step
// for the fatal exit (at static initialisation), so that this file needs none of them; the
// steps run in the order of FatalExitStep, whatever the order of registration.
enum class FatalExitStep {
  StopCommunicationThread,  // the data channel
  CloseDataConnections,     // the process table
  Count,
};
void nt_tcp_at_fatal_exit(FatalExitStep slot, void (*step)());
// The same with the text formatted first (into 1024 characters).
[[noreturn]] void nt_tcp_errorf(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void nt_tcp_verrorf(int code, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));

// When tracing is on: "[rank]" and the formatted line on standard output, flushed.
void nt_tcp_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
