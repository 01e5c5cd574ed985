/*
 * Serves the counter calls from CLOCK_MONOTONIC, which setting the wall clock does not move.
 */
#include "platform/clock.h"

#include <ctime>

namespace {
constexpr int64_t kTicksPerSecond = 1000000000;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 5 ns give 2000000005.
  count->QuadPart = static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
  frequency->QuadPart = kTicksPerSecond;
  return TRUE;
}
