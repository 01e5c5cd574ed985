// The high-resolution performance counter: the monotonic clock, counted in nanoseconds.
#pragma once

#include "platform/win_types.h"

// Ticks since an arbitrary origin; never goes back.
BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
// Ticks per second: 1e9.
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);
