#include "platform/socket_ready_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include "platform/socket_object.h"

namespace tarvo::platform {

SocketReadySet::SocketReadySet() : fd_(epoll_create1(EPOLL_CLOEXEC)) {
  if (fd_ < 0) SocketFailure();
}

SocketReadySet::~SocketReadySet() {
  if (fd_ >= 0) close(fd_);
}

int SocketReadySet::Add(SOCKET s) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = static_cast<uint64_t>(s);
  if (epoll_ctl(fd_, EPOLL_CTL_ADD, socket->fd, &event) != 0) return SocketFailure();
  ++count_;
  return 0;
}

int SocketReadySet::Remove(SOCKET s) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (epoll_ctl(fd_, EPOLL_CTL_DEL, socket->fd, nullptr) != 0) return SocketFailure();
  --count_;
  return 0;
}

int SocketReadySet::Ready(std::vector<SOCKET> *ready, int timeout_ms) {
  // Kept per thread: a spinning reader asks again and again.
  thread_local std::vector<epoll_event> events;
  events.resize(static_cast<size_t>(count_ > 0 ? count_ : 1));
  const int n = epoll_wait(fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
  ready->clear();
  if (n < 0) return errno == EINTR ? 0 : SocketFailure();
  for (int i = 0; i < n; ++i) ready->push_back(static_cast<SOCKET>(events[i].data.u64));
  return n;
}

}  // namespace tarvo::platform
