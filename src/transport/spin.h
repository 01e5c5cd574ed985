// Spinning before sleeping. A wake-up of a sleeping thread costs tens of microseconds and
// every message crosses two threads, so a thread about to sleep first polls for a short,
// bounded time: the reader of the message queue (TARVO_QUEUE_SPIN_US) and the communication
// thread on its sockets (TARVO_READER_SPIN_US).
#pragma once

#include <chrono>
#include <thread>

namespace tarvo::transport {

// The bound in microseconds that the environment variable gives: a decimal number from 0
// (never spin) up to a second; `fallback` when it is unset or not such a number.
int SpinMicroseconds(const char *variable, int fallback);

// Polls `ready` until it is true or `bound` has passed since `from`; gives the processor
// away between polls, so that an oversubscribed host still runs the thread being waited for.
template <typename Ready>
bool SpinUntil(Ready &&ready, std::chrono::microseconds bound,
               std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now()) {
  if (bound.count() <= 0) return false;
  const auto until = from + bound;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

}  // namespace tarvo::transport
