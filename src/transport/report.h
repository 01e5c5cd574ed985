// The transport's fatal exit and its trace lines.
#pragma once

#include <cstdarg>

// Prints "Error %d, process %d:\n   %s\n" on standard output, tells the communication thread
// to stop, closes the data connections and ends the process with exit code 1 (the code is
// only printed). Callable from any thread; when two threads fail at once, the first ends the
// process and the second waits for that.
[[noreturn]] void nt_tcp_error(const char *text, int code);
// The same with the text formatted first (into 1024 characters).
[[noreturn]] void nt_tcp_errorf(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void nt_tcp_verrorf(int code, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));

// When tracing is on: "[rank]" and the formatted line on standard output, flushed.
void nt_tcp_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
