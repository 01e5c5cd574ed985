/*
 * Moves exact byte counts over TCP sockets and opens, connects and closes those sockets for the
 * rest of the transport. Sends loop until the socket has taken everything, leaving piece splitting
 * and retry rules to send_policy.h. Both receive functions share one loop that reads first and
 * waits on the socket's event only when more is needed. Most failures come back as return values,
 * but NT_Tcp_connect ends the process once its retries are spent.
 */
#include "transport/socket_routines.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/thread.h"
#include "platform/wait.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/send_policy.h"

int SendBlocking(SOCKET sock, const char *buffer, int n, int flags) {
  // A negative count would turn into a huge unsigned length in the WSABUF below.
  if (n < 0) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  auto attempt = [&](const char *data, int count) {
    WSABUF piece{static_cast<ULONG>(count), const_cast<char *>(data)};
    DWORD sent = 0;
    // SendAll reads WSAGetLastError right after a -1, so nothing that could change that value may
    // run between this call and the return.
    if (WSASend(sock, &piece, 1, &sent, static_cast<DWORD>(flags), nullptr, nullptr) != 0) {
      return -1;
    }
    return static_cast<int>(sent);
  };
  return tarvo::transport::SendAll(attempt, buffer, n);
}

int SendBlockingGather(SOCKET sock, const WSABUF *pieces, int count, int flags, int *sent,
                       void (*while_full)()) {
  constexpr int kMaxPieces = 8;
  int total = 0;
  auto finish = [&](int result) {
    if (sent) *sent = total;
    return result;
  };
  // The local arrays hold kMaxPieces entries, so a longer list is refused before anything is
  // copied or sent.
  if (count < 0 || count > kMaxPieces) {
    WSASetLastError(WSAEINVAL);
    return finish(-1);
  }
  WSABUF rest[kMaxPieces];
  std::copy(pieces, pieces + count, rest);
  int first = 0;
  for (;;) {
    while (first < count && rest[first].len == 0) ++first;
    if (first == count) return finish(0);
    // Rebuilt each round because LeadingPieces may shorten its last entry, while rest must keep
    // the true remaining lengths. With pieces of 100 bytes and 1 MiB, the first send offers 100 +
    // 524188 bytes.
    WSABUF next[kMaxPieces];
    const int pieces_now = tarvo::transport::LeadingPieces(
        rest + first, count - first, tarvo::transport::kMostBytesPerSend, next);
    DWORD done = 0;
    if (WSASend(sock, next, static_cast<DWORD>(pieces_now), &done, static_cast<DWORD>(flags),
                nullptr, nullptr) != 0) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        // Nothing was taken, so rest is unchanged and the next round offers the same bytes again.
        if (while_full) while_full();
        std::this_thread::yield();
        continue;
      }
      if (error != WSAENOBUFS) return finish(-1);
      // Short of buffers: the piece goes on its own, in halves.
      const int length = static_cast<int>(rest[first].len);
      if (SendBlocking(sock, rest[first].buf, length, flags) < 0) return finish(-1);
      // SendBlocking succeeds only with the whole piece sent, so the common step below can count
      // it and move past it.
      done = rest[first].len;
    }
    total += static_cast<int>(done);
    // Moves past what was taken. With 15 bytes taken from pieces of 10 and 20, the first is used
    // up and the second gives 5. The break then comes before ++first, so the next send starts at
    // the 15 bytes left in it.
    for (; done > 0; ++first) {
      const DWORD taken = std::min(done, rest[first].len);
      rest[first].buf += taken;
      rest[first].len -= taken;
      done -= taken;
      if (rest[first].len > 0) break;
    }
  }
}

namespace {

// Results stay distinguishable: 0 for complete, 1 for closed by the peer, WAIT_TIMEOUT for a wait
// that ran out, otherwise an error code. Every exit goes through finish, so the count received is
// reported on failures too.
int Receive(SOCKET sock, WSAEVENT event, char *buffer, int n, int flags, DWORD timeout_ms,
            int *received_out, bool trace_counts) {
  int received = 0;
  auto finish = [&](int result) {
    if (received_out) *received_out = received;
    return result;
  };
  auto closed = [&] {
    nt_tcp_trace("process %d: Receive_Blocking: socket closed.\n", g_nIproc);
    return finish(1);
  };
  if (n < 0) return finish(WSAEINVAL);
  // The first read needs no wait; later ones wait for the event and ask what it means.
  for (bool wait = false; received < n; wait = true) {
    if (wait) {
      DWORD result = WaitForSingleObject(event, timeout_ms);
      if (result == WAIT_FAILED) return finish(WSAGetLastError());
      if (result != WAIT_OBJECT_0) return finish(static_cast<int>(result));
      WSANETWORKEVENTS events;
      // This also clears the recorded events and resets the event, so the next wait sleeps until
      // something new happens.
      if (WSAEnumNetworkEvents(sock, event, &events) != 0) return finish(WSAGetLastError());
      // FD_READ is tested before FD_CLOSE, so bytes that arrive together with the close are read
      // first. A wake-up with neither waits again with the full timeout.
      if (!(events.lNetworkEvents & FD_READ)) {
        if (events.lNetworkEvents & FD_CLOSE) return closed();
        continue;
      }
    }
    int got = recv(sock, buffer + received, n - received, flags);
    if (got == SOCKET_ERROR) {
      int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return finish(error);
      // The loop step sets wait to true, so an empty socket leads to a wait, not to another
      // immediate read.
      continue;
    }
    // The end of the stream: the close may come with the last bytes, and is not lost.
    if (got == 0) return closed();
    received += got;
    if (trace_counts) nt_tcp_trace("num_received: %d, num_remaining: %d\n", got, n - received);
  }
  return finish(0);
}

}  // namespace

int ReceiveBlocking(SOCKET sock, WSAEVENT event, char *buffer, int n, int flags) {
  return Receive(sock, event, buffer, n, flags, INFINITE, nullptr, true);
}

int ReceiveBlockingTimeout(SOCKET sock, WSAEVENT event, char *buffer, int n, int flags,
                           int timeout_ms, int *received) {
  DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  return Receive(sock, event, buffer, n, flags, timeout, received, false);
}

int NT_Tcp_create_bind_socket(SOCKET *sock, WSAEVENT *event, uint32_t address) {
  *event = WSACreateEvent();
  if (*event == WSA_INVALID_EVENT) return WSAGetLastError();
  *sock = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (*sock == INVALID_SOCKET) {
    // Saved first, since the clean-up call may change the last error.
    int error = WSAGetLastError();
    WSACloseEvent(*event);
    return error;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 0 lets the system choose a free port; NT_Tcp_get_host_and_port reads it back.
  local.sin_port = 0;
  local.sin_addr.s_addr = address;
  const int on = 1;
  // Address reuse must be set before bind to have an effect on it.
  if (setsockopt(*sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on) ==
          SOCKET_ERROR ||
      bind(*sock, reinterpret_cast<const sockaddr *>(&local), sizeof local) == SOCKET_ERROR) {
    int error = WSAGetLastError();
    closesocket(*sock);
    WSACloseEvent(*event);
    *sock = INVALID_SOCKET;
    return error;
  }
  return 0;
}

uint32_t ListenAddressOf(const char *host) {
  in_addr address{};
  if (tarvo::platform::ResolveIPv4(host, &address) != 0) return htonl(INADDR_LOOPBACK);
  return address.s_addr;
}

namespace {

bool RemoteAddress(const char *host, int port, sockaddr_in *remote) {
  *remote = sockaddr_in{};
  remote->sin_family = AF_INET;
  remote->sin_port = htons(static_cast<uint16_t>(port));
  return tarvo::platform::ResolveIPv4(host, &remote->sin_addr) == 0;
}

int Attempt(SOCKET sock, const sockaddr_in &remote) {
  if (connect(sock, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) == 0) return 0;
  return WSAGetLastError();
}

}  // namespace

int NT_Tcp_connect(SOCKET sock, const char *host, int port) {
  sockaddr_in remote;
  if (!RemoteAddress(host, port, &remote)) return WSAEINVAL;
  // Eleven failed attempts include ten pauses, so about 2 seconds of sleeping plus the time the
  // attempts take.
  int error = tarvo::transport::ConnectWithRetries([&] { return Attempt(sock, remote); },
                                                   [](int ms) { Sleep(ms); });
  // nt_tcp_errorf does not return, so the line after it is reached only when connected.
  if (error != 0) nt_tcp_errorf(error, "Unable to connect to %s on port %d", host, port);
  return 0;
}

int ConnectOnce(SOCKET sock, const char *host, int port) {
  sockaddr_in remote;
  if (!RemoteAddress(host, port, &remote)) return WSAEINVAL;
  return Attempt(sock, remote);
}

int NT_Tcp_close(SOCKET sock, WSAEVENT event) {
  shutdown(sock, SD_BOTH);
  closesocket(sock);
  if (event != nullptr) WSACloseEvent(event);
  return 0;
}

// host must have room for 100 characters. When the port query fails, *port keeps its earlier
// value, so a caller can set it beforehand to notice that.
int NT_Tcp_get_host_and_port(SOCKET sock, char *host, int *port) {
  sockaddr_in local{};
  int length = sizeof local;
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
    *port = ntohs(local.sin_port);
  }
  tarvo::platform::HostName(host, 100);
  return 0;
}
