#include "platform/clock.h"

#include <ctime>

namespace tarvo::platform {

int64_t QueryPerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * QueryPerformanceFrequency() + ts.tv_nsec;
}

}  // namespace tarvo::platform
