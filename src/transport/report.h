// The transport's fatal exit and its trace lines.
//
// For now the fatal exit only prints and ends the process; the shut-down code will make it
// also stop the communication thread and close the data connections, behind this same header.
#pragma once

// This process's rank and the trace switch ("-nt_tcp_verbose"); set by the start-up.
extern int g_nIproc;
extern bool g_bVerbose;

// Prints "Error %d, process %d:\n   %s\n" on standard output and ends the process with exit
// code 1 (the code is only printed). Callable from any thread.
[[noreturn]] void nt_tcp_error(const char *text, int code);
// The same with the text formatted first (into 1024 characters).
[[noreturn]] void nt_tcp_errorf(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// When tracing is on: "[rank]" and the formatted line on standard output, flushed.
void nt_tcp_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
