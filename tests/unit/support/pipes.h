// Reading a child program's standard output and error as they come, for tests that start
// programs.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace test_support {

// Waits up to timeout_ms (-1: without limit) for either pipe, appends what can be read to
// its sink, and closes a pipe that has ended (its descriptor becomes -1). False once both
// have ended.
inline bool PumpPipes(int fds[2], std::string *sinks[2], int timeout_ms) {
  if (fds[0] < 0 && fds[1] < 0) return false;
  pollfd ready[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  if (poll(ready, 2, timeout_ms) <= 0) return true;
  for (int i = 0; i < 2; ++i) {
    if (ready[i].fd < 0 || ready[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = read(ready[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds[i]);
      fds[i] = -1;
    }
  }
  return fds[0] >= 0 || fds[1] >= 0;
}

}  // namespace test_support
