#include "transport/report.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/event.h"
#include "transport/data_channel.h"
#include "transport/proc_table.h"

namespace {

std::atomic<bool> g_bFatalExit{false};

}  // namespace

void nt_tcp_error(const char *text, int code) {
  if (g_bFatalExit.exchange(true)) {
    // Another thread is ending the process; it does not wait for this one.
    for (;;) pause();
  }
  std::printf("Error %d, process %d:\n   %s\n", code, g_nIproc, text != nullptr ? text : "");
  std::fflush(stdout);
  nt_tcp_trace("process %d: nt_tcp_error signalling CommunicationThread to exit.\n", g_nIproc);
  g_nCommCommand.store(kCommExit);
  SetEvent(g_hCommCommandEvent);
  // The communication thread may still be waiting on the connections' events: they stay.
  CloseAllDataConnections(true);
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
