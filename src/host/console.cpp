#include "host/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/last_error.h"

namespace {

struct SignalEvent {
  int signal;
  DWORD event;
};

constexpr SignalEvent kSignals[] = {
    {SIGINT, CTRL_C_EVENT}, {SIGQUIT, CTRL_BREAK_EVENT}, {SIGTERM, CTRL_CLOSE_EVENT}};

std::mutex g_mutex;
std::vector<PHANDLER_ROUTINE> g_handlers;
int g_pipe[2] = {-1, -1};

// Only the signal's number crosses into the handlers' thread.
void OnSignal(int signal) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

void HandlerThread() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const SignalEvent *entry = std::find_if(std::begin(kSignals), std::end(kSignals),
                                            [&](const SignalEvent &e) { return e.signal == byte; });
    if (entry == std::end(kSignals)) continue;
    std::vector<PHANDLER_ROUTINE> handlers;
    {
      std::lock_guard lock(g_mutex);
      handlers.assign(g_handlers.rbegin(), g_handlers.rend());
    }
    bool handled = false;
    for (PHANDLER_ROUTINE handler : handlers) {
      if (handler(entry->event)) {
        handled = true;
        break;
      }
    }
    if (!handled) _exit(128 + byte);
  }
}

bool StartOnce() {
  static const bool started = [] {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    std::thread(HandlerThread).detach();
    for (const SignalEvent &entry : kSignals) {
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(entry.signal, &action, nullptr);
    }
    return true;
  }();
  return started;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (!handler) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (add && !StartOnce()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::lock_guard lock(g_mutex);
  if (add) {
    g_handlers.push_back(handler);
    return TRUE;
  }
  auto it = std::find(g_handlers.rbegin(), g_handlers.rend(), handler);
  if (it == g_handlers.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_handlers.erase(std::next(it).base());
  return TRUE;
}
