/*
 * Checks that the performance counter runs at 1e9 ticks a second and moves forward by at least the
 * time slept between two readings.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/thread.h"

namespace {

TEST(Clock, CountsNanosecondsForward) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  QueryPerformanceCounter(&first);
  Sleep(10);
  QueryPerformanceCounter(&second);
  EXPECT_GE(second.QuadPart - first.QuadPart, 10000000) << "10 ms are 1e7 ticks at least";
}

}  // namespace
