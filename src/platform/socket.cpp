// Socket objects and the plain socket calls.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/detail/socket_object.h"
#include "platform/last_error.h"
#include "platform/thread_kept.h"

namespace tarvo::platform {
namespace {

// SOCKET values count up and are never reused, so a stale value finds nothing. Lookups share
// the lock: the threads that send and the one that reads must not hold each other up.
struct SocketTable {
  // Guards both the map and next: adding and removing take it exclusively, lookups shared.
  std::shared_mutex mu;
  // The entry is one reference among several: a call in progress holds its own copy, so erasing
  // the entry does not close a descriptor under it.
  std::unordered_map<uintptr_t, std::shared_ptr<Socket>> sockets;
  uintptr_t next = 0x100;
};

SocketTable &Table() {
  static auto *table = new SocketTable;  // outlives every thread that may still use it
  return *table;
}

}  // namespace

// Runs when the last reference goes, in whichever thread drops it, so a descriptor number cannot
// be reused while a call still works on it.
Socket::~Socket() { close(fd); }

// Takes over fd. non_blocking only records the mode: the caller must already have put the
// descriptor in it. The ids run 256, 257 and so on.
SOCKET AddSocket(int fd, bool non_blocking) {
  auto socket = std::make_shared<Socket>(fd, non_blocking);
  SocketTable &table = Table();
  std::lock_guard lock(table.mu);
  uintptr_t id = table.next++;
  table.sockets.emplace(id, std::move(socket));
  return static_cast<SOCKET>(id);
}

namespace {

// Sets the thread's last error, so callers that get null only have to return their own failure
// value.
std::shared_ptr<Socket> NotASocket() {
  WSASetLastError(WSAENOTSOCK);
  return nullptr;
}

}  // namespace

std::shared_ptr<Socket> FindSocket(SOCKET s) {
  SocketTable &table = Table();
  std::shared_lock lock(table.mu);
  auto found = table.sockets.find(static_cast<uintptr_t>(s));
  return found == table.sockets.end() ? NotASocket() : found->second;
}

std::shared_ptr<Socket> RemoveSocket(SOCKET s) {
  SocketTable &table = Table();
  std::lock_guard lock(table.mu);
  auto found = table.sockets.find(static_cast<uintptr_t>(s));
  if (found == table.sockets.end()) return NotASocket();
  // Moved out before the erase, so the object outlives both the entry and the lock, and a final
  // close() runs without holding up other lookups.
  std::shared_ptr<Socket> socket = std::move(found->second);
  table.sockets.erase(found);
  return socket;
}

// Must directly follow the failed system call, because any later call may overwrite errno.
int SocketFailure() {
  WSASetLastError(static_cast<int>(WinsockErrorFromErrno(errno)));
  return SOCKET_ERROR;
}

}  // namespace tarvo::platform

using tarvo::platform::FindSocket;
using tarvo::platform::SocketFailure;

namespace {
// For arguments refused before any system call, when errno has nothing to say.
int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

// WSAPoll's arrays, kept per thread: a spinning reader polls again and again. The objects
// stay alive, and their descriptors open, until the poll has returned.
struct PollScratch {
  // native[i] and held[i] both belong to the caller's fds[i].
  std::vector<pollfd> native;
  std::vector<std::shared_ptr<tarvo::platform::Socket>> held;
};
}  // namespace

int WSAStartup(WORD version, WSADATA *data) {
  // No version is refused: the one asked for is echoed, with 2.2 as the highest. A null data is
  // accepted.
  if (data != nullptr) {
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
  }
  return 0;
}

// Nothing is counted at startup, so there is nothing to undo, and open sockets stay in the table.
int WSACleanup() { return 0; }

// Shares its slot with GetLastError, so a later SetLastError on the same thread replaces a socket
// error.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET WSASocket(int af, int type, int protocol, void *protocol_info, unsigned group, DWORD flags) {
  // Only plain IPv4 stream sockets are made. The overlapped flag is accepted without effect; any
  // other bit survives the mask and is refused.
  if (af != AF_INET || type != SOCK_STREAM || protocol_info != nullptr || group != 0 ||
      (flags & ~WSA_FLAG_OVERLAPPED) != 0) {
    WSASetLastError(WSAEINVAL);
    return INVALID_SOCKET;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    // Called for the last error only; its SOCKET_ERROR is dropped because this function returns a
    // SOCKET.
    SocketFailure();
    return INVALID_SOCKET;
  }
  return tarvo::platform::AddSocket(fd, false);
}

// The entry goes first, so new calls on s fail, as does a second closesocket. The descriptor
// itself closes once this reference and those of running calls are gone.
int closesocket(SOCKET s) {
  auto socket = tarvo::platform::RemoveSocket(s);
  if (!socket) return SOCKET_ERROR;
  // Done while the local reference still keeps the descriptor open.
  socket->Select(nullptr, 0);
  return 0;
}

int bind(SOCKET s, const sockaddr *address, int length) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (::bind(socket->fd, address, static_cast<socklen_t>(length)) != 0) return SocketFailure();
  return 0;
}

int listen(SOCKET s, int backlog) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (::listen(socket->fd, backlog) != 0) return SocketFailure();
  // Set only after the system has accepted the call, so a failed listen leaves the flag as it was.
  socket->listening = true;
  return 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *length) {
  auto socket = FindSocket(s);
  if (!socket) return INVALID_SOCKET;
  socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
  // Read once, so that the mode given to accept4 and the one recorded for the new socket agree.
  // Linux does not pass O_NONBLOCK on to accepted sockets, so it is asked for explicitly.
  bool non_blocking = socket->non_blocking;
  int fd = ::accept4(socket->fd, address, length ? &size : nullptr,
                     SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) {
    SocketFailure();
    return INVALID_SOCKET;
  }
  if (length) *length = static_cast<int>(size);
  return tarvo::platform::AddSocket(fd, non_blocking);
}

int connect(SOCKET s, const sockaddr *address, int length) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  // On a non-blocking socket, a connection still being made also comes back as a failure here.
  if (::connect(socket->fd, address, static_cast<socklen_t>(length)) != 0) return SocketFailure();
  return 0;
}

int getsockname(SOCKET s, sockaddr *address, int *length) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  // Refused here because the next line reads through the pointer.
  if (length == nullptr) return Fail(WSAEFAULT);
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockname(socket->fd, address, &size) != 0) return SocketFailure();
  *length = static_cast<int>(size);
  return 0;
}

int setsockopt(SOCKET s, int level, int option, const char *value, int length) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (::setsockopt(socket->fd, level, option, value, static_cast<socklen_t>(length)) != 0) {
    return SocketFailure();
  }
  return 0;
}

int shutdown(SOCKET s, int how) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (::shutdown(socket->fd, how) != 0) return SocketFailure();
  return 0;
}

int recv(SOCKET s, char *buffer, int length, int flags) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  // Converted to size_t, a length of -1 would become the largest possible size.
  if (length < 0) return Fail(WSAEINVAL);
  ssize_t n = ::recv(socket->fd, buffer, static_cast<size_t>(length), flags);
  if (n < 0) return SocketFailure();
  // Fits an int, since n is at most length. 0 means that the peer has ended its side, or that
  // length was 0.
  return static_cast<int>(n);
}

// Gathers the buffers into one sendmsg, so they go out in order without being copied together
// first. The system may take fewer bytes than they hold; only *sent tells.
int WSASend(SOCKET s, WSABUF *buffers, DWORD count, DWORD *sent, DWORD flags, void *overlapped,
            void *completion) {
  auto socket = FindSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (overlapped != nullptr || completion != nullptr || (buffers == nullptr && count > 0)) {
    return Fail(WSAEINVAL);
  }
  // A frame is a few pieces; only a longer list needs memory of its own.
  std::array<iovec, 4> few;
  // With a count of 4 the vector stays empty, allocates nothing, and the array is used; with 5 it
  // holds all five pieces.
  std::vector<iovec> many(count > few.size() ? count : 0);
  iovec *pieces = many.empty() ? few.data() : many.data();
  for (DWORD i = 0; i < count; ++i) pieces[i] = {buffers[i].buf, buffers[i].len};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = count;
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by default
  // ends the process; with it the call just fails.
  ssize_t n = ::sendmsg(socket->fd, &message, static_cast<int>(flags) | MSG_NOSIGNAL);
  if (n < 0) return SocketFailure();
  if (sent) *sent = static_cast<DWORD>(n);
  return 0;
}

int WSAPoll(WSAPOLLFD *fds, ULONG count, int timeout_ms) {
  if (fds == nullptr && count > 0) return Fail(WSAEFAULT);
  auto &[native, held] = tarvo::platform::ThreadKept<PollScratch>();
  native.resize(count);
  held.resize(count);
  for (ULONG i = 0; i < count; ++i) {
    held[i] = FindSocket(fds[i].fd);
    // poll skips a negative descriptor and reports no events for it, so an unknown socket does not
    // fail the call; its POLLNVAL is filled in afterwards.
    native[i] = {held[i] ? held[i]->fd : -1, fds[i].events, 0};
  }
  const int ready = ::poll(native.data(), count, timeout_ms < 0 ? -1 : timeout_ms);
  const int result = ready < 0 ? SocketFailure() : 0;  // before anything else sets errno
  int with_events = 0;
  // Skipped entirely when poll failed, which leaves the caller's revents untouched.
  for (ULONG i = 0; i < count && ready >= 0; ++i) {
    fds[i].revents = held[i] ? native[i].revents : static_cast<short>(POLLNVAL);
    if (fds[i].revents != 0) ++with_events;
  }
  held.clear();  // the capacity stays for the next poll
  return ready < 0 ? result : with_events;
}
