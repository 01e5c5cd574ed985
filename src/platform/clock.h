// The high-resolution performance counter: a monotonic clock counted in nanoseconds.
#pragma once

#include <cstdint>

namespace tarvo::platform {

// Ticks of the performance counter since an arbitrary origin.
int64_t QueryPerformanceCounter();

// Ticks per second of the performance counter.
constexpr int64_t QueryPerformanceFrequency() { return 1000000000; }

}  // namespace tarvo::platform
