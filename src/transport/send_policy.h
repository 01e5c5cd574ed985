// The retry rules of the socket routines, apart from the sockets so that they can be
// followed step by step.
#pragma once

#include "platform/winsock.h"

namespace tarvo::transport {

constexpr int kConnectAttempts = 11;

// The most bytes one send hands to a socket. A send copies its bytes into the socket while
// holding it, and the peer's acknowledgements wait until it lets go: a 1 MiB loopback
// ping-pong took about a quarter longer sent whole than in pieces of this size.
constexpr unsigned kMostBytesPerSend = 512 * 1024;

// Copies into `into` the leading pieces of `pieces` that together hold at most `most` bytes,
// the last one shortened where it would go beyond; empty pieces are kept. Returns the count
// of pieces copied.
inline int LeadingPieces(const WSABUF *pieces, int count, unsigned most, WSABUF *into) {
  int used = 0;
  for (; used < count && most > 0; ++used) {
    into[used] = pieces[used];
    if (into[used].len > most) into[used].len = most;
    most -= into[used].len;
  }
  return used;
}
constexpr int kConnectRetryMs = 200;

// Sends n bytes through `attempt(data, count)`, which returns the bytes taken or -1 with the
// Winsock error in WSAGetLastError. Returns n, or -1 on the first error that is not
// WSAEWOULDBLOCK (retried at once) or WSAENOBUFS (the piece is sent in halves, one after the
// other). A single byte that meets WSAENOBUFS cannot be split further: that fails too.
template <typename Attempt>
int SendAll(Attempt &&attempt, const char *buffer, int n) {
  // Each WSAENOBUFS halves the piece; the halves wait here, nearest first.
  struct Piece {
    const char *data;
    int count;
  };
  Piece stack[34];
  int depth = 0;
  stack[depth++] = {buffer, n};
  while (depth > 0) {
    Piece &piece = stack[depth - 1];
    if (piece.count == 0) {
      --depth;
      continue;
    }
    int sent = attempt(piece.data, piece.count);
    if (sent >= 0) {
      piece.data += sent;
      piece.count -= sent;
      continue;
    }
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) continue;
    if (error != WSAENOBUFS || piece.count == 1) return -1;
    int first = piece.count / 2;
    Piece front{piece.data, first};
    piece.data += first;
    piece.count -= first;
    stack[depth++] = front;
  }
  return n;
}

// Runs `attempt()` (0 or a Winsock error) until it succeeds, fails for a reason other than
// refused, timed out or unreachable, or has failed kConnectAttempts times, with
// `pause(kConnectRetryMs)` between attempts. Returns 0 or the last error.
template <typename Attempt, typename Pause>
int ConnectWithRetries(Attempt &&attempt, Pause &&pause) {
  for (int tries = 1;; ++tries) {
    int error = attempt();
    bool retry = error == WSAECONNREFUSED || error == WSAETIMEDOUT || error == WSAENETUNREACH;
    if (error == 0 || !retry || tries == kConnectAttempts) return error;
    pause(kConnectRetryMs);
  }
}

}  // namespace tarvo::transport
