// Event-select: socket readiness seen through event objects.
#include <fcntl.h>
#include <sys/ioctl.h>

#include "platform/detail/socket_object.h"
#include "platform/event.h"
#include "platform/handle.h"
#include "platform/last_error.h"

namespace tarvo::platform {

// Derives Winsock network events from the socket's present state, using a zero-timeout poll and a
// count of unread bytes, so nothing is queued or remembered between calls. Select ties a socket to
// at most one event object and stores the mask of interest. WSAEnumNetworkEvents resets the event
// first, then filters the present state through that mask, so a condition that still holds is
// reported again on the next call.
long Socket::NetworkEvents(int *close_error) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0 || ready.revents == 0) return 0;
  if (listening) return (ready.revents & POLLIN) ? FD_ACCEPT : 0;
  int unread = 0;
  // Unread bytes win over the close: if the peer sends 10 bytes and shuts down, FD_READ is
  // returned until they are consumed, and only then FD_CLOSE.
  if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) return FD_READ;
  // Readable with nothing to read: the end of the stream, or a broken connection.
  if (close_error) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a caller that passes null leaves the pending error in
    // place.
    if ((ready.revents & POLLERR) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error != 0) {
      *close_error = static_cast<int>(WinsockErrorFromErrno(error));
    }
  }
  return FD_CLOSE;
}

int Socket::Select(HANDLE handle, long new_mask) {
  auto *event = dynamic_cast<Event *>(handle);
  if (handle != nullptr && event == nullptr) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  std::lock_guard lock(select_mu_);
  // The old binding and its reference go before anything else, so a failure in fcntl below leaves
  // the socket unselected with a zero mask.
  if (event_ != nullptr) {
    event_->Unbind(this);
    event_->Release();
    event_ = nullptr;
  }
  mask = 0;
  if (event == nullptr || new_mask == 0) return 0;
  if (!non_blocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return SocketFailure();
    non_blocking = true;
  }
  // Set before Bind, so that the new binding never exists with the zero mask from above.
  mask = new_mask;
  event->AddRef();
  event_ = event;
  event->Bind(shared_from_this());
  return 0;
}

}  // namespace tarvo::platform

WSAEVENT WSACreateEvent() { return CreateEvent(nullptr, TRUE, FALSE, nullptr); }
BOOL WSACloseEvent(WSAEVENT event) { return CloseHandle(event); }
BOOL WSASetEvent(WSAEVENT event) { return SetEvent(event); }
BOOL WSAResetEvent(WSAEVENT event) { return ResetEvent(event); }

int WSAEventSelect(SOCKET s, WSAEVENT event, long mask) {
  auto socket = tarvo::platform::FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  return socket->Select(event, mask);
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS *events) {
  auto socket = tarvo::platform::FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (events == nullptr) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (event != nullptr && !ResetEvent(event)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  *events = {};
  int close_error = 0;
  events->lNetworkEvents = socket->NetworkEvents(&close_error) & socket->mask.load();
  if (events->lNetworkEvents & FD_CLOSE) events->iErrorCode[FD_CLOSE_BIT] = close_error;
  return 0;
}
