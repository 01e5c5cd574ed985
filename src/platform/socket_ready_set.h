// Which of many sockets are ready, at the cost of the ready ones only (the system's epoll):
// a poll over every socket of a large set, again and again in a spin, costs the kernel a
// visit to each socket each time, and so does a wait over each socket's own event.
#pragma once

#include <memory>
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
  bool Valid() const;

  // A socket is watched for bytes to read, a connection to accept, its end or an error, from
  // Add until Remove, which comes before the socket is closed. 0, or SOCKET_ERROR.
  int Add(SOCKET s);
  int Remove(SOCKET s);

  // The sockets ready now, after waiting up to timeout_ms for one (0: no wait, -1: no limit),
  // in *ready; their count, or SOCKET_ERROR.
  int Ready(std::vector<SOCKET> *ready, int timeout_ms);

  // Binds the set to an event (from WSACreateEvent), once: the event counts as signalled
  // while any socket of the set is ready, so one handle stands for them all in a wait.
  // 0, or SOCKET_ERROR (WSAEINVAL).
  int Select(WSAEVENT event);

 private:
  struct State;
  std::shared_ptr<State> state_;
  HANDLE event_ = nullptr;
  int count_ = 0;
};

}  // namespace tarvo::platform
