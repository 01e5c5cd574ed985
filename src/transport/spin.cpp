#include "transport/spin.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo::transport {
namespace {

// Covers a loopback round trip, so that a reply is caught before the thread sleeps.
constexpr long kDefaultSpinMicroseconds = 250;

long ReadSpinMicroseconds() {
  const char *text = std::getenv("TARVO_SPIN_US");
  if (text == nullptr || *text == '\0') return kDefaultSpinMicroseconds;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return kDefaultSpinMicroseconds;
  return std::min(value, 1000000L);  // a second at most: the spin stays bounded
}

}  // namespace

std::chrono::nanoseconds SpinBound() {
  static const std::chrono::nanoseconds bound = std::chrono::microseconds(ReadSpinMicroseconds());
  return bound;
}

}  // namespace tarvo::transport
