// The transport's clock: the high-resolution counter in seconds.
#include "platform/clock.h"
#include "transport/transport.h"

namespace {

int64_t ReadFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// Read once, when the library is loaded, so that no clock reading ever divides by zero.
const int64_t g_nPerfFrequency = ReadFrequency();

}  // namespace

void MPID_NT_Tcp_Wtime(double *seconds) {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  *seconds = static_cast<double>(count.QuadPart) / static_cast<double>(g_nPerfFrequency);
}

void MPID_NT_Tcp_Wtick(double *seconds) { *seconds = 1.0 / static_cast<double>(g_nPerfFrequency); }
