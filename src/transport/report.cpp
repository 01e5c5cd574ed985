#include "transport/report.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/winsock.h"
#include "transport/process.h"

namespace {

std::atomic<bool> g_bFatalExit{false};
// Constant-initialised, so that registrations made during static initialisation are kept.
void (*g_fatal_steps[static_cast<int>(FatalExitStep::Count)])() = {};

}  // namespace

void nt_tcp_at_fatal_exit(FatalExitStep slot, void (*step)()) {
  g_fatal_steps[static_cast<int>(slot)] = step;
}

void nt_tcp_error(const char *text, int code) {
  if (g_bFatalExit.exchange(true)) {
    // Another thread is ending the process; it does not wait for this one.
    for (;;) pause();
  }
  std::printf("Error %d, process %d:\n   %s\n", code, g_nIproc, text != nullptr ? text : "");
  // Out before the steps close the connections, whose end makes the peers go too.
  std::fflush(stdout);
  std::fflush(stderr);
  for (void (*step)() : g_fatal_steps) {
    if (step != nullptr) step();
  }
  WSACleanup();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(1);
}

void nt_tcp_errorf(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  nt_tcp_verrorf(code, format, args);
}

void nt_tcp_verrorf(int code, const char *format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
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
