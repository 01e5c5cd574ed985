// Which of many sockets are ready, at the cost of the ready ones only (the system's epoll):
// a poll over every socket of a large set, again and again in a spin, costs the kernel a
// visit to each socket each time.
#pragma once

#include <vector>

#include "platform/winsock.h"

namespace tarvo::platform {

class SocketReadySet {
 public:
  SocketReadySet();
  ~SocketReadySet();
  SocketReadySet(const SocketReadySet &) = delete;
  SocketReadySet &operator=(const SocketReadySet &) = delete;

  // Whether the set could be made; if not, WSAGetLastError says why.
  bool Valid() const { return fd_ >= 0; }

  // A socket is watched for bytes to read, a connection to accept, its end or an error, from
  // Add until Remove, which comes before the socket is closed. 0, or SOCKET_ERROR.
  int Add(SOCKET s);
  int Remove(SOCKET s);

  // The sockets ready now, after waiting up to timeout_ms for one (0: no wait, -1: no limit),
  // in *ready; their count, or SOCKET_ERROR.
  int Ready(std::vector<SOCKET> *ready, int timeout_ms);

 private:
  int fd_;
  int count_ = 0;
};

}  // namespace tarvo::platform
