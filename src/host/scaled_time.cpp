#include "host/scaled_time.h"

#include <cmath>
#include <cstdlib>

#include "platform/thread.h"

namespace tarvo::host {

namespace {

// An unset, malformed or non-positive factor counts as 1.
double TimeScale() {
  const char *text = std::getenv("TARVO_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char *end = nullptr;
  double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale > 0) || !std::isfinite(scale)) return 1.0;
  return scale;
}

}  // namespace

DWORD ScaledTime(DWORD ms) {
  if (ms == INFINITE || ms == 0) return ms;
  double scaled = std::ceil(static_cast<double>(ms) * TimeScale());
  if (scaled >= static_cast<double>(INFINITE)) return INFINITE - 1;
  return scaled < 1 ? 1 : static_cast<DWORD>(scaled);
}

void SleepScaled(DWORD ms) { Sleep(ScaledTime(ms)); }

}  // namespace tarvo::host
