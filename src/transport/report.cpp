#include "transport/report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

int g_nIproc = 0;
bool g_bVerbose = false;

void nt_tcp_error(const char *text, int code) {
  std::printf("Error %d, process %d:\n   %s\n", code, g_nIproc, text);
  std::fflush(stdout);
  _exit(1);
}

void nt_tcp_errorf(int code, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  nt_tcp_error(text, code);
}

void nt_tcp_trace(const char *format, ...) {
  if (!g_bVerbose) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("[%d]%s", g_nIproc, text);
  std::fflush(stdout);
}
