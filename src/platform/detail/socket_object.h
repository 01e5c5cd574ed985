// The socket objects behind SOCKET values. Internal to the platform layer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/detail/event_object.h"
#include "platform/winsock.h"

namespace tarvo::platform {

class Socket : public EventSource, public std::enable_shared_from_this<Socket> {
 public:
  explicit Socket(int fd, bool non_blocking) : fd(fd), non_blocking(non_blocking) {}
  ~Socket() override;

  // The network events the socket is ready for now (all of them, not just the selected
  // ones); the error of a broken connection goes to *close_error when given.
  long NetworkEvents(int *close_error);

  bool Ready() override { return (NetworkEvents(nullptr) & mask.load()) != 0; }
  pollfd PollFd() override { return {fd, POLLIN, 0}; }

  // Binds the socket to `event` for `mask`, or unbinds it (null event or zero mask).
  int Select(HANDLE event, long mask);

  const int fd;
  std::atomic<bool> listening{false};
  std::atomic<bool> non_blocking;
  std::atomic<long> mask{0};

 private:
  std::mutex select_mu_;
  Event *event_ = nullptr;  // holds one reference while bound
};

// Registers a new socket object for the descriptor; INVALID_SOCKET when the table is full.
SOCKET AddSocket(int fd, bool non_blocking);
// The socket, or null with WSAENOTSOCK as the last error.
std::shared_ptr<Socket> FindSocket(SOCKET s);
// Takes the socket out of the table; its descriptor closes when its last user lets go.
std::shared_ptr<Socket> RemoveSocket(SOCKET s);

// Sets WSAGetLastError from errno and returns SOCKET_ERROR.
int SocketFailure();

}  // namespace tarvo::platform
