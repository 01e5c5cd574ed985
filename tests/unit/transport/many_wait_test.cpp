#include "transport/many_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/thread.h"
#include "platform/wait.h"

namespace {

// The caller's set of handles, as the communication thread keeps it.
class WaitSet {
 public:
  ~WaitSet() { Resize(0); }

  void Resize(size_t count) {
    while (handles_.size() > count) {
      CloseHandle(handles_.back());
      handles_.pop_back();
    }
    while (handles_.size() < count) handles_.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    g_bHandlesChanged = true;
  }

  // Waits with handle i signalled, and checks what the caller would find.
  void ExpectWakesFor(size_t i) {
    SCOPED_TRACE(testing::Message() << handles_.size() << " handles, signal at " << i);
    SetEvent(handles_[i]);
    int result = MyWaitForMultipleObjects(static_cast<int>(handles_.size()), handles_.data());
    EXPECT_EQ(result, handles_.size() < 64 ? static_cast<int>(i) : 0);
    for (size_t k = 0; k < handles_.size(); ++k) {
      EXPECT_EQ(WaitForSingleObject(handles_[k], 0), k == i ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
    ResetEvent(handles_[i]);
  }

  // A wait with nothing signalled must still be waiting after a while, and end on a signal.
  void ExpectBlocksUntil(size_t i) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      MyWaitForMultipleObjects(static_cast<int>(handles_.size()), handles_.data());
      returned = true;
    });
    Sleep(30);
    EXPECT_FALSE(returned) << "woke with nothing signalled";
    SetEvent(handles_[i]);
    waiter.join();
    ResetEvent(handles_[i]);
  }

  // A wait with a time-out and nothing signalled ends on the time-out, not before; the wait
  // threads are back in place after it, so the next wait still wakes for handle i.
  void ExpectTimesOutThenWakesFor(size_t i) {
    SCOPED_TRACE(testing::Message() << handles_.size() << " handles, time-out");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MyWaitForMultipleObjects(static_cast<int>(handles_.size()), handles_.data(), 50),
              static_cast<int>(WAIT_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ExpectWakesFor(i);
  }

  size_t Size() const { return handles_.size(); }

 private:
  std::vector<HANDLE> handles_;
};

TEST(ManyWait, WakesForAnyIndexOfAnySize) {
  WaitSet set;
  for (size_t size : {1, 63, 64, 127, 200}) {
    set.Resize(size);
    for (size_t i : {size_t{0}, size_t{62}, size_t{63}, size_t{125}, size_t{126}, size - 1}) {
      if (i < size) set.ExpectWakesFor(i);
    }
    set.ExpectBlocksUntil(size - 1);
  }
}

TEST(ManyWait, ShrinkingAndGrowingTheSet) {
  WaitSet set;
  // Each step: the new size, then the index to signal. Shrinking closes the handles that
  // leave; the wait threads of vanished groups must neither use them nor be waited for.
  const struct {
    size_t size, signal;
  } steps[] = {{200, 199}, {64, 63},   {130, 64}, {10, 9}, {127, 126},
               {70, 0},    {250, 249}, {63, 62},  {64, 0}};
  for (const auto &step : steps) {
    set.Resize(step.size);
    set.ExpectWakesFor(step.signal);
    set.ExpectBlocksUntil(step.size - 1);
  }
}

TEST(ManyWait, ATimeOutEndsTheWaitOfAnySize) {
  WaitSet set;
  for (size_t size : {3, 64, 200}) {
    set.Resize(size);
    set.ExpectTimesOutThenWakesFor(size - 1);
    set.ExpectTimesOutThenWakesFor(0);
  }
}

TEST(ManyWait, RefusesMoreThanItsThreadsCanHold) {
  std::vector<HANDLE> handles(64 * 63 + 1, nullptr);
  EXPECT_EQ(MyWaitForMultipleObjects(static_cast<int>(handles.size()), handles.data()),
            static_cast<int>(WAIT_FAILED));
}

}  // namespace
