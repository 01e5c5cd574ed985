#include "transport/spin.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo::transport {

int SpinMicroseconds(const char *variable, int fallback) {
  const char *text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return fallback;
  return static_cast<int>(std::min(value, 1000000L));  // at most a second
}

}  // namespace tarvo::transport
