/*
 * Blocks a thread until one or all of a group of kernel objects are signalled, and acquires them
 * in the same step. WaitForObjects loops: it tests the objects, registers the thread's Waiter with
 * them, tests again, then sleeps until a wake or the end of a time slice. NotifyLocked wakes both
 * the threads on an object's own condition variable and the registered waiters. WaitOne is the
 * shorter path for one object and hands over to the loop when that object cannot be slept on that
 * way.
 */
#include "platform/wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/detail/object.h"
#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/thread_kept.h"

namespace tarvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Objects changed by other processes are re-checked this often during a wait.
constexpr DWORD kElsewhereRecheckMs = 2;

// Fixes the end once, so that a wait made of many short sleeps does not grow longer with each.
class Deadline {
 public:
  explicit Deadline(DWORD timeout_ms)
      : infinite_(timeout_ms == INFINITE),
        end_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : timeout_ms)) {}

  bool Expired() const { return !infinite_ && Clock::now() >= end_; }
  // Milliseconds left, rounded up so that a wait never ends early; INFINITE for none.
  DWORD RemainingMs() const {
    if (infinite_) return INFINITE;
    auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // With 0.3 ms left this gives 1, not 0, so the caller sleeps instead of spinning through the
    // rest.
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }
  // Meaningful only when Infinite() is false; otherwise it is just the time of construction.
  Clock::time_point End() const { return end_; }
  bool Infinite() const { return infinite_; }

 private:
  bool infinite_;
  Clock::time_point end_;
};

DWORD Fail(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

}  // namespace

// Registers the waiter with every object of a wait for as long as the wait runs.
class WaitSet {
 public:
  WaitSet(Object *const *objects, DWORD count, Waiter &waiter)
      : objects_(objects), count_(count), waiter_(waiter) {}
  // Runs on each way out of a wait, so no object keeps a pointer to a waiter that has stopped
  // waiting. std::remove drops all copies, which covers an object listed twice.
  ~WaitSet() {
    if (!registered_) return;
    for (DWORD i = 0; i < count_; ++i) {
      std::lock_guard lock(objects_[i]->mu_);
      auto &list = objects_[i]->waiters_;
      list.erase(std::remove(list.begin(), list.end(), &waiter_), list.end());
    }
  }
  WaitSet(const WaitSet &) = delete;
  WaitSet &operator=(const WaitSet &) = delete;

  bool Registered() const { return registered_; }
  void Register() {
    for (DWORD i = 0; i < count_; ++i) {
      std::lock_guard lock(objects_[i]->mu_);
      objects_[i]->waiters_.push_back(&waiter_);
    }
    registered_ = true;
  }

 private:
  Object *const *objects_;
  DWORD count_;
  Waiter &waiter_;
  bool registered_ = false;
};

namespace {

struct CheckResult {
  // Here WAIT_TIMEOUT means that nothing was acquired, not that time ran out. fds and elsewhere
  // matter only in that case.
  DWORD result = WAIT_TIMEOUT;
  std::vector<pollfd> fds;
  bool elsewhere = false;
};

void NoteSources(Object *object, CheckResult &check) {
  object->AddPollFds(check.fds);
  check.elsewhere = check.elsewhere || object->ChangesElsewhere();
}

// Locks one object at a time in index order and acquires only the first one signalled. If objects
// 1 and 2 are signalled, the result is WAIT_OBJECT_0 + 1 and object 2 is left alone.
CheckResult TryAny(Object *const *objects, DWORD count) {
  CheckResult check;
  for (DWORD i = 0; i < count; ++i) {
    std::lock_guard lock(objects[i]->mu_);
    if (objects[i]->IsSignalledLocked()) {
      objects[i]->AcquireLocked();
      check.result = WAIT_OBJECT_0 + i;
      return check;
    }
    NoteSources(objects[i], check);
  }
  return check;
}

// All objects are locked together (in address order, so that two waits cannot deadlock),
// so that they are seen, and taken, signalled at one moment.
CheckResult TryAll(Object *const *objects, DWORD count) {
  std::vector<Object *> unique(objects, objects + count);
  std::sort(unique.begin(), unique.end());
  // A handle given twice must be locked once only, since std::mutex cannot be locked again by its
  // holder.
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(unique.size());
  for (Object *object : unique) locks.emplace_back(object->mu_);

  CheckResult check;
  bool all = std::all_of(unique.begin(), unique.end(),
                         [](Object *object) { return object->IsSignalledLocked(); });
  // Nothing is acquired until every object has passed, so a failed check leaves them all
  // unchanged.
  if (all) {
    for (Object *object : unique) object->AcquireLocked();
    check.result = WAIT_OBJECT_0;
    return check;
  }
  for (Object *object : unique) NoteSources(object, check);
  return check;
}

}  // namespace

DWORD WaitForObjects(Object *const *objects, DWORD count, bool wait_all, DWORD timeout_ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return Fail(ERROR_INVALID_PARAMETER);
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i] == nullptr) return Fail(ERROR_INVALID_HANDLE);
  }
  Deadline deadline(timeout_ms);
  Waiter &waiter = ThisThreadWaiter();
  WaitSet set(objects, count, waiter);
  for (;;) {
    CheckResult check = wait_all ? TryAll(objects, count) : TryAny(objects, count);
    if (check.result != WAIT_TIMEOUT) return check.result;
    // Comes after the test, so an object signalled just before the deadline still counts.
    if (deadline.Expired() || timeout_ms == 0) return WAIT_TIMEOUT;
    if (!set.Registered()) {
      // Registered first, checked again after: no change can fall between the two.
      set.Register();
      continue;
    }
    DWORD slice = deadline.RemainingMs();
    // With 50 ms left, the sleep is cut to 2 ms and the loop tests again, because no wake is sent
    // for such a change.
    if (check.elsewhere) slice = std::min(slice, kElsewhereRecheckMs);
    // A condition variable cannot watch descriptors, so poll is used as soon as there is one.
    if (check.fds.empty()) {
      waiter.Sleep(slice);
    } else {
      waiter.Poll(check.fds, slice);
    }
  }
}

DWORD Object::WaitOne(DWORD timeout_ms) {
  Deadline deadline(timeout_ms);
  std::unique_lock lock(mu_);
  while (!IsSignalledLocked()) {
    if (!SleepsOnCondition()) {
      // WaitForObjects takes the same mutex itself. It gets only the time that remains, not the
      // full time-out again.
      lock.unlock();
      Object *self = this;
      return WaitForObjects(&self, 1, false, deadline.RemainingMs());
    }
    if (deadline.Infinite()) {
      cv_.wait(lock);
    } else if (timeout_ms == 0 || cv_.wait_until(lock, deadline.End()) == std::cv_status::timeout) {
      // The object may have been signalled just as the time ran out, so the state decides, not the
      // clock.
      if (!IsSignalledLocked()) return WAIT_TIMEOUT;
    }
  }
  AcquireLocked();
  return WAIT_OBJECT_0;
}

// Call with mu_ held, which guards waiters_. Woken threads test again, as another may have
// acquired the object first.
void Object::NotifyLocked() {
  cv_.notify_all();
  for (Waiter *waiter : waiters_) waiter->Wake();
}

void Object::Release() {
  // The acquire-release order makes what other threads wrote before their last Release visible to
  // the one that deletes.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Waiter::~Waiter() {
  int fd = wake_fd_.load();
  if (fd >= 0) close(fd);
}

void Waiter::Wake() {
  std::lock_guard lock(mu_);
  // The flag stays set if the thread is not asleep yet, so its next Sleep or Poll returns at once
  // and the wake is not lost.
  woken_ = true;
  cv_.notify_one();
  int fd = wake_fd_.load(std::memory_order_relaxed);
  // The descriptor exists only once the thread has polled; before that, the flag and condition
  // variable are enough.
  if (fd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
  }
}

void Waiter::Sleep(DWORD timeout_ms) {
  std::unique_lock lock(mu_);
  if (timeout_ms == INFINITE) {
    cv_.wait(lock, [this] { return woken_; });
  } else {
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return woken_; });
  }
  woken_ = false;
}

int Waiter::WakeFd() {
  int fd = wake_fd_.load(std::memory_order_relaxed);
  if (fd < 0) {
    fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Stored under Wake's lock: a Wake either sees the descriptor or has already set woken_, which
    // Poll checks next.
    std::lock_guard lock(mu_);
    wake_fd_.store(fd, std::memory_order_relaxed);
  }
  return fd;
}

void Waiter::Poll(std::vector<pollfd> &fds, DWORD timeout_ms) {
  int wake_fd = WakeFd();
  {
    std::lock_guard lock(mu_);
    if (woken_) {
      woken_ = false;
      return;
    }
  }
  if (wake_fd >= 0) fds.push_back({wake_fd, POLLIN, 0});
  // poll takes an int, so 3,000,000,000 ms is cut to 1,073,741,824; the caller's loop then sleeps
  // again for the rest.
  int ms = timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, 1 << 30));
  poll(fds.data(), fds.size(), ms);
  // Flag and counter are cleared under the lock Wake holds, so no wake can fall between the two.
  std::lock_guard lock(mu_);
  woken_ = false;
  if (wake_fd >= 0) {
    uint64_t count;
    // One read resets the counter however many wakes it holds. It does not block when poll ended
    // for another reason.
    [[maybe_unused]] ssize_t n = read(wake_fd, &count, sizeof count);
  }
}

Waiter &ThisThreadWaiter() { return ThreadKept<Waiter>(); }

}  // namespace tarvo::platform

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return handle->WaitOne(timeout_ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL wait_all, DWORD timeout_ms) {
  if (handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return tarvo::platform::WaitForObjects(handles, count, wait_all != FALSE, timeout_ms);
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Gives up one reference; the object is deleted only if it was the last.
  handle->Release();
  return TRUE;
}
