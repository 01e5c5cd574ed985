// Spinning before sleeping. A wake-up of a sleeping thread costs tens of microseconds and
// every message crosses two threads, so a thread about to sleep first polls for a short,
// bounded time. TARVO_SPIN_US sets the bound in microseconds (0: never spin).
#pragma once

#include <chrono>
#include <thread>

namespace tarvo::transport {

// The bound; read from the environment once, at the first use.
std::chrono::nanoseconds SpinBound();

// Polls `ready` until it is true or the bound has passed since `from`; gives the processor
// away between polls, so that an oversubscribed host still runs the thread being waited for.
template <typename Ready>
bool SpinUntil(Ready &&ready,
               std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now()) {
  const auto until = from + SpinBound();
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

}  // namespace tarvo::transport
