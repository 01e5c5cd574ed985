// Kernel objects behind HANDLE, and the protocol by which waits find out that one is
// signalled. Internal to the platform layer.
//
// Every waitable object keeps its state under its own mutex. A wait on one plain object sleeps
// on that object's condition variable, so events cost no file descriptor. A wait over several
// objects registers the thread's Waiter with each of them; whoever changes an object's state
// wakes the registered waiters, which then re-check. Objects whose state also depends on
// sockets (events selected on sockets) add the sockets' descriptors to the wait's poll set.
#pragma once

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/win_types.h"

namespace tarvo::platform {

// One per thread: the wake-up signal of a wait over several objects.
class Waiter {
 public:
  Waiter() = default;
  ~Waiter();
  Waiter(const Waiter &) = delete;
  Waiter &operator=(const Waiter &) = delete;

  // Called by an object whose state changed, with that object's mutex held.
  void Wake();
  // Sleeps until woken or until `timeout_ms` passes (INFINITE: no limit).
  void Sleep(DWORD timeout_ms);
  // Polls the descriptors and the wake-up descriptor; returns when either is ready, when
  // woken, or when `timeout_ms` passes.
  void Poll(std::vector<pollfd> &fds, DWORD timeout_ms);

 private:
  int WakeFd();  // created on the first poll of this thread

  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::atomic<int> wake_fd_{-1};
};

// The calling thread's waiter.
Waiter &ThisThreadWaiter();

class Object {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one deletes the object.
  void Release();

  // Whether a wait by the calling thread would be satisfied now. Called with mu_ held.
  virtual bool IsSignalledLocked() = 0;
  // Takes what the satisfied wait consumes (the state of an auto-reset event, the ownership
  // of a mutex). Called with mu_ held, right after IsSignalledLocked returned true.
  virtual void AcquireLocked() {}
  // Adds descriptors whose readiness can change IsSignalledLocked. Called with mu_ held.
  virtual void AddPollFds(std::vector<pollfd> &) {}
  // True for objects that other processes change, without waking this process's waiters:
  // waits that include them re-check at short intervals.
  virtual bool ChangesElsewhere() const { return false; }

  // Waits for this object alone; overridden where the object has its own way to sleep.
  virtual DWORD WaitOne(DWORD timeout_ms);

  std::mutex mu_;

 protected:
  // Wakes every thread waiting on the object. Called with mu_ held after a state change.
  void NotifyLocked();
  // Whether a single wait can sleep on cv_ (no sockets, nothing changed elsewhere).
  virtual bool SleepsOnCondition() { return !ChangesElsewhere(); }

  std::condition_variable cv_;

 private:
  friend class WaitSet;
  std::atomic<int> refs_{1};
  std::vector<Waiter *> waiters_;
};

// Waits over 1 to MAXIMUM_WAIT_OBJECTS objects: the lowest satisfied index wins.
DWORD WaitForObjects(Object *const *objects, DWORD count, bool wait_all, DWORD timeout_ms);

}  // namespace tarvo::platform
