/*
 * Pins down how events behave when waited on: whether a wait uses up the set state, whether a
 * sleeping thread is woken, and how many waiters one set releases. Waits with a zero timeout read
 * the state without blocking, while threads cover the sleeping case. The last tests check that
 * events cost no file descriptors and that null handles are refused.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/wait.h"

namespace {

// The count includes the dot entries and the descriptor opendir itself holds. That surplus is the
// same on each call, so results are good for comparing with each other, not as exact totals.
int OpenDescriptors() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(Event, ResetSemantics) {
  // Each row: reset mode, initial state, then the results of three tests in a row.
  const struct {
    BOOL manual, initial;
    DWORD first, second;
  } cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual: stays set
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto: one wait takes it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto &c : cases) {
    HANDLE event = CreateEvent(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second) << c.manual << c.initial;
    // Setting first means the reset has something to clear, whatever the two waits above left
    // behind.
    SetEvent(event);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "reset clears the state";
    CloseHandle(event);
  }
}

TEST(Event, SetWakesASleepingWaiter) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
  // The set may run before the waiter sleeps. Manual reset keeps the event set, so the waiter
  // returns in either order.
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Auto reset makes the first wait below consume the signal, so the second wait can succeed only
  // if another waiter has set it again.
  HANDLE released = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      WaitForSingleObject(event, INFINITE);
      ++woken;
      SetEvent(released);
    });
  }
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(released, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(released, 100), WAIT_TIMEOUT) << "a second waiter woke";
  EXPECT_EQ(woken, 1);
  // The second set frees the waiter still asleep; without it the joins below would never return.
  SetEvent(event);
  for (auto &waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 2);
  CloseHandle(event);
  CloseHandle(released);
}

TEST(Event, ThousandsOfEventsUseNoDescriptors) {
  const int before = OpenDescriptors();
  std::vector<HANDLE> events;
  for (int i = 0; i < 5000; ++i) events.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  for (HANDLE event : events) EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Timed sleeps on a condition too, woken from another thread.
  std::thread setter([&] {
    // Steps of 500 pick 10 of the 5000 events. They are manual-reset, so it does not matter
    // whether the set or the wait comes first.
    for (int i = 0; i < 5000; i += 500) SetEvent(events[i]);
  });
  for (int i = 0; i < 5000; i += 500) EXPECT_EQ(WaitForSingleObject(events[i], 5000), 0u);
  setter.join();
  EXPECT_EQ(OpenDescriptors(), before);
  for (HANDLE event : events) CloseHandle(event);
}

TEST(Event, RefusesWhatIsNoEvent) {
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
}

}  // namespace
