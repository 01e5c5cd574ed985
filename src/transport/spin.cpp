#include "transport/spin.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "transport/proc_table.h"

namespace tarvo::transport {

int SpinMicroseconds(const char *variable, int fallback) {
  const char *text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return fallback;
  return static_cast<int>(std::min(value, 1000000L));  // at most a second
}

std::chrono::microseconds YieldGrace() {
  // Read once the job's size is known: the spins run only after the start-up.
  static const std::chrono::microseconds grace = [] {
    cpu_set_t usable;
    const int processors =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    // The job's ranks bound those on this host from above.
    return g_nNproc < processors ? std::chrono::microseconds(50) : std::chrono::microseconds(0);
  }();
  return grace;
}

}  // namespace tarvo::transport
