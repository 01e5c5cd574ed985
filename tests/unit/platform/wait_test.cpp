/*
 * Checks what waits on one or several handles return and which objects they consume. Most tests
 * set events first and then wait with a zero timeout, which polls the state without blocking. With
 * auto-reset events a later poll shows whether an earlier wait took the signal.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/wait.h"

namespace {

// A set of events, closed with the fixture.
class Events {
 public:
  // All events start unsignalled; with manual false, a successful wait resets the event it took.
  explicit Events(size_t count, BOOL manual = TRUE) {
    for (size_t i = 0; i < count; ++i)
      handles_.push_back(CreateEvent(nullptr, manual, FALSE, nullptr));
  }
  ~Events() {
    for (HANDLE h : handles_) CloseHandle(h);
  }
  HANDLE operator[](size_t i) const { return handles_[i]; }
  const HANDLE *data() const { return handles_.data(); }
  DWORD size() const { return static_cast<DWORD>(handles_.size()); }

 private:
  std::vector<HANDLE> handles_;
};

TEST(Wait, RefusesNoHandlesAndMoreThan64) {
  // 65 real handles, so the largest count is refused for its size and not for a bad handle.
  Events events(65);
  const struct {
    DWORD count;
    DWORD result;
  } cases[] = {{0, WAIT_FAILED}, {1, WAIT_TIMEOUT}, {64, WAIT_TIMEOUT}, {65, WAIT_FAILED}};
  for (const auto &c : cases) {
    // Cleared so that an error left by an earlier case cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, events.data(), FALSE, 0), c.result) << c.count;
    EXPECT_EQ(WaitForMultipleObjects(c.count, events.data(), TRUE, 0), c.result) << c.count;
    if (c.result == WAIT_FAILED) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  HANDLE none = nullptr;
  EXPECT_EQ(WaitForSingleObject(none, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForMultipleObjects(1, &none, FALSE, 0), WAIT_FAILED);
}

TEST(Wait, TheLowestSignalledIndexWins) {
  const struct {
    std::initializer_list<int> set;
    DWORD result;
  } cases[] = {{{5}, 5}, {{63, 2}, 2}, {{0, 63}, 0}, {{40, 41, 39}, 39}, {{}, WAIT_TIMEOUT}};
  for (const auto &c : cases) {
    // Fresh events for each case, as manual-reset ones would stay set into the next.
    Events events(64);
    for (int i : c.set) SetEvent(events[i]);
    EXPECT_EQ(WaitForMultipleObjects(64, events.data(), FALSE, 0), c.result);
  }
}

TEST(Wait, AnyTakesOnlyTheWinnerOfAutoResetEvents) {
  Events events(3, FALSE);
  SetEvent(events[1]);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), FALSE, 0), 1u);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), FALSE, 0), 2u);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(Wait, AllTakesEverythingAtOnceOrNothing) {
  Events events(3, FALSE);
  SetEvent(events[0]);
  SetEvent(events[2]);
  // Event 1 is unset, so the wait fails and must leave 0 and 2 signalled.
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0) << "a failed wait-all took it";
  // The check above consumed event 0, so it is set again; event 2 still holds its first signal,
  // and the next wait-all succeeds only if the failed one left it alone.
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), TRUE, 0), WAIT_OBJECT_0);
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_TIMEOUT);
}

TEST(Wait, WakesOnAChangeFromAnotherThread) {
  Events events(10);
  // Created owned by this thread, which keeps the wait-all below blocked until the release.
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
  std::thread setter([&] { SetEvent(events[7]); });
  // Returns 7 whether the event is set before or during the wait; the timeout keeps a missed
  // wake-up from hanging the test.
  EXPECT_EQ(WaitForMultipleObjects(10, events.data(), FALSE, 10000), 7u);
  setter.join();

  // All: the last missing piece, a mutex released elsewhere, completes the wait.
  HANDLE pair[] = {events[7], mutex};
  DWORD all = WAIT_FAILED;
  std::thread waiter([&] {
    all = WaitForMultipleObjects(2, pair, TRUE, 10000);
    // The wait made this thread the mutex's owner, so the release has to happen here.
    ReleaseMutex(mutex);
  });
  ReleaseMutex(mutex);
  // The join comes before the read of the result, which the other thread writes.
  waiter.join();
  EXPECT_EQ(all, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(Wait, TimesOut) {
  Events events(2);
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[0], 30), WAIT_TIMEOUT);
}

}  // namespace
