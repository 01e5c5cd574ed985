/*
 * Checks who may hold and release a mutex: the owner may enter repeatedly and must release as
 * often, while other threads can neither take nor release it. Ownership belongs to a thread, so
 * the outsider's part is played by short-lived threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/wait.h"

namespace {

// The join comes before result is read, so it needs no atomic. With release set, a thread that
// gets the mutex gives it back before it ends.
DWORD WaitFromOtherThread(HANDLE mutex, DWORD timeout_ms, bool release) {
  DWORD result = WAIT_FAILED;
  std::thread other([&] {
    result = WaitForSingleObject(mutex, timeout_ms);
    if (result == WAIT_OBJECT_0 && release) ReleaseMutex(mutex);
  });
  other.join();
  return result;
}

TEST(Mutex, OwnerMayEnterAgainAndOnlyTheOwnerReleases) {
  // Created already owned, so the wait below makes it two holds and two releases are needed.
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursive
  EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_TIMEOUT) << "try-lock while owned";
  EXPECT_EQ(WaitFromOtherThread(mutex, 50, true), WAIT_TIMEOUT) << "timed wait while owned";

  bool released_by_other = true;
  std::thread other([&] { released_by_other = ReleaseMutex(mutex); });
  other.join();
  EXPECT_FALSE(released_by_other);

  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_TIMEOUT) << "still owned once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_OBJECT_0);
  // The other thread has taken and released it by now, so nobody owns it.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(mutex);
}

TEST(Mutex, ReleaseWakesATimedWaiter) {
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex, 10000);
    ReleaseMutex(mutex);
  });
  // The waiter may not be asleep yet; it then finds the mutex free and the result is the same.
  ReleaseMutex(mutex);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

}  // namespace
