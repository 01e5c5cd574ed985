/*
 * Registers sockets with one epoll instance and hands back the SOCKET values of those that are
 * ready. Add stores the SOCKET value in the epoll entry and Ready reads it back, so no table
 * lookup is needed there. The epoll descriptor can itself be polled, which lets Select tie the
 * whole set to one event through the shared State. The socket count sizes Ready's array, so it
 * changes only after epoll has accepted an Add or Remove.
 */
#include "platform/socket_ready_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include "platform/detail/event_object.h"
#include "platform/detail/socket_object.h"
#include "platform/thread_kept.h"

namespace tarvo::platform {

namespace {

// Ready's array, kept per thread: a spinning reader asks again and again.
struct ReadyScratch {
  std::vector<epoll_event> events;
};

}  // namespace

struct SocketReadySet::State : EventSource {
  State() : fd(epoll_create1(EPOLL_CLOEXEC)) {}
  ~State() override {
    if (fd >= 0) close(fd);
  }
  // The set's own descriptor is readable while one of its sockets is ready.
  bool Ready() override {
    pollfd ready = PollFd();
    return poll(&ready, 1, 0) > 0;
  }
  pollfd PollFd() override { return {fd, POLLIN, 0}; }

  const int fd;
};

SocketReadySet::SocketReadySet() : state_(std::make_shared<State>()) {
  if (state_->fd < 0) SocketFailure();
}

SocketReadySet::~SocketReadySet() {
  if (auto *event = dynamic_cast<Event *>(event_)) {
    // Unbind comes first, because the event may be gone after Release.
    event->Unbind(state_.get());
    event->Release();
  }
}

bool SocketReadySet::Valid() const { return state_->fd >= 0; }

int SocketReadySet::Add(SOCKET s) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  epoll_event event{};
  // Level-triggered: a socket with unread bytes is reported again by the next Ready. epoll adds
  // errors and hang-ups by itself.
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = static_cast<uint64_t>(s);
  if (epoll_ctl(state_->fd, EPOLL_CTL_ADD, socket->fd, &event) != 0) return SocketFailure();
  ++count_;
  return 0;
}

int SocketReadySet::Remove(SOCKET s) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (epoll_ctl(state_->fd, EPOLL_CTL_DEL, socket->fd, nullptr) != 0) return SocketFailure();
  --count_;
  return 0;
}

int SocketReadySet::Ready(std::vector<SOCKET> *ready, int timeout_ms) {
  std::vector<epoll_event> &events = ThreadKept<ReadyScratch>().events;
  // epoll_wait refuses an array size of 0, so an empty set asks for one entry.
  events.resize(static_cast<size_t>(count_ > 0 ? count_ : 1));
  const int n = epoll_wait(state_->fd, events.data(), static_cast<int>(events.size()), timeout_ms);
  ready->clear();
  // A signal that cuts the wait short counts as nothing ready, not as an error.
  if (n < 0) return errno == EINTR ? 0 : SocketFailure();
  for (int i = 0; i < n; ++i) ready->push_back(static_cast<SOCKET>(events[i].data.u64));
  return n;
}

int SocketReadySet::Select(WSAEVENT handle) {
  auto *event = dynamic_cast<Event *>(handle);
  // The cast gives null for a null handle and for an object that is not an event.
  if (event == nullptr || event_ != nullptr) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  // This reference keeps the event alive until the destructor has unbound it.
  event->AddRef();
  event_ = event;
  event->Bind(state_);
  return 0;
}

}  // namespace tarvo::platform
