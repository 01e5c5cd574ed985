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

// A short pause of the processor inside a polling loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How long a spin runs before it gives the processor away between its polls: a while when
// the host has a processor for every rank of the job, none when it has fewer (then the
// thread being waited for may need this one's processor).
std::chrono::microseconds YieldGrace();

// Polls `ready` until it is true or `bound` has passed since `from`. A cheap check is polled
// a few times in a row; between those rounds, once the grace has passed, the processor is
// given away, so that an oversubscribed host still runs the thread being waited for.
template <typename Ready>
bool SpinUntil(Ready &&ready, std::chrono::microseconds bound,
               std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now(),
               int polls_per_round = 1) {
  if (bound.count() <= 0) return false;
  const auto until = from + bound;
  const auto yield_from = from + YieldGrace();
  for (;;) {
    for (int poll = 0; poll < polls_per_round; ++poll) {
      if (ready()) return true;
      CpuRelax();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    if (now >= yield_from) std::this_thread::yield();
  }
}

// Polls per round for a check that only reads memory.
constexpr int kMemoryPollsPerRound = 64;

}  // namespace tarvo::transport
